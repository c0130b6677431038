#!/bin/sh
# SPDX-License-Identifier: MIT
# A plain page linked with libnorvel.a imports none of the functions that
# only spooling and the locale-aware conversions call: CGI_cleanup must not
# drag them in, or every page pays for their look-up when it starts.
#
# usage: check_plain_imports.sh PROGRAM
set -eu

imports=$(nm -D --undefined-only "$1" | awk '{ print $2 }' | sed 's/@.*//')
status=0
for name in open openat unlinkat mmap munmap syscall close write \
    newlocale uselocale freelocale strtod strtod_l; do
    if printf '%s\n' "$imports" | grep -qx "$name"; then
        echo "FAIL: the plain page imports $name"
        status=1
    fi
done
exit $status
