#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks what the shared object shows the dynamic linker: exactly the
# public symbols, its SONAME and link, libc as its only dependency, and no
# code that runs when it is loaded or unloaded.
#
# usage: check_library.sh LIBRARY EXPECTED-SYMBOLS
set -u
library=$1
expected=$2
failed=0

fail() {
    echo "FAIL: $*"
    failed=1
}

exported=$(nm -D --defined-only "$library" | awk '{print $NF}' | LC_ALL=C sort)
wanted=$(LC_ALL=C sort "$expected")
if [ "$exported" != "$wanted" ]; then
    fail "exported symbols differ from $expected:"
    printf '%s\n' "$exported" > exported.actual
    printf '%s\n' "$wanted" | diff -u - exported.actual
fi

dynamic=$(readelf -d "$library")
soname=$(printf '%s\n' "$dynamic" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libnorvel.so.1" ] || fail "SONAME is '$soname', not libnorvel.so.1"

needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ "$needed" = "libc.so.6" ] || fail "NEEDED entries are '$needed', not libc.so.6 alone"

for tag in INIT FINI INIT_ARRAY FINI_ARRAY PREINIT_ARRAY TEXTREL; do
    if printf '%s\n' "$dynamic" | grep -q "($tag)"; then
        fail "the dynamic section has a $tag entry"
    fi
done

# The C library's symbol versions: each one the object needs is checked
# by the dynamic loader when a program starts, and a newer one raises the
# oldest C library the object runs on.  Newer functions (fstat, getrandom)
# are reached through syscall() instead.
newest_allowed=GLIBC_2.14
newest=$(objdump -T "$library" | sed -n 's/.*(\(GLIBC_[0-9.]*\)).*/\1/p' |
    LC_ALL=C sort -u -V | tail -n 1)
if [ -n "$newest" ] &&
    [ "$(printf '%s\n%s\n' "$newest" "$newest_allowed" | sort -V | tail -n 1)" != "$newest_allowed" ]; then
    fail "the object needs $newest of the C library (newest allowed: $newest_allowed):"
    objdump -T "$library" | grep -F "($newest)"
fi

# The development link and the SONAME link both lead to the library.
directory=$(dirname "$library")
for link in libnorvel.so libnorvel.so.1; do
    [ -e "$directory/$link" ] || fail "$directory/$link is missing"
done

[ "$failed" -eq 0 ] && echo "library interface as expected"
exit "$failed"
