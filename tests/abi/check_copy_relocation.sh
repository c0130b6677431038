#!/bin/sh
# SPDX-License-Identifier: MIT
# A program built without position independence reaches cgidata through a
# copy relocation: the table pointer then lives in the program, and the
# library must write it there.  Make sure the program under test really has
# one, so that the test run beside this check exercises that case.
set -u
if readelf -rW "$1" | grep -E 'R_X86_64_COPY|R_386_COPY|R_AARCH64_COPY' | grep -q cgidata; then
    echo "cgidata is copy-relocated into $1"
    exit 0
fi
echo "FAIL: $1 has no copy relocation for cgidata"
exit 1
