#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The templates against Go's html/template, over generated templates and
values in the contexts that both handle.

Each template is made of fragments, each with one value in one context (and
some inside a section over a boolean, Go's "if", turned on and off): the
text of an element, RCDATA (title, textarea), a quoted attribute, a URL
attribute at its start, in its path, at the root of a path ("/@"), in its
query and in its fragment, and the JSON island (Go's JavaScript context).
Both sides render it with the same values; both pages are parsed by an HTML5
parser (html5lib), and each value's landing place (the element's text, the
attribute's value, the island's JSON) is compared.

The value's landing place in this library's page is also checked on its own
against what the value must read as there, so that a fault shared with Go
is still found.  Where the two differ, the difference must be one of Go's
documented ones, each named below and counted in the summary:

  blocked-marker      Go writes #ZgotmplZ where this library writes #blocked.
  go-scheme-reading   Go reads any text before a ':' (with no '/' before it)
                      as a scheme, and blocks it unless it is http, https or
                      mailto ("1a:b", " http://x"); this library reads the
                      scheme as a browser does and writes a relative
                      reference as given.
  go-start-encoding   Go percent-encodes a value at the start of a URL
                      ("a b" as "a%20b"); this library writes it as given
                      (attribute-escaped).  Compared decoded.
  go-path-syntax      Later in the path, Go leaves a value's '?', '#' and
                      '%' as URL syntax (the value can start the query, or
                      read as already encoded); this library encodes them.
  go-other-host       Go writes "/{{p}}" with p = "/x" (or empty, before
                      another "/") as a URL that begins with "//", another
                      host; this library keeps the path on the same host.
  go-replacement      In JSON, Go writes U+FFFD for each byte of an invalid
                      UTF-8 sequence, this library one for each maximal
                      subpart (as in all its text).

and one choice of this library's own, counted apart:

  empty-scheme-blocked  A value at the start of a URL whose first character
                      (blanks and controls left out) is ':' is blocked,
                      though a browser reads it as a relative path.

usage: go_differential.py TEMPLATE-PAGES GO-SOURCE WORK-DIRECTORY
Exits 77 (skipped) when go or html5lib is missing.
"""
import json
import os
import random
import re
import shutil
import subprocess
import sys
import urllib.parse

SEED = 28
TEMPLATES = 300
RENDERS = 8

# Each context: its kind and a fragment, "@" standing for the value; every
# fragment carries id="{id}" so that its element is found in the parsed page.
CONTEXTS = [
    ("text", '<p id="{id}">[@]</p>'),
    ("text", '<span id="{id}">[@]</span>'),
    ("rcdata", '<title id="{id}">[@]</title>'),
    ("rcdata", '<textarea id="{id}">[@]</textarea>'),
    ("attribute:title", '<p id="{id}" title="[@]">x</p>'),
    ("attribute:class", "<p id='{id}' class='[@]'>x</p>"),
    ("attribute:value", '<input id="{id}" value="[@]">'),
    ("url-start:href", '<a id="{id}" href="@">x</a>'),
    ("url-start:href", "<a id='{id}' href='@'>x</a>"),
    ("url-start:src", '<img id="{id}" src="@">'),
    ("url-start:action", '<form id="{id}" action="@"></form>'),
    ("url-start:cite", '<blockquote id="{id}" cite="@"></blockquote>'),
    ("url-start:href", '<a id="{id}" href="@.html">x</a>'),
    ("url-path:href", '<a id="{id}" href="/files/@">x</a>'),
    ("url-path:src", '<img id="{id}" src="/static/@">'),
    ("url-path:href", '<a id="{id}" href="https://example.com/d/@/f">x</a>'),
    ("url-root:href", '<a id="{id}" href="/@">x</a>'),
    ("url-root:src", '<img id="{id}" src="/@/x.png">'),
    ("url-query:href", '<a id="{id}" href="/search?q=@&amp;n=1">x</a>'),
    ("url-query:href", '<a id="{id}" href="?q=@">x</a>'),
    ("url-fragment:href", '<a id="{id}" href="/page#@">x</a>'),
    ("json", '<script id="{id}" type="application/json">{"k": @}</script>'),
    ("json", '<script id="{id}" type="application/json">[1, @]</script>'),
]

FILLERS = ["", "\n", "<b>b</b>", "\u00e9 &amp; \u5b57", "<br>", "<!-- note -->", "<div>d</div>"]

HOSTILE = [
    b'"><script>alert(1)</script>',
    b"javascript:alert(1)",
    b" JaVa\tScRiPt:alert(1)",
    b" onmouseover=alert(1)",
    b"</script><script>alert(1)</script>",
    "\u2028\u2029".encode(),
    b"\xff\xc3(\xe2\x82",
    b"//evil.example/x",
    b"/\\evil.example",
    b"data:text/html,<b>",
    b"HTTPS://example.com/a?b#c",
    b"mailto:a@example.com",
    b"1a:b",
    b" http://example.com/",
    b"a b?c=d&e#f%41",
    b"%2e%2e/x",
    b"</title></textarea>'\"",
    b"<!--",
    b"",
]

ATOMS = [
    b"<", b">", b"&", b'"', b"'", b"`", b"=", b"/", b"?", b"#", b":", b"%", b"%41", b" ",
    b"\t", b"\n", b"\r", b"a", b"Z", b"0", b".", b"-", b"_", b"~", b"+", b"\\", b";",
    "\u00e9".encode(), "\u5b57".encode(), "\u2028".encode(), "\U0001f600".encode(),
    b"\xff", b"\xc3", b"\xe2\x82", b"\x01", b"javascript:", b"JaVaScRiPt:", b"data:",
    b"http:", b"https://", b"mailto:", b"//", b"&#106;", b"</script>", b"<!--", b"</p>",
    b"vbscript:",
]

ALLOWED_SCHEMES = ("http", "https", "mailto")


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(77)


def random_value(rng):
    roll = rng.random()
    if roll < 0.15:
        return rng.choice([0, -1, 42, -9223372036854775808, 9223372036854775807,
                           rng.randint(-10**12, 10**12)])
    if roll < 0.22:
        return rng.random() < 0.5
    if roll < 0.45:
        return rng.choice(HOSTILE)
    return b"".join(rng.choice(ATOMS) for _ in range(rng.randint(0, 8)))


def make_template(rng):
    """A list of (kind, fragment) and the two templates: ours, Go's."""
    fragments = []
    pieces = []
    if rng.random() < 0.5:
        pieces.append("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>")
    for i in range(rng.randint(1, 4)):
        kind, fragment = rng.choice(CONTEXTS)
        fragment = fragment.replace("{id}", f"c{i}")
        fragments.append((kind, fragment))
        piece = fragment.replace("@", f"{{{{v{i}}}}}")
        # Some fragments stand in a section over a boolean, s0 and so on
        # (Go's "if"), which the renders turn on and off.
        if rng.random() < 0.3:
            piece = f"{{{{#s{i}}}}}{piece}{{{{/s{i}}}}}"
        pieces.append(piece + rng.choice(FILLERS))
    ours = "".join(pieces)
    go = re.sub(r"\{\{(v[0-9]+)\}\}", r"{{.\1}}", ours)
    go = re.sub(r"\{\{#(s[0-9]+)\}\}", r"{{if .\1}}", go)
    go = re.sub(r"\{\{/s[0-9]+\}\}", r"{{end}}", go)
    return fragments, ours, go


def value_lines(values, sections):
    lines = [f"B s{i} {1 if shown else 0}" for i, shown in enumerate(sections)]
    for i, value in enumerate(values):
        if isinstance(value, bool):
            lines.append(f"B v{i} {1 if value else 0}")
        elif isinstance(value, int):
            lines.append(f"I v{i} {value}")
        else:
            lines.append(f"S v{i} x{value.hex()}")
    return lines


def shown_value(value):
    """The value as text, as both sides write it before escaping."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    return value.decode("utf-8", errors="replace")


def same(a, b):
    """Equal, and of the same type (True is not 1)."""
    return type(a) is type(b) and a == b


def html_normalised(text):
    """TEXT as an HTML parser reads it back: CR LF and CR as LF."""
    return text.replace("\r\n", "\n").replace("\r", "\n")


def browser_scheme(text):
    """The scheme of TEXT as a browser reads it, lower case, or None."""
    text = text.strip("".join(chr(c) for c in range(0x21)))
    text = re.sub("[\t\n\r]", "", text)
    match = re.match(r"([A-Za-z][A-Za-z0-9+.\-]*):", text)
    return match.group(1).lower() if match else None


def go_scheme(text):
    """The scheme Go reads in TEXT: any text before a ':' with no '/'."""
    colon = text.find(":")
    if colon < 0 or "/" in text[:colon]:
        return None
    return text[:colon].lower()


def empty_scheme(text):
    """Whether TEXT, read as a browser reads a URL, begins with ':'."""
    text = text.lstrip("".join(chr(c) for c in range(0x21)))
    return re.sub("[\t\n\r]", "", text).startswith(":")


def url_structure(url, then=lambda text: text):
    """The decoded path segments, query and fragment of URL, each decoded
    part passed through THEN."""
    fragment = query = None
    if "#" in url:
        url, fragment = url.split("#", 1)
    if "?" in url:
        url, query = url.split("?", 1)
    decode = lambda part: then(urllib.parse.unquote(part, errors="replace"))
    return ([decode(s) for s in url.split("/")],
            None if query is None else decode(query),
            None if fragment is None else decode(fragment))


def landing(document, kind, index):
    """What the fragment INDEX holds in the parsed DOCUMENT, or None."""
    element = None
    for candidate in document.iter():
        if candidate.get("id") == f"c{index}":
            element = candidate
            break
    if element is None:
        return None
    if kind in ("text", "rcdata"):
        text = "".join(element.itertext())
        return text[1:-1] if text.startswith("[") and text.endswith("]") else None
    if kind == "json":
        try:
            island = json.loads(element.text or "")
        except ValueError:
            return None
        return island["k"] if isinstance(island, dict) else island[1]
    name = kind.split(":", 1)[1]
    attribute = element.get(name)
    if kind.startswith("attribute"):
        return attribute[1:-1] if attribute and attribute[0] == "[" else None
    return attribute


class Differential:
    def __init__(self):
        self.compared = {}
        self.differences = {}
        self.choices = {}
        self.skipped = 0
        self.failures = []

    def count(self, table, key):
        table[key] = table.get(key, 0) + 1

    def fail(self, why, kind, fragment, value, ours, go):
        self.failures.append(f"{why}\n  context {kind}: {fragment}\n  value {value!r}\n"
                             f"  this library: {ours!r}\n  Go: {go!r}")

    def compare(self, kind, fragment, value, ours, go):
        self.count(self.compared, kind.split(":")[0])
        expected = html_normalised(shown_value(value))
        family = kind.split(":")[0]
        check = getattr(self, "check_" + family.replace("-", "_"))
        why = check(fragment, value, expected, ours, go)
        if why is not None:
            self.fail(why, kind, fragment, value, ours, go)

    def check_text(self, fragment, value, expected, ours, go):
        if ours != expected:
            return "this library's text is not the value"
        return None if go == ours else "Go's text differs"

    check_rcdata = check_text
    check_attribute = check_text

    def check_json(self, fragment, value, expected, ours, go):
        want = value if isinstance(value, (bool, int)) else shown_value(value)
        if not same(ours, want):
            return "this library's JSON value is not the value"
        if same(go, ours):
            return None
        collapsed = lambda text: re.sub("\ufffd+", "\ufffd", text)
        if isinstance(go, str) and collapsed(go) == collapsed(ours):
            self.count(self.differences, "go-replacement")
            return None
        return "Go's JSON value differs"

    def check_url_start(self, fragment, value, expected, ours, go):
        suffix = fragment.split("@", 1)[1].split('"' if '"@' in fragment else "'", 1)[0]
        scheme = browser_scheme(shown_value(value))
        must_block = scheme is not None and scheme not in ALLOWED_SCHEMES
        if not must_block and empty_scheme(shown_value(value)) and ours == "#blocked" + suffix:
            self.count(self.choices, "empty-scheme-blocked")
            must_block = True
        if ours != ("#blocked" if must_block else expected) + suffix:
            return "this library's URL is not the value, or not blocked as it must be"
        if go.startswith("#ZgotmplZ"):
            go = "#blocked" + go[len("#ZgotmplZ"):]
            self.count(self.differences, "blocked-marker")
        go_blocked = go.startswith("#blocked")
        if go_blocked and not must_block:
            if go_scheme(shown_value(value)) in ALLOWED_SCHEMES:
                return "Go blocked a value whose scheme it allows"
            self.count(self.differences, "go-scheme-reading")
            return None
        if go_blocked != must_block:
            return "Go allowed a value that this library blocks"
        if go == ours:
            return None
        if url_structure(go, html_normalised) == url_structure(ours):
            self.count(self.differences, "go-start-encoding")
            return None
        return "Go's URL differs"

    def literal_around(self, fragment):
        """The template's URL text before and after the value."""
        match = re.search(r"""(?:href|src|action|cite)=(["'])([^"']*)@([^"']*)\1""", fragment)
        before, after = match.group(2), match.group(3)
        return before.replace("&amp;", "&"), after.replace("&amp;", "&")

    def check_url_path(self, fragment, value, expected, ours, go, root=False):
        before, after = self.literal_around(fragment)
        text = shown_value(value)
        if root and (ours.startswith("//") or ours.startswith("/\\")):
            return "this library's URL names another host"
        if "?" in ours or "#" in ours:
            return "this library's path holds a query or fragment of the value"
        if not root and "%2F" in ours.upper():
            return "this library's path encodes a '/' of the value"
        if not (root and text == "") and "/".join(url_structure(ours)[0]) != before + text + after:
            return "this library's path is not the value"
        if go == ours or url_structure(go) == url_structure(ours):
            return None
        if root and (text == "" or text.startswith("/")):
            self.count(self.differences, "go-other-host")
            return None
        if any(c in text for c in "?#%"):
            self.count(self.differences, "go-path-syntax")
            return None
        return "Go's URL differs"

    def check_url_root(self, fragment, value, expected, ours, go):
        return self.check_url_path(fragment, value, expected, ours, go, root=True)

    def check_url_query(self, fragment, value, expected, ours, go):
        before, after = self.literal_around(fragment)
        mark = "#" if "#" in before else "?"
        structure = url_structure(ours)
        part = structure[2] if mark == "#" else structure[1]
        if part != before.split(mark, 1)[1] + shown_value(value) + after:
            return "this library's query or fragment is not the value"
        if ours.count("?") + ours.count("#") != (before + after).count("?") + \
                (before + after).count("#"):
            return "the value's ? or # is not encoded"
        return None if url_structure(go) == structure else "Go's URL differs"

    check_url_fragment = check_url_query


def build_go(source, work):
    env = dict(os.environ, GOCACHE=os.path.join(work, "cache"), GOPATH=os.path.join(work, "gopath"),
               GOPROXY="off", GOFLAGS="", GO111MODULE="off", CGO_ENABLED="0", GOTOOLCHAIN="local",
               GOENV="off")
    program = os.path.join(work, "html_template")
    subprocess.run(["go", "build", "-o", program, source], env=env, check=True, cwd=work)
    return program


def run(program, lines):
    result = subprocess.run([program], input=("\n".join(lines) + "\n").encode(),
                            capture_output=True)
    if result.returncode != 0:
        sys.exit(f"{program} failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
    return result.stdout


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    pages_program, go_source, work = (os.path.abspath(a) for a in sys.argv[1:])
    if shutil.which("go") is None:
        skip("go is not installed (Debian: apt-get install golang-go)")
    try:
        global html5lib
        import html5lib
    except ImportError:
        skip("html5lib is not installed (Debian: apt-get install python3-html5lib)")
    os.makedirs(work, exist_ok=True)
    go_program = build_go(go_source, work)

    rng = random.Random(SEED)
    cases = []
    ours_lines, go_lines = [], []
    for _ in range(TEMPLATES):
        fragments, ours_template, go_template = make_template(rng)
        ours_lines.append("T x" + ours_template.encode().hex())
        go_lines.append("T x" + go_template.encode().hex())
        for _ in range(RENDERS):
            values = [random_value(rng) for _ in fragments]
            sections = [rng.random() < 0.8 for _ in fragments]
            ours_lines += value_lines(values, sections) + ["E"]
            go_lines += value_lines(values, sections) + ["E"]
            cases.append((fragments, values, sections, ours_template))

    ours_pages = run(pages_program, ours_lines).split(b"\xff\n")[:-1]
    go_pages = run(go_program, go_lines).decode().split("\n")[:-1]
    if len(ours_pages) != len(cases) or len(go_pages) != len(cases):
        sys.exit(f"pages: {len(ours_pages)} of ours, {len(go_pages)} of Go's, {len(cases)} cases")

    differential = Differential()
    for (fragments, values, sections, template), ours_page, go_page in zip(cases, ours_pages,
                                                                         go_pages):
        if go_page.startswith("!"):
            differential.failures.append(f"Go refused {template!r}: {go_page[1:]}")
            continue
        ours_document = html5lib.parse(ours_page.decode("utf-8"), namespaceHTMLElements=False)
        go_document = html5lib.parse(bytes.fromhex(go_page).decode("utf-8", errors="replace"),
                                     namespaceHTMLElements=False)
        for index, ((kind, fragment), value) in enumerate(zip(fragments, values)):
            ours = landing(ours_document, kind, index)
            go = landing(go_document, kind, index)
            if ours is None and go is None and not sections[index] and \
                    "{{#s%d}}" % index in template:
                differential.skipped += 1
                continue
            if ours is None or go is None:
                differential.fail("the value's element or place is lost in the parsed page",
                                  kind, fragment, value, ours_page.decode(), go_page)
                continue
            differential.compare(kind, fragment, value, ours, go)

    total = sum(differential.compared.values())
    print(f"{len(cases)} pages of {TEMPLATES} templates, {total} values compared "
          f"({differential.skipped} more in sections turned off, absent from both):")
    for kind, n in sorted(differential.compared.items()):
        print(f"  {kind:14} {n}")
    print("Go's documented differences met:")
    for name, n in sorted(differential.differences.items()):
        print(f"  {name:20} {n}")
    print("This library's own choices met:")
    for name, n in sorted(differential.choices.items()):
        print(f"  {name:20} {n}")
    for failure in differential.failures[:20]:
        print("FAIL: " + failure)
    if differential.failures:
        print(f"{len(differential.failures)} values differ beyond the documented differences")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
