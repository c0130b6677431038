#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and checks norvel-run there:
# the command runs, and its manual page renders at 80 columns without a
# single warning from man or groff.
#
# usage: norvel_run_installed.sh BUILD-DIR BINDIR MANDIR
#   (BINDIR and MANDIR relative to the prefix, as CMake installs them)
set -euo pipefail
build=$1
bindir=$2
mandir=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

command -v man >/dev/null ||
    fail "man is missing; on Debian install it with: apt-get install man-db groff-base"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

command=$prefix/$bindir/norvel-run
[ -x "$command" ] || fail "norvel-run is not installed as $bindir/norvel-run"
grep -q '^norvel-run ' <<<"$("$command" --version)" || fail "the installed norvel-run does not run"

page=$prefix/$mandir/man1/norvel-run.1
[ -f "$page" ] || fail "the manual page is not installed as $mandir/man1/norvel-run.1"
rendered=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>"$prefix/warnings") ||
    fail "man could not render the page: $(cat "$prefix/warnings")"
[ ! -s "$prefix/warnings" ] || fail "the manual page has warnings:
$(cat "$prefix/warnings")"
grep -q 'EXIT STATUS' <<<"$rendered" || fail "the rendered page has no EXIT STATUS section"
echo "norvel-run and its manual page are installed and the page renders cleanly"
