#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every relative link of the repository's Markdown leads somewhere, and
every page the manual pages' SEE ALSO names of this project exists.

A link [text](path) or [text](path#anchor) must name a file or directory
of the tree (relative to the Markdown file), and an anchor a heading of the
file it names (as a repository's web page makes one: lower case, blanks as
"-", punctuation other than "-" and "_" dropped).  Links with a scheme
(https:, mailto:) are not followed.  In the manual pages, a page of this
project named under SEE ALSO (norvel..., CGI_...) must be in man/, and a
path of the source tree named there must exist.

usage: check_links.py SOURCE-DIR
"""
import os
import re
import subprocess
import sys

root = os.path.abspath(sys.argv[1])
failures = []


def tracked(pattern):
    try:
        out = subprocess.run(['git', '-C', root, 'ls-files', '--cached', '--others',
                              '--exclude-standard', pattern],
                             check=True, capture_output=True, text=True).stdout
        return [os.path.join(root, p) for p in out.split('\n') if p]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for d, dirs, files in os.walk(root):
            dirs[:] = [x for x in dirs if not x.startswith('.') and not x.startswith('build') and x != 'node_modules']
            found += [os.path.join(d, f) for f in files if f.endswith(pattern.lstrip('*'))]
        return found


def slug(heading):
    text = re.sub(r'`|\*\*|\[|\]\([^)]*\)', '', heading).strip().lower()
    text = re.sub(r'[^\w\- ]', '', text)
    return text.replace(' ', '-')


anchors_cache = {}


def anchors(path):
    if path not in anchors_cache:
        seen = {}
        result = set()
        fence = False
        with open(path, encoding='utf-8') as f:
            for line in f:
                if line.startswith('```'):
                    fence = not fence
                    continue
                m = None if fence else re.match(r'#{1,6} (.*)', line)
                if m:
                    s = slug(m.group(1))
                    n = seen.get(s, 0)
                    seen[s] = n + 1
                    result.add(s if n == 0 else '%s-%d' % (s, n))
        anchors_cache[path] = result
    return anchors_cache[path]


link = re.compile(r'\[[^\]]*\]\(([^)\s]+)\)')
for md in sorted(tracked('*.md')):
    if '/build/' in md[len(root):] or not os.path.isfile(md):
        continue
    rel = os.path.relpath(md, root)
    fence = False
    with open(md, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if line.startswith('```'):
                fence = not fence
            if fence:
                continue
            for target in link.findall(re.sub(r'`[^`]*`', '', line)):
                if re.match(r'[a-zA-Z][a-zA-Z0-9+.-]*:', target):
                    continue
                path, _, anchor = target.partition('#')
                dest = os.path.normpath(os.path.join(os.path.dirname(md), path)) if path else md
                where = '%s:%d: %s' % (rel, number, target)
                if not os.path.exists(dest):
                    failures.append(where + ': no such file or directory')
                elif anchor:
                    if not dest.endswith('.md') or not os.path.isfile(dest):
                        failures.append(where + ': an anchor in a file that is not Markdown')
                    elif anchor not in anchors(dest):
                        failures.append(where + ': no heading makes the anchor "#%s" in %s'
                                        % (anchor, os.path.relpath(dest, root)))

pages = {os.path.basename(p) for p in tracked('man/*')}
for page in sorted(p for p in tracked('man/*') if re.search(r'\.[1-8]$', p)):
    rel = os.path.relpath(page, root)
    with open(page, encoding='utf-8') as f:
        text = f.read()
    m = re.search(r'^\.SH "?SEE ALSO"?\n(.*?)(?=^\.SH|\Z)', text, re.M | re.S)
    if not m:
        failures.append(rel + ': no SEE ALSO section')
        continue
    see_also = m.group(1).replace('\\-', '-')
    for name, section in re.findall(r'^\.[BI]R ([\w.\-]+) \((\d)\)', see_also, re.M):
        if (name.startswith('norvel') or name.startswith('CGI_')) and \
                '%s.%s' % (name, section) not in pages:
            failures.append('%s: SEE ALSO names %s(%s), which is not in man/' % (rel, name, section))
    for path in re.findall(r'\b((?:docs|examples|include|man|tools)/[\w./\-]*\w)', see_also):
        if not os.path.exists(os.path.join(root, path)):
            failures.append('%s: SEE ALSO names %s, which is not in the tree' % (rel, path))

for failure in failures:
    print('FAIL: ' + failure)
if failures:
    sys.exit(1)
print('every relative link and anchor of the Markdown, and every SEE ALSO of the manual pages, leads somewhere')
