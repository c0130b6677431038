# SPDX-License-Identifier: MIT
"""CGI_error's bodies read by Python's own parsers: the problem document by
json.loads (strict), the page by html.parser.

Details of every kind (markup, quotes, control bytes, valid UTF-8 of every
length, and invalid sequences of every kind, from a fixed seed) must read
back as Python's UTF-8 decoder reads the detail's bytes with "replace",
which puts one U+FFFD in place of each maximal subpart of an invalid
sequence; the page must hold no markup of the detail's own.

usage: error_bodies.py ERROR_BODY_PROGRAM
"""
import html.parser
import json
import os
import random
import subprocess
import sys

PAGE_TYPE = b"Content-type: text/html; charset=utf-8\r\n\r\n"
JSON_TYPE = b"Content-type: application/problem+json\r\n\r\n"


def answer(program, code, detail, accept):
    env = {"HTTP_ACCEPT": accept, "PATH": os.environ.get("PATH", "")}
    argument = "-" if detail is None else detail.hex() or ""
    run = subprocess.run([program, str(code), argument], env=env, capture_output=True, check=True)
    return run.stdout


class PageReader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.where = []
        self.texts = {}
        self.tags = []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self.where.append(tag)

    def handle_endtag(self, tag):
        if self.where and self.where[-1] == tag:
            self.where.pop()

    def handle_data(self, data):
        if self.where:
            self.texts[self.where[-1]] = self.texts.get(self.where[-1], "") + data


def details():
    rng = random.Random(20270102)
    fixed = [b"", b"plain", b"<script>alert(1)</script> & \"q\" 'a'", b"a\nb\r\tc",
             "caf\u00e9 \u20ac \U0001f600".encode(), b"\xff\xfe", b"\xe2\x82", b"\xed\xa0\x80",
             b"\xf4\x90\x80\x80", b"\xc0\xaf", b"\xf0\x9f\x98", b"\x01\x1f\x7f"]
    pieces = [b"<", b">", b"&", b"\"", b"'", b"\\", b"/", b"\n", b"\x08", b"a", b"\xc3\xa9",
              b"\xe2\x80\xa8", b"\x80", b"\xc2", b"\xe0\x80", b"\xf0\x90", b"\xf8", b"\xed\xbf\xbf"]
    randoms = [b"".join(rng.choice(pieces) for _ in range(rng.randint(1, 30))) for _ in range(150)]
    return fixed + randoms


def check_json(program, detail):
    body = answer(program, 422, detail, "application/json")
    head, _, document = body.partition(b"\r\n\r\n")
    assert head + b"\r\n\r\n" == b"Status: 422 Unprocessable Content\r\n" + JSON_TYPE, body
    parsed = json.loads(document.decode("utf-8"))
    assert parsed == {"type": "about:blank", "title": "Unprocessable Content", "status": 422,
                      "detail": detail.decode("utf-8", "replace")}, (detail, parsed)


def check_page(program, detail):
    body = answer(program, 404, detail, "text/html")
    assert body.startswith(b"Status: 404 Not Found\r\n" + PAGE_TYPE), body
    page = body[len(b"Status: 404 Not Found\r\n" + PAGE_TYPE):].decode("utf-8")
    reader = PageReader()
    reader.feed(page)
    reader.close()
    assert reader.tags == ["html", "head", "meta", "title", "body", "h1", "p"], (detail, reader.tags)
    assert reader.texts.get("title") == "404 Not Found"
    assert reader.texts.get("p", "") == detail.decode("utf-8", "replace"), (detail, reader.texts)


def main():
    program = sys.argv[1]
    count = 0
    for detail in details():
        check_json(program, detail)
        check_page(program, detail)
        count += 1
    assert answer(program, 500, None, "*/*").endswith(b'"status":500}\n')
    print(f"{count} details read back by json.loads and html.parser")


if __name__ == "__main__":
    main()
