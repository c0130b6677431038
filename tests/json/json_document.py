# SPDX-License-Identifier: MIT
"""The JSON document writer against Python's own JSON parser.

Random documents (objects, arrays, strings dense with what the escaper
steers by, integers to the ends of their range, doubles of every kind) are
driven through the writer's calls, one document after the other.  Each line
the writer gives must parse, and parse to the document: strings with U+FFFD
for what is not UTF-8, and every double read back as exactly the same
double, negative zero included.

usage: json_document.py JSON_CALLS_PROGRAM
"""
import json
import math
import re
import random
import struct
import subprocess
import sys

PIECES = [b'"', b"\\", b"<", b">", b"&", b"\x00", b"\n", b"\x1f", b"\x7f", b"\xc3\xa9",
          b"\xe5\xad\x97", b"\xf0\x9f\x98\x80", b"\xe2\x80\xa8", b"\xe2\x80", b"\xff", b"ab "]


def random_bytes(rng, nul_allowed):
    out = b"".join(rng.choice(PIECES) for _ in range(rng.randint(0, 8)))
    return out if nul_allowed else out.replace(b"\x00", b"0")


def random_double(rng):
    kind = rng.randrange(6)
    if kind == 0:
        while True:
            value = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
            if math.isfinite(value):
                return value
    if kind == 1:
        return rng.randint(-10**6, 10**6) / 10 ** rng.randint(0, 6)
    if kind == 2:
        return float(rng.randint(-2**53, 2**53))
    if kind == 3:
        return rng.choice([0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308,
                           1.7976931348623157e308, 2.0**53, 2.0**53 + 2, 0.1, 1e22, 1e23])
    if kind == 4:
        return rng.random() * 10 ** rng.randint(-30, 30)
    return math.ldexp(rng.random(), rng.randint(-1074, 1023))


class Builder:
    """Makes a random document: its calls, and the value it stands for."""

    def __init__(self, rng):
        self.rng = rng
        self.calls = bytearray()

    def text_call(self, op, data):
        self.calls += op + struct.pack("<I", len(data)) + data

    def value(self, depth):
        rng = self.rng
        kind = rng.randrange(10 if depth < 64 else 8)
        if kind == 0:
            self.calls += b"t"
            return True
        if kind == 1:
            self.calls += b"f" if rng.random() < 0.5 else b"n"
            return False if self.calls[-1:] == b"f" else None
        if kind in (2, 3):
            data = random_bytes(rng, True)
            self.text_call(b"s", data)
            return data.decode("utf-8", "replace")
        if kind == 4:
            number = rng.choice([rng.randint(-2**63, 2**63 - 1), rng.randint(-1000, 1000),
                                 -2**63, 2**63 - 1])
            self.calls += b"i" + struct.pack("<q", number)
            return number
        if kind in (5, 6, 7):
            number = random_double(rng)
            self.calls += b"d" + struct.pack("<d", number)
            return number
        members = rng.randint(0, 4 if depth < 8 else 1)
        if kind == 8:
            self.calls += b"a"
            items = [self.value(depth + 1) for _ in range(members)]
            self.calls += b"A"
            return items
        self.calls += b"o"
        pairs, seen = [], set()
        for _ in range(members):
            key = random_bytes(rng, False)
            name = key.decode("utf-8", "replace")
            if name in seen:
                continue
            seen.add(name)
            self.text_call(b"k", key)
            pairs.append((name, self.value(depth + 1)))
        self.calls += b"O"
        return pairs


def significant_digits(text):
    """The significant digits of a number's text: no sign, point or
    exponent, no leading or trailing zeros."""
    mantissa = re.split("[eE]", text)[0].lstrip("-").replace(".", "")
    return mantissa.strip("0") or "0"


def numbers_in(line):
    """The numbers of a JSON line, as text, outside its strings."""
    outside = re.sub(rb'"(?:[^"\\]|\\.)*"', b'""', line).decode("ascii", "replace")
    return re.findall(r"-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?", outside)


def same(expected, parsed):
    """Whether PARSED (objects as lists of pairs) is EXPECTED exactly."""
    if isinstance(expected, bool) or expected is None:
        return parsed is expected
    if isinstance(expected, float):
        if isinstance(parsed, bool) or not isinstance(parsed, (int, float)):
            return False
        return struct.pack("<d", float(parsed)) == struct.pack("<d", expected)
    if isinstance(expected, int):
        return type(parsed) is int and parsed == expected
    if isinstance(expected, str):
        return parsed == expected
    if len(expected) != len(parsed):
        return False
    if expected and isinstance(expected[0], tuple):
        return all(e[0] == p[0] and same(e[1], p[1]) for e, p in zip(expected, parsed))
    return all(same(e, p) for e, p in zip(expected, parsed))


def main():
    rng = random.Random(20261225)
    builder = Builder(rng)
    documents = []
    for _ in range(3000):
        documents.append(builder.value(0))
    # The deepest document allowed.
    builder.calls += b"a" * 64 + b"A" * 64
    documents.append(json.loads("[" * 64 + "]" * 64))
    result = subprocess.run([sys.argv[1]], input=bytes(builder.calls), stdout=subprocess.PIPE)
    if result.returncode != 0:
        print("the writer refused a call of a valid document")
        return 1
    lines = result.stdout.split(b"\n")
    if len(lines) != len(documents):
        print("expected %d documents, got %d" % (len(documents), len(lines)))
        return 1
    failures = 0
    for number, (expected, line) in enumerate(zip(documents, lines)):
        try:
            parsed = json.loads(line.decode("utf-8"), object_pairs_hook=list)
        except ValueError as error:
            print("document %d does not parse: %s: %r" % (number, error, line[:200]))
            failures += 1
            continue
        if not same(expected, parsed):
            print("document %d parses to another value: %r" % (number, line[:200]))
            failures += 1
        # Each double in the fewest significant digits, as Python's repr()
        # (the shortest form that reads back) gives them.
        for text in numbers_in(line):
            if "." in text or "e" in text or "E" in text:
                shortest = significant_digits(repr(float(text)))
                if len(significant_digits(text)) > len(shortest):
                    print("document %d: %s is longer than %s" % (number, text, repr(float(text))))
                    failures += 1
        if failures > 10:
            break
    print("%d documents, %d failures" % (len(documents), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
