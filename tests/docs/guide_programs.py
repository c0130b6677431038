#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The programs of the README and the guide, built and run as the text shows.

In the Markdown, a fenced block whose info string is a language and a file
name is a file of the chapter:

    ```c hello.c            a program, built as hello.cgi (C, or C++ for .cpp)
    ```json note.json       a data file, written beside the programs (a
                            name may hold a folder: files/a.txt)

A request is a block of `sh` whose one line is `$ norvel-run ./hello.cgi ...`
(a line may go on after a trailing backslash), and the block that follows it,
marked `text answer`, is what norvel-run prints for it.  The requests of a
file run in the order they stand, in a directory that holds that file's
programs and data files and nothing else, made afresh for each run, so that
a program that stores something sees what the earlier requests stored.
Data files are dated 2026-01-01 00:00:00 UTC.

usage:
  guide_programs.py extract SOURCE-DIR OUT-DIR CMAKE-FILE MARKDOWN...
      write each program and data file under OUT-DIR/<name of the Markdown>/
      and a CMake list of the programs to build
  guide_programs.py check NORVEL-RUN BUILT-DIR SOURCE-DIR MARKDOWN
      run each request of MARKDOWN and compare the answer with the text's
"""
import difflib
import os
import re
import shlex
import shutil
import subprocess
import sys

PROGRAM_SUFFIXES = ('.c', '.cpp')
# Data files are given this modification time, 2026-01-01 00:00:00 UTC, so
# that an answer that shows a file's time (an ETag, Last-Modified) is the
# same in every run.
FILE_TIME = 1767225600
FENCE = re.compile(r'^(`{3,})\s*(\S*)\s*(.*?)\s*$')


def doc_id(source_dir, markdown):
    rel = os.path.relpath(markdown, source_dir)
    return re.sub(r'[^A-Za-z0-9_-]', '_', os.path.splitext(rel)[0].replace(os.sep, '-'))


def blocks(markdown):
    """(line of the opening fence, language, rest of the info string, text)"""
    out = []
    with open(markdown, encoding='utf-8') as f:
        lines = f.read().split('\n')
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        ticks, lang, info = m.groups()
        start = i + 1
        j = start
        while j < len(lines) and lines[j].rstrip() != ticks:
            j += 1
        out.append((i + 1, lang, info, '\n'.join(lines[start:j]) + '\n'))
        i = j + 1
    return out


def files_of(markdown):
    """The chapter's files: {name: (line, text)}, and its requests:
    [(line, argv, line of the answer, answer or None)]."""
    files = {}
    requests = []
    found = blocks(markdown)
    for k, (line, lang, info, text) in enumerate(found):
        if info and info != 'answer' and re.fullmatch(r'(\w[\w.-]*/)*[\w.][\w.-]*\.\w+', info):
            if info in files:
                raise SystemExit('%s:%d: a second block names the file %s' % (markdown, line, info))
            files[info] = (line, text)
        elif lang in ('sh', 'console') and text.lstrip().startswith('$ norvel-run '):
            command = text.strip().replace('\\\n', ' ')
            if '\n' in command:
                raise SystemExit('%s:%d: a request block holds one norvel-run command' % (markdown, line))
            argv = shlex.split(command[2:])
            answer = None
            answer_line = None
            if k + 1 < len(found) and found[k + 1][2] == 'answer':
                answer_line, answer = found[k + 1][0], found[k + 1][3]
            requests.append((line, argv, answer_line, answer))
    return files, requests


def extract(source_dir, out_dir, cmake_file, markdowns):
    entries = []
    for markdown in markdowns:
        ident = doc_id(source_dir, markdown)
        files, _ = files_of(markdown)
        directory = os.path.join(out_dir, ident)
        os.makedirs(directory, exist_ok=True)
        for name, (line, text) in sorted(files.items()):
            path = os.path.join(directory, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            old = None
            if os.path.exists(path):
                with open(path, encoding='utf-8') as f:
                    old = f.read()
            if old != text:  # an unchanged file keeps its time: no rebuild
                with open(path, 'w', encoding='utf-8') as f:
                    f.write(text)
            if name.endswith(PROGRAM_SUFFIXES):
                stem = os.path.splitext(name)[0]
                jansson = 'ON' if '<jansson.h>' in text else 'OFF'
                entries.append('norvel_doc_program(%s %s %s %s %s)' % (
                    'doc-%s-%s' % (ident, stem), directory, path, stem, jansson))
    content = '# Generated from the Markdown by guide_programs.py extract.\n' + '\n'.join(entries) + '\n'
    old = open(cmake_file).read() if os.path.exists(cmake_file) else None
    if old != content:
        with open(cmake_file, 'w') as f:
            f.write(content)


def normalise(text):
    # The figures that change from run to run: how long the program took,
    # and which process of a pool answered.
    text = re.sub(r'\(after [0-9.]+ s\)', '(after 0.00 s)', text)
    return re.sub(r'answered by worker [0-9]+', 'answered by worker 4242', text)


def check(norvel_run, built_dir, source_dir, markdown):
    ident = doc_id(source_dir, markdown)
    rel = os.path.relpath(markdown, source_dir)
    files, requests = files_of(markdown)
    failures = []
    built = os.path.join(built_dir, ident)
    run_dir = os.path.join(built_dir, 'run', ident)
    shutil.rmtree(run_dir, ignore_errors=True)
    os.makedirs(run_dir)
    for name, (line, text) in files.items():
        if name.endswith(PROGRAM_SUFFIXES):
            if 'SPDX-License-Identifier: MIT' not in text.split('\n', 1)[0]:
                failures.append('%s:%d: %s does not begin with its SPDX-License-Identifier line'
                                % (rel, line, name))
            extracted = os.path.join(built, name)
            if not os.path.exists(extracted) or open(extracted, encoding='utf-8').read() != text:
                failures.append('%s:%d: %s changed since the build: build again' % (rel, line, name))
            program = os.path.join(built, os.path.splitext(name)[0] + '.cgi')
            if not os.path.exists(program):
                if '<jansson.h>' in text and os.environ.get('NORVEL_DOC_NO_JANSSON'):
                    print('SKIP: %s needs jansson (apt-get install libjansson-dev)' % name)
                    return 77
                failures.append('%s:%d: %s was not built' % (rel, line, name))
                continue
            shutil.copy2(program, run_dir)
        else:
            os.makedirs(os.path.dirname(os.path.join(run_dir, name)), exist_ok=True)
            with open(os.path.join(run_dir, name), 'w', encoding='utf-8') as f:
                f.write(text)
            os.utime(os.path.join(run_dir, name), (FILE_TIME, FILE_TIME))
    if failures:
        for failure in failures:
            print('FAIL: ' + failure)
        return 1
    for line, argv, answer_line, answer in requests:
        shown = ' '.join(shlex.quote(a) for a in argv)
        if answer is None:
            failures.append('%s:%d: the request `%s` has no `text answer` block after it'
                            % (rel, line, shown))
            continue
        # A time limit far above what a loaded machine needs (the text's
        # own -m, if any, comes later and wins), so that slowness is no failure.
        result = subprocess.run([norvel_run, '-m', '120'] + argv[1:], cwd=run_dir,
                                capture_output=True, timeout=600)
        got = normalise(result.stdout.decode('utf-8', 'backslashreplace'))
        if result.returncode == 4 or result.stderr:
            got += result.stderr.decode('utf-8', 'backslashreplace')
        want = normalise(answer)
        if got != want:
            diff = ''.join(difflib.unified_diff(want.splitlines(True), got.splitlines(True),
                                                'printed in %s:%d' % (rel, answer_line),
                                                'what norvel-run printed'))
            failures.append('%s:%d: `%s` answers otherwise than the text shows:\n%s'
                            % (rel, line, shown, diff))
        else:
            print('ok   %s:%d: %s' % (rel, line, shown))
    for failure in failures:
        print('FAIL: ' + failure)
    return 1 if failures else 0


def main():
    if len(sys.argv) >= 6 and sys.argv[1] == 'extract':
        extract(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
        return 0
    if len(sys.argv) == 6 and sys.argv[1] == 'check':
        return check(*sys.argv[2:6])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main())
