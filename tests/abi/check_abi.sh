#!/bin/sh
# SPDX-License-Identifier: MIT
# Compares a build of the library (with debugging information, which holds
# its types) with the binary interface of a release, as abidw described it:
# functions and variables may be added; any other change (one removed, a
# changed signature, a changed type in the public header) fails.
#
# usage: check_abi.sh RELEASE.abi LIBRARY PUBLIC-HEADER-DIR
set -u
release=$1
library=$2
headers=$3

command -v abidiff >/dev/null || {
    echo "FAIL: abidiff is missing; on Debian install it with: apt-get install abigail-tools"
    exit 1
}
if abidiff --no-added-syms --headers-dir2 "$headers" "$release" "$library"; then
    echo "binary interface compatible with $(basename "$release" .abi)"
else
    echo "FAIL: the binary interface differs from $(basename "$release" .abi) in more than additions"
    exit 1
fi
