#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every exported name is documented in norvel(3) and listed in the guide's
index with the task that uses it, so that a new call cannot go without a
reference entry or a way to find it.

usage: check_index.py EXPORTED-SYMBOLS MANUAL-PAGE GUIDE-INDEX
"""
import re
import sys

symbols_file, page_file, index_file = sys.argv[1:4]
symbols = [s.strip() for s in open(symbols_file) if s.strip()]
page = open(page_file, encoding='utf-8').read().replace('\\-', '-').replace('\\_', '_')
index = open(index_file, encoding='utf-8').read()

heading = '## Every call, and the task that uses it'
if heading not in index:
    print('FAIL: %s has no section "%s"' % (index_file, heading))
    sys.exit(1)
table = index.split(heading, 1)[1].split('\n## ', 1)[0]
# The first column of each row: the names it lists.
listed = set()
for row in table.split('\n'):
    cells = row.split('|')
    if row.startswith('|') and len(cells) > 3 and not row.startswith('|---') \
            and cells[1].strip() != 'Call':
        listed.update(re.findall(r'`(\w+)', cells[1]))
        if not re.search(r'\]\([\w.\-]+\.md(#[\w\-]*)?\)', cells[3]):
            print('FAIL: the row for %s in %s names no chapter in its "Task" column'
                  % (cells[1].strip(), index_file))
            listed.difference_update(re.findall(r'`(\w+)', cells[1]))

failed = False
for s in symbols:
    if not re.search(r'(?<![\w])%s(?![\w])' % re.escape(s), page):
        failed = True
        print('FAIL: %s is exported but not documented in man/norvel.3: add it to the '
              'NAME section, the SYNOPSIS and the DESCRIPTION (and its entry in '
              'include/norvel.h)' % s)
    if s not in listed:
        failed = True
        print('FAIL: %s is exported but not in the guide\'s index: add a row to the table '
              'under "%s" in docs/guide/README.md, as\n'
              '      | `%s(...)` | (1.3) what it does, in a line | [the chapter that uses it](NN-chapter.md) |'
              % (s, heading.lstrip('# '), s))
if failed:
    sys.exit(1)
print('%d exported names, each in norvel(3) and in the guide\'s index' % len(symbols))
