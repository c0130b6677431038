#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Mustache's conformance tests of the four kinds of tag the templates keep
(interpolation, sections, inverted sections, comments), run against
render_case.

How a case is run: its template is taken as an HTML page whose values all
stand in text context, so each is written as page text is, with & < > " '
as character references.  The tests' expected output escapes & < > and "
the same way but leaves ' as it is, so our &#x27; is read back as ' before
the comparison.  Data is given as a view: an object as a section's one
item, an array of objects as items, an array of scalars as scalars, null
as a missing name, a number with a fraction as its text.

Cases whose tags the templates refuse (dotted names, raw output with {{{ }}}
or {{& }}) are expected to fail to parse.  Cases whose data no view can
hold are counted and named as not representable, and not run.
"""
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MODULES = ["interpolation", "sections", "inverted", "comments"]

TAG = re.compile(r"\{\{(\{|&|#|\^|/|!|>|=)?\s*([^}]*?)\s*\}?\}\}")


def refused_syntax(template):
    """Why the template must fail to parse, or None."""
    for sigil, name in TAG.findall(template):
        if sigil in ("{", "&"):
            return "raw output"
        if sigil == "!":
            continue
        if "." in name and name != ".":
            return "a dotted name"
    return None


class Unrepresentable(Exception):
    pass


def hexed(text):
    return text.encode("utf-8").hex()


def scalar_line(name, value):
    """The view line of a scalar NAME (hex, or "-") holding VALUE."""
    if isinstance(value, bool):
        return ["bool %s %d" % (name, value)]
    if isinstance(value, int):
        return ["integer %s %d" % (name, value)]
    if isinstance(value, float):
        return ["text %s %s" % (name, hexed(repr(value)))]
    if isinstance(value, str):
        return ["text %s %s" % (name, hexed(value))]
    raise Unrepresentable("a %s as a scalar" % type(value).__name__)


def item_lines(data):
    lines = []
    for key, value in data.items():
        lines += named_lines(key, value)
    return lines


def named_lines(key, value):
    name = hexed(key)
    if value is None:
        return []
    if isinstance(value, dict):
        return ["list " + name, "item"] + item_lines(value) + ["end_item", "end_list"]
    if isinstance(value, list):
        lines = ["list " + name]
        if len({isinstance(v, dict) for v in value}) > 1:
            raise Unrepresentable("a list mixing items and scalars")
        for v in value:
            if isinstance(v, dict):
                lines += ["item"] + item_lines(v) + ["end_item"]
            elif isinstance(v, list):
                raise Unrepresentable("a list of lists")
            else:
                lines += scalar_line("-", v)
        return lines + ["end_list"]
    return scalar_line(name, value)


def view_lines(data):
    if not isinstance(data, dict):
        raise Unrepresentable("data that is not an object at the top level")
    return item_lines(data)


def run_case(program, case):
    refused = refused_syntax(case["template"])
    try:
        lines = view_lines(case["data"])
    except Unrepresentable as why:
        if refused is None:
            return "not representable", str(why)
        lines = []
    stdin = "template %s\n%s\n" % (hexed(case["template"]), "\n".join(lines))
    out = subprocess.run([program], input=stdin.encode(), capture_output=True, check=True).stdout
    kind, _, body = out.partition(b"\n")
    if refused is not None:
        if kind == b"error" and body:
            return "passed", None
        return "failed", "expected a parse error (%s), got %r" % (refused, out)
    if kind != b"rendered":
        return "failed", "got %r" % out
    expected = case["expected"].encode("utf-8")
    if body.replace(b"&#x27;", b"'") != expected:
        return "failed", "expected %r, got %r" % (expected, body)
    return "passed", None


def main():
    program = sys.argv[1]
    counts = {"passed": 0, "failed": 0, "not representable": 0}
    for module in MODULES:
        with open(os.path.join(HERE, "mustache", module + ".json"), encoding="utf-8") as f:
            tests = json.load(f)["tests"]
        for case in tests:
            outcome, detail = run_case(program, case)
            counts[outcome] += 1
            if outcome != "passed":
                print("%s: %s - %s: %s" % (outcome, module, case["name"], detail))
    print("%(passed)d passed, %(failed)d failed, %(not representable)d not representable" % counts)
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
