#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# multipart/byteranges answers of CGI_serve_file, parsed back by Python's
# email package: every part's Content-Range and bytes are the file's, in
# order, and Content-Length is the body's length.  The file's bytes are
# random, with CR, LF and "--" lines among them.
#
# usage: byteranges_oracle.py SERVE-REQUEST
import email.parser
import email.policy
import os
import random
import re
import subprocess
import sys
import tempfile

serve = sys.argv[1]
generator = random.Random(26)
chunks = [b"\r\n--", b"\r\n", b"\n", b"\r", b"--byteranges-", b"Content-Range: "]
content = b"".join(
    generator.choice(chunks) if generator.random() < 0.2 else bytes([generator.randrange(256)])
    for _ in range(50000))
size = len(content)

# Each row: the Range header, and the merged ranges the answer must hold.
cases = [
    ("bytes=0-9,20-29", [(0, 9), (20, 29)]),
    ("bytes=0-0,-1", [(0, 0), (size - 1, size - 1)]),
    ("bytes=100-199,150-299,1000-1099", [(100, 299), (1000, 1099)]),
    ("bytes=40000-,10-10", [(10, 10), (40000, size - 1)]),
    (",".join("%d-%d" % (i * 3000, i * 3000 + 99) for i in range(16)),
     [(i * 3000, i * 3000 + 99) for i in range(16)]),
]
cases[-1] = ("bytes=" + cases[-1][0], cases[-1][1])

failures = 0


def fail(message):
    global failures
    failures += 1
    print("FAIL:", message)


with tempfile.NamedTemporaryFile() as file:
    file.write(content)
    file.flush()
    for header, expected in cases:
        environment = dict(os.environ, REQUEST_METHOD="GET", HTTP_RANGE=header)
        answer = subprocess.run([serve, file.name], env=environment, stdout=subprocess.PIPE,
                                check=True).stdout
        head, _, body = answer.partition(b"\r\n\r\n")
        lines = dict(line.split(": ", 1) for line in head.decode().split("\r\n"))
        if lines.get("Status") != "206 Partial Content":
            fail("%s: status %r" % (header, lines.get("Status")))
            continue
        if int(lines["Content-Length"]) != len(body):
            fail("%s: Content-Length %s for %d bytes" % (header, lines["Content-Length"],
                                                         len(body)))
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + lines["Content-type"].encode() + b"\r\n\r\n" + body)
        if message.get_content_type() != "multipart/byteranges" or message.defects:
            fail("%s: %s, defects %r" % (header, message.get_content_type(), message.defects))
        parts = list(message.iter_parts())
        if len(parts) != len(expected):
            fail("%s: %d parts, not %d" % (header, len(parts), len(expected)))
            continue
        for part, (first, last) in zip(parts, expected):
            wanted = "bytes %d-%d/%d" % (first, last, size)
            if part["Content-Range"] != wanted or part.defects:
                fail("%s: part %r, not %r" % (header, part["Content-Range"], wanted))
            if part.get_content_type() != "application/octet-stream":
                fail("%s: part type %s" % (header, part.get_content_type()))
            if part.get_payload(decode=True) != content[first:last + 1]:
                fail("%s: the bytes of %s differ" % (header, wanted))
        if not re.fullmatch(r"byteranges-[0-9a-f]{16}", message.get_boundary() or ""):
            fail("%s: boundary %r" % (header, message.get_boundary()))

print("%d cases, %d failures" % (len(cases), failures))
sys.exit(1 if failures else 0)
