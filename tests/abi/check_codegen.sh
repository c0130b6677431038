#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares the optimised x86-64 code of a look-up and of a loop over the
# parameters written with norvel.hpp against the same work written with
# norvel.h.  The check: each C++ function calls exactly the functions that
# its C counterpart calls (so nothing of the wrapper is left out of line
# and no exception machinery is reached).  The instruction counts are
# printed for the reader, not compared: they vary with the compiler.
#
# usage: check_codegen.sh C-COMPILER C++-COMPILER INCLUDE-DIR SOURCE-DIR
set -euo pipefail

cc=$1
cxx=$2
include=$3
sources=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

flags=(-O2 -S -fno-asynchronous-unwind-tables -I"$include")
"$cc" -std=c11 "${flags[@]}" "$sources/codegen_lookup.c" -o "$work/c.s"
"$cxx" -std=c++17 "${flags[@]}" "$sources/codegen_lookup.cpp" -o "$work/cxx.s"
"$cxx" -std=c++17 "${flags[@]}" -fno-exceptions -fno-rtti "$sources/codegen_lookup.cpp" \
    -o "$work/cxx-noexcept.s"

# The instructions of function NAME in the assembly file FILE, one a line.
instructions() {
    awk -v name="$2" '
        $1 == name ":" { inside = 1; next }
        inside && $1 == ".size" && $2 == name "," { exit }
        inside && /^\t/ && $1 !~ /^\./ { sub(/^\t/, ""); print }
    ' "$1"
}

# The functions that those instructions call or jump to, sorted.
callees() {
    instructions "$1" "$2" |
        awk '$1 ~ /^(call|jmp)/ && $2 !~ /^\.L/ {
                 sub(/^\*/, "", $2); sub(/@.*$/, "", $2); print $2 }' |
        LC_ALL=C sort -u | paste -sd' ' -
}

failed=0
printf '%-22s %-8s %s\n' "function" "instr." "calls"
for pair in lookup loop; do
    c_calls=$(callees "$work/c.s" "${pair}_c")
    printf '%-22s %-8s %s\n' "${pair}_c" "$(instructions "$work/c.s" "${pair}_c" | wc -l)" \
        "$c_calls"
    for variant in cxx cxx-noexcept; do
        calls=$(callees "$work/$variant.s" "${pair}_cxx")
        printf '%-22s %-8s %s\n' "${pair}_$variant" \
            "$(instructions "$work/$variant.s" "${pair}_cxx" | wc -l)" "$calls"
        if [ -z "$c_calls" ] || [ "$calls" != "$c_calls" ]; then
            echo "FAIL: ${pair}_$variant calls '$calls', its C counterpart '$c_calls'"
            failed=1
        fi
    done
done
exit "$failed"
