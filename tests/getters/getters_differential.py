# SPDX-License-Identifier: MIT
"""CGI_get_double against Python's float(), CGI_get_text against Python's
UTF-8 decoder.

Decimal strings of every shape the getter takes, with long mantissas, the
exact midpoints between neighbouring doubles (where rounding is hardest)
and exponents at both ends of the range, must give the double float()
gives, bit for bit, or CGI_ERR_RANGE where it gives an infinity; strings
outside the getter's grammar (mutated ones, Python's own extras such as
"1_0", "inf" and blanks) must give CGI_ERR_INVALID.  Random byte strings,
dense with the bytes that steer a UTF-8 decoder, must be accepted by the
text getter exactly when Python's strict decoder accepts them and they hold
no control character but tab, LF and CR.

The random numbers come from a fixed seed: every run checks the same cases.

usage: getters_differential.py GETTER_VALUES_PROGRAM
"""
import decimal
import math
import random
import re
import struct
import subprocess
import sys

SUCCESS, MISSING, INVALID, RANGE = 0, 14, 15, 16
DECIMAL = re.compile(r"[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?")


def digits(rng, longest):
    return "".join(rng.choice("0123456789") for _ in range(rng.randint(1, longest)))


def random_decimal(rng):
    """A string in the getter's grammar, of a random shape."""
    longest = 800 if rng.random() < 0.05 else 20
    shape = rng.randrange(4)
    if shape == 0:
        mantissa = digits(rng, longest)
    elif shape == 1:
        mantissa = digits(rng, longest) + "."
    elif shape == 2:
        mantissa = digits(rng, longest) + "." + digits(rng, longest)
    else:
        mantissa = "." + digits(rng, longest)
    text = rng.choice(["", "", "+", "-"]) + mantissa
    if rng.random() < 0.7:
        exponent = rng.choice([rng.randint(-30, 30), rng.randint(-400, 400)])
        text += rng.choice("eE") + rng.choice(["", "+"] if exponent >= 0 else [""]) + str(exponent)
    return text


def midpoint(rng):
    """The exact decimal midway between a random double and the next one."""
    bits = rng.getrandbits(63)
    x = struct.unpack("<d", struct.pack("<Q", bits))[0]
    if not math.isfinite(x):
        x = 1.0
    y = math.nextafter(x, math.inf)
    if not math.isfinite(y):
        return repr(x)
    with decimal.localcontext() as context:
        context.prec = 2000
        middle = (decimal.Decimal(x) + decimal.Decimal(y)) / 2
        nudge = rng.choice([0, 0, decimal.Decimal(10) ** (middle.adjusted() - 1000)])
        middle += rng.choice([-1, 1]) * nudge
    return format(middle, "e")


def mutated(rng, text):
    """TEXT with a byte put in, changed or taken out."""
    position = rng.randint(0, len(text))
    change = rng.choice(" ,x_eE+-.\t0")
    kind = rng.randrange(3)
    if kind == 0:
        return text[:position] + change + text[position:]
    if kind == 1 and position < len(text):
        return text[:position] + change + text[position + 1:]
    return text[:position] + text[position + 1:]


def expected_double(text):
    if text == "":
        return (MISSING, None)
    if not DECIMAL.fullmatch(text):
        return (INVALID, None)
    number = float(text)
    if not math.isfinite(number):
        return (RANGE, None)
    return (SUCCESS, struct.unpack("<Q", struct.pack("<d", number))[0])


PIECES = [
    b"\t", b"\n", b"\r", b"\x00", b"\x01", b"\x1f", b"\x7f", b"\xc2\x80", b"\xc2\x9f", b"\xc2\xa0",
    b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xf4\x8f\xbf\xbf", b"\xef\xbf\xbf",
    b"\xe2\x80", b"\xf0\x9f\x98", b"\xed\xa0\x80", b"\xed\x9f\xbf", b"\xee\x80\x80", b"\xc0\xaf",
    b"\xc1\xbf", b"\xe0\x80\xaf", b"\xe0\xa0\x80", b"\xf0\x8f\xbf\xbf", b"\xf0\x90\x80\x80",
    b"\xf4\x90\x80\x80", b"\xf5", b"\xff", b"\x80", b"\xbf", b"ab",
]


def random_bytes(rng):
    out = bytearray()
    for _ in range(rng.randint(0, 8)):
        if rng.random() < 0.6:
            out += rng.choice(PIECES)
        else:
            out.append(rng.randint(0, 255))
    return bytes(out)


def expected_text(data):
    if data == b"":
        return (MISSING, None)
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return (INVALID, None)
    for c in text:
        code = ord(c)
        if (code < 0x20 and c not in "\t\n\r") or 0x7F <= code <= 0x9F:
            return (INVALID, None)
    return (SUCCESS, data.hex())


def main():
    program = sys.argv[1]
    rng = random.Random(20261225)
    numbers = [random_decimal(rng) for _ in range(20000)]
    numbers += [midpoint(rng) for _ in range(5000)]
    numbers += [mutated(rng, random_decimal(rng)) for _ in range(5000)]
    numbers += ["1e309", "-1e309", "4.9e-324", "2.4703282292062328e-324", "2.2250738585072011e-308",
                "1.7976931348623158e308", "1.7976931348623159e308", "1_0", " 1", "1 ", "inf",
                "-Infinity", "nan", "0x1p3", "", "١"]
    texts = [random_bytes(rng) for _ in range(30000)] + [b"", bytes(range(256))]

    lines = ["d " + n.encode("utf-8").hex() for n in numbers] + ["t " + t.hex() for t in texts]
    result = subprocess.run([program], input="\n".join(lines) + "\n", stdout=subprocess.PIPE,
                            check=True, text=True)
    answers = result.stdout.split("\n")
    if answers[-1] != "" or len(answers) != len(lines) + 1:
        print("expected %d answers, got %d" % (len(lines), len(answers) - 1))
        return 1
    failures = 0
    cases = [(n, expected_double(n)) for n in numbers] + [(t, expected_text(t)) for t in texts]
    for (case, (status, value)), answer in zip(cases, answers):
        fields = answer.split(" ")
        got_status = int(fields[0])
        got_value = fields[1] if len(fields) > 1 else None
        if isinstance(value, int):
            got_value = int(got_value, 16) if got_value is not None else None
        if (got_status, got_value) != (status, value):
            failures += 1
            if failures <= 10:
                print("%r: expected %r, got %r" % (case[:120], (status, value), answer[:120]))
    print("%d numbers, %d texts, %d failed" % (len(numbers), len(texts), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
