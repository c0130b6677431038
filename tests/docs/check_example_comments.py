#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every example says in its opening comment how to try it, and the
norvel-run lines it gives work: each runs, in a directory of its own that
holds the example's program, and a server would send the answer.

usage: check_example_comments.py NORVEL-RUN EXAMPLES-BUILD-DIR SOURCE-DIR
"""
import glob
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

norvel_run, built, source = sys.argv[1:4]
failures = []
for path in sorted(glob.glob(os.path.join(source, 'examples', '*.c')) +
                   glob.glob(os.path.join(source, 'examples', '*.cpp'))):
    name = os.path.basename(path)
    text = open(path, encoding='utf-8').read()
    # The opening comment: what comes before the first #include.
    opening = text[:text.find('#include')] if '#include' in text else text
    lines = [l.split('*', 1)[1].strip() for l in opening.split('\n')
             if l.lstrip().startswith('*') and l.split('*', 1)[1].strip().startswith('norvel-run ')]
    if not lines:
        failures.append('examples/%s: its opening comment says not how to try it: add a line'
                        ' " *   norvel-run ./%s.cgi ..." to it'
                        % (name, os.path.splitext(name)[0]))
        continue
    program = os.path.join(built, os.path.splitext(name)[0] + '.cgi')
    if not os.path.exists(program):
        if name == 'notes-api.c' and os.environ.get('NORVEL_DOC_NO_JANSSON'):
            print('skip examples/%s: not built without jansson' % name)
            continue
        failures.append('examples/%s: %s was not built' % (name, program))
        continue
    with tempfile.TemporaryDirectory() as directory:
        shutil.copy2(program, directory)
        for line in lines:
            argv = shlex.split(line)
            result = subprocess.run([norvel_run, '-m', '120'] + argv[1:], cwd=directory,
                                    capture_output=True, timeout=600)
            if result.returncode != 0:
                failures.append('examples/%s: `%s` exits with %d:\n%s%s' % (
                    name, line, result.returncode, result.stdout.decode('utf-8', 'replace'),
                    result.stderr.decode('utf-8', 'replace')))
            else:
                print('ok   examples/%s: %s' % (name, line))
for failure in failures:
    print('FAIL: ' + failure)
sys.exit(1 if failures else 0)
