# SPDX-License-Identifier: MIT
"""The download header's file names against Python's own decoders.

For random names (ASCII with every character a header or a path could
stumble on, UTF-8 of one to four bytes, bytes that are not UTF-8), the
header block that CGI_download_setup writes must be one clean header line
whose filename* decodes, by email.utils.decode_rfc2231 and
urllib.parse.unquote, to the name ("/" and "\\" as "_"), and whose quoted
fallback is the name with every byte a client could misread as "_".  A
name that is not UTF-8 gets the fallback alone.

usage: disposition_oracle.py DOWNLOAD_HEADERS_PROGRAM
"""
import email.utils
import random
import re
import struct
import subprocess
import sys
import urllib.parse

PIECES = [b'"', b"\\", b"/", b";", b"%", b"%22", b"'", b" ", b"\t", b"\r", b"\n", b"\x7f",
          b"=", b",", b"*", b"a", b"Z", b"0", b".", b"~", b"\xc3\xa9", b"\xe5\xad\x97",
          b"\xf0\x9f\x98\x80", b"\xff", b"\xe2\x80", b"\xc0\xaf"]

EXPECTED_START = b"Content-type: application/octet-stream\r\nContent-Disposition: attachment; "


def fallback_of(name):
    return bytes(c if 0x20 <= c <= 0x7E and c not in b'"\\%/;' else ord("_") for c in name)


def check(name, block):
    if not block.startswith(EXPECTED_START) or not block.endswith(b"\r\n\r\n"):
        return "the block is not the two header lines"
    line = block[len(EXPECTED_START):-4]
    if any(c < 0x20 or c == 0x7F for c in line) or re.search(rb"[^\x20-\x7e]", line):
        return "the line holds a control byte or a byte beyond ASCII"
    match = re.fullmatch(rb'filename="([^"]*)"(?:; filename\*=(.*))?', line)
    if match is None:
        return "the line does not parse: %r" % line
    if match.group(1) != fallback_of(name):
        return "another fallback: %r" % match.group(1)
    try:
        text = name.decode("utf-8")
    except UnicodeDecodeError:
        return None if match.group(2) is None else "filename* for a name that is not UTF-8"
    if text == "":
        return None if match.group(2) is None else "filename* for an empty name"
    encoded = match.group(2)
    if encoded is None:
        return "no filename* for a UTF-8 name"
    if not re.fullmatch(rb"UTF-8''(?:[A-Za-z0-9!#$&+\-.^_`|~]|%[0-9A-F]{2})*", encoded):
        return "filename* holds more than attr-char and upper-case escapes: %r" % encoded
    charset, language, value = email.utils.decode_rfc2231(encoded.decode("ascii"))
    decoded = urllib.parse.unquote(value, encoding=charset, errors="strict")
    if charset != "UTF-8" or language != "" or decoded != text.replace("/", "_").replace("\\", "_"):
        return "filename* decodes to %r" % decoded
    return None


def main():
    rng = random.Random(20261225)
    names = [b"", b"report.pdf", b'a "quoted"; name\xc3\xa9\xe5\xad\x97.txt', b"../../etc/passwd",
             bytes(range(1, 256))]
    for _ in range(3000):
        names.append(b"".join(rng.choice(PIECES) for _ in range(rng.randint(1, 12))))
    stdin = b"".join(struct.pack("<I", len(n)) + n for n in names)
    result = subprocess.run([sys.argv[1]], input=stdin, stdout=subprocess.PIPE, check=True)
    blocks = result.stdout.split(b"\r\n\r\n")
    if blocks[-1] != b"" or len(blocks) != len(names) + 1:
        print("expected %d header blocks, got %d" % (len(names), len(blocks) - 1))
        return 1
    failures = 0
    for name, block in zip(names, blocks):
        problem = check(name, block + b"\r\n\r\n")
        if problem:
            failures += 1
            print("%r: %s" % (name, problem))
    print("%d names, %d failures" % (len(names), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
