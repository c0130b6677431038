# SPDX-License-Identifier: MIT
"""The JSON string writer against Python's own JSON parser.

Random byte strings, dense with what steers the writer (control bytes,
quotes, markup, UTF-8 sequences whole, cut short and malformed, the line
separators), go through the writer.  Each line it writes must parse as a
JSON string, and parsing must give the text back, with U+FFFD for each
maximal subpart that is not UTF-8, as Python's own decoder replaces them.
The line must also be safe inside a <script> element: valid UTF-8, without
< > & or a raw control byte, U+2028 or U+2029.

usage: json_differential.py JSON_STRINGS_PROGRAM
"""
import json
import random
import struct
import subprocess
import sys

PIECES = [
    b'"', b"\\", b"<", b">", b"&", b"/", b"'", b"\x7f", b"\t", b"\n", b"\r", b"\x01", b"\x1f",
    b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xf4\x8f\xbf\xbf",
    b"\xe2\x80\xa8", b"\xe2\x80\xa9", b"\xe2\x80", b"\xf0\x9f\x98", b"\xf0\x9f", b"\xed\xa0\x80",
    b"\xc0\xaf", b"\xe0\x80\xaf", b"\xf4\x90\x80\x80", b"\xf5", b"\xff", b"\x80", b"\xbf",
    b"</script>", b"ab", b"plain text ",
]


def random_text(rng, longest):
    """A byte string without NUL, of random pieces and random bytes."""
    out = bytearray()
    target = rng.randint(0, longest)
    while len(out) < target:
        if rng.random() < 0.5:
            out += rng.choice(PIECES)
        else:
            out.append(rng.randint(1, 255))
    return bytes(out)


def check(text, line):
    """The problems of LINE as the writer's output for TEXT."""
    problems = []
    try:
        decoded_line = line.decode("utf-8")
    except UnicodeDecodeError:
        return ["the output is not UTF-8"]
    for forbidden in "<>&\u2028\u2029":
        if forbidden in decoded_line:
            problems.append("the output holds %r" % forbidden)
    if any(ord(c) < 0x20 for c in decoded_line):
        problems.append("the output holds a raw control byte")
    try:
        parsed = json.loads(decoded_line)
    except ValueError as error:
        return problems + ["the output does not parse: %s" % error]
    if not isinstance(parsed, str):
        problems.append("the output is no JSON string")
    elif parsed != text.decode("utf-8", "replace"):
        problems.append("the output parses to another text")
    return problems


def main():
    program = sys.argv[1]
    rng = random.Random(20261223)
    texts = [random_text(rng, 60) for _ in range(20000)]
    texts += [random_text(rng, 600) for _ in range(2000)]
    texts += [random_text(rng, 40000) for _ in range(20)]
    texts += [b"", bytes(range(1, 256))]
    stdin = b"".join(struct.pack("<I", len(t)) + t for t in texts)
    result = subprocess.run([program], input=stdin, stdout=subprocess.PIPE, check=True)
    lines = result.stdout.split(b"\n")
    if lines[-1] != b"" or len(lines) != len(texts) + 1:
        print("expected %d lines, got %d" % (len(texts), len(lines) - 1))
        return 1
    failures = 0
    for text, line in zip(texts, lines):
        problems = check(text, line)
        if problems:
            failures += 1
            if failures <= 5:
                print("text %r:\n  output %r\n  %s" % (text[:200], line[:200], "; ".join(problems)))
    print("%d texts, %d failed" % (len(texts), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
