#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual page documents the whole interface and matches the header:
#   - every exported name is in the NAME section, the SYNOPSIS and the
#     DESCRIPTION, so that a new function cannot go undocumented;
#   - the SYNOPSIS declares exactly what the header declares, prototype for
#     prototype;
#   - every status code appears with the header's value, in the SYNOPSIS
#     and under RETURN VALUE;
#   - the page is marked with the project's version.
#
# usage: check_coverage.sh PAGE HEADER EXPORTED-SYMBOLS VERSION
set -euo pipefail
page=$1
header=$2
symbols=$3
version=$4

if ! command -v man >/dev/null || ! command -v groff >/dev/null; then
    echo "FAIL: man and groff are needed; on Debian: apt-get install man-db groff-base" >&2
    exit 1
fi

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# Wide enough that no line of the page wraps, in plain ASCII.
text=$(MANWIDTH=250 LC_ALL=C man -l "$page")

# The text of one section: the lines after its unindented heading, up to
# the next heading.
section() {
    printf '%s\n' "$text" | awk -v name="$1" '
        /^[A-Z]/ { inside = ($0 == name); next }
        inside'
}
name_section=$(section NAME)
synopsis=$(section SYNOPSIS)
description=$(section DESCRIPTION)
return_value=$(section "RETURN VALUE")

# Here-strings, not pipes: grep -q stops reading at its first match, and
# under pipefail the writer's SIGPIPE would turn a found word into a failure
# once the text outgrows a pipe's buffer.
has_word() {
    grep -qw -- "$2" <<<"$1"
}

while read -r symbol; do
    [ -n "$symbol" ] || continue
    has_word "$name_section" "$symbol" || fail "$symbol is missing from the NAME section"
    has_word "$synopsis" "$symbol" || fail "$symbol is missing from the SYNOPSIS"
    has_word "$description" "$symbol" || fail "$symbol is not described under DESCRIPTION"
done < "$symbols"

# Declarations of functions and of cgidata, one per line, without the
# attributes that the header adds for the compiler; a return type may be
# one of the header's own (CGI_template *).
header_declarations=$(grep -E '^[A-Za-z].*(CGI_[A-Za-z_]+\(|cgidata;)' "$header" |
    sed -E 's/ __attribute__\(\(.*\)\);$/;/' | LC_ALL=C sort -u)
page_declarations=$(printf '%s\n' "$synopsis" | grep -E '(CGI_[A-Za-z_]+\(|cgidata;)' |
    sed -E 's/^ +//' | LC_ALL=C sort -u)
if [ "$header_declarations" != "$page_declarations" ]; then
    fail "the SYNOPSIS and $header declare different things (< header, > page):"
    diff <(printf '%s\n' "$header_declarations") <(printf '%s\n' "$page_declarations") || true
fi

codes=$(sed -nE 's/^ *(CGI_[A-Z_]+) = ([0-9]+),?$/\1 \2/p' "$header")
[ -n "$codes" ] || fail "no status codes found in $header"
while read -r code value; do
    grep -qE "^ *$code = $value,?\$" <<<"$synopsis" ||
        fail "the SYNOPSIS does not give $code = $value"
    grep -qE "^ *$code \($value\)\$" <<<"$return_value" ||
        fail "RETURN VALUE does not describe $code ($value)"
done <<< "$codes"

footer=$(printf '%s\n' "$text" | tail -n 1)
case "$footer" in
    "libnorvel $version "*) ;;
    *) fail "the page is not marked 'libnorvel $version': $footer" ;;
esac

[ "$failed" -eq 0 ] && echo "manual page documents the whole interface"
exit "$failed"
