#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual page renders through man(1) and groff with every groff
# warning enabled, and none is given.
#
# usage: check_rendering.sh PAGE
set -euo pipefail
page=$1

if ! command -v man >/dev/null || ! command -v groff >/dev/null; then
    echo "FAIL: man and groff are needed; on Debian: apt-get install man-db groff-base" >&2
    exit 1
fi

warnings=$(MANWIDTH=80 LC_ALL=C man --warnings=w -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "FAIL: rendering $page gives warnings:"
    printf '%s\n' "$warnings"
    exit 1
fi
echo "manual page renders without warnings"
