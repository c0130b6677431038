#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the library from the source tree into a temporary prefix and
# builds programs against the installed copy the ways a user would: with
# `pkg-config --cflags --libs norvel` and with a CMake project that calls
# find_package(norvel), from C and from C++.  Every program answers a
# sample GET request.  Then the prefix is moved elsewhere and everything is
# built and run again, since norvel.pc and the CMake package find their
# files relative to themselves.
#
# usage: check_install.sh SOURCE-DIR CMAKE C-COMPILER C++-COMPILER VERSION
set -euo pipefail

source_dir=$1
cmake=$2
c_compiler=$3
cxx_compiler=$4
version=$5
here="$source_dir/tests/system/install"

# The programs built against the installed copy, one a line: the source
# file (relative to the source tree), its language (c or cxx), a query, and
# a line that the program's output must contain for that query.  Add a line
# for every example that users should be able to build from an installed
# copy (a C++ example with its own header among them).
consumers="
examples/hello.c                c    user=Ann%20%26%20%3CBob%3E&x  <p>Hello, Ann &amp; &lt;Bob&gt;!</p>
examples/greet.cpp              cxx  user=Ann%20%26%20Bob&x  <li>user = Ann &amp; Bob</li>
tests/system/install/hello.cpp  cxx  user=Ann%20%26%20Bob&lang=C%2B%2B&x  3 parameters: user=Ann+%26+Bob&lang=C%2b%2b&x
"

for tool in pkg-config readelf man; do
    if ! command -v "$tool" >/dev/null; then
        case $tool in
            pkg-config) package=pkgconf ;;
            readelf) package=binutils ;;
            man) package=man-db ;;
        esac
        echo "FAIL: $tool is missing; on Debian: apt-get install $package" >&2
        exit 1
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)
failed=0

fail() {
    echo "FAIL: $*"
    failed=1
}

# Runs a command with its output in LOG; shows the log if it fails.
logged() {
    local log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        echo "FAIL: $*"
        cat "$log"
        return 1
    fi
}

# Runs PROGRAM as a web server would on a GET request for QUERY, with
# nothing else in its environment but EXTRA (such as LD_LIBRARY_PATH), and
# checks that its output starts a response and contains EXPECTED.
check_response() {
    local label=$1 program=$2 query=$3 expected=$4
    shift 4
    local output
    if ! output=$(env -i "$@" REQUEST_METHOD=GET QUERY_STRING="$query" "$program" 2>&1); then
        fail "$label: the program failed: $output"
        return
    fi
    case $output in
        Content-type:*) ;;
        *) fail "$label: the output does not start with a Content-type header: $output"; return ;;
    esac
    grep -qF -- "$expected" <<<"$output" ||
        fail "$label: the output lacks '$expected':"$'\n'"$output"
}

# The same under the installed norvel-run, which starts the program in an
# environment of the request alone, as a web server does.
check_under_norvel_run() {
    local label=$1 prefix=$2 program=$3 query=$4 expected=$5 output
    if ! output=$("$prefix/bin/norvel-run" "$program" "GET /program?$query" 2>&1); then
        fail "$label: norvel-run rejects the program's answer: $output"
        return
    fi
    grep -qF -- "$expected" <<<"$output" ||
        fail "$label: under norvel-run the output lacks '$expected':"$'\n'"$output"
}

# What `cmake --install` must have put under PREFIX.
check_installed_files() {
    local prefix=$1 libdir=$2
    local header
    for header in "$source_dir"/include/*; do
        cmp -s "$header" "$prefix/include/${header##*/}" ||
            fail "include/${header##*/} is not installed as it is in the source tree"
    done

    local library="$libdir/libnorvel.so.$version"
    { [ -f "$library" ] && [ ! -L "$library" ]; } || fail "$library is not a regular file"
    for link in libnorvel.so.1 libnorvel.so; do
        { [ -L "$libdir/$link" ] &&
          [ "$(readlink -f "$libdir/$link")" = "$(readlink -f "$library")" ]; } ||
            fail "$libdir/$link is not a link to libnorvel.so.$version"
    done
    local dynamic
    dynamic=$(readelf -d "$library")
    grep -q '(SONAME).*\[libnorvel\.so\.1\]' <<<"$dynamic" ||
        fail "the installed library's SONAME is not libnorvel.so.1"
    if grep -qE '\((RPATH|RUNPATH)\)' <<<"$dynamic"; then
        fail "the installed library keeps a run-time search path of the build tree"
    fi
    [ -f "$libdir/libnorvel.a" ] || fail "libnorvel.a is not installed"

    for file in pkgconfig/norvel.pc cmake/norvel/norvel-config.cmake \
                cmake/norvel/norvel-config-version.cmake; do
        [ -f "$libdir/$file" ] || fail "$libdir/$file is not installed"
    done

    local page
    page=$(MANPATH="$prefix/share/man" man -w norvel 2>&1) || true
    [ "$page" = "$prefix/share/man/man3/norvel.3" ] ||
        fail "man norvel does not find the installed page: $page"
    page=$(MANPATH="$prefix/share/man" man -w CGI_get_value 2>&1) || true
    [ "$page" = "$prefix/share/man/man3/norvel.3" ] ||
        fail "man CGI_get_value does not lead to norvel(3): $page"
    page=$(MANPATH="$prefix/share/man" man -w norvel.hpp 2>&1) || true
    [ "$page" = "$prefix/share/man/man3/norvel.hpp.3" ] ||
        fail "man norvel.hpp does not find the C++ interface's page: $page"
}

# Builds every consumer against PREFIX with pkg-config and with CMake, into
# directories under OUT, and runs what it built.
build_and_run_consumers() {
    local prefix=$1 libdir=$2 out=$3
    mkdir -p "$out"

    local flags
    flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs norvel)
    case $flags in
        *"-I$prefix/"*"-L$prefix/"*) ;;
        *) fail "pkg-config gives flags outside $prefix: $flags" ;;
    esac
    local modversion
    modversion=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --modversion norvel)
    [ "$modversion" = "$version" ] || fail "pkg-config reports version $modversion, not $version"

    local source language query expected
    while read -r source language query expected; do
        [ -n "$source" ] || continue
        local name compiler cmake_language
        name=$(basename "$source")
        name=${name%.*}_$language
        case $language in
            c) compiler=$c_compiler cmake_language=C ;;
            cxx) compiler=$cxx_compiler cmake_language=CXX ;;
            *) fail "unknown language '$language' for $source"; continue ;;
        esac

        # pkg-config gives no run-time path, and a web server or norvel-run
        # clears the environment, LD_LIBRARY_PATH included: a prefix that
        # ldconfig does not know needs -Wl,-rpath.
        # shellcheck disable=SC2086 # the flags are meant to be split
        if logged "$out/$name.pkg-config.log" "$compiler" -Wall -Wextra -Wpedantic -Werror \
                "$source_dir/$source" $flags -Wl,-rpath,"$libdir" -o "$out/$name.pkg-config"; then
            check_response "$name, built with pkg-config" "$out/$name.pkg-config" \
                "$query" "$expected"
            check_under_norvel_run "$name, built with pkg-config" "$prefix" \
                "$out/$name.pkg-config" "$query" "$expected"
        else
            failed=1
        fi

        # CMake links the shared library with a run-time path into the
        # prefix, and the archive into the program itself.
        local build="$out/$name.cmake"
        if logged "$build.log" "$cmake" -S "$here/consumer" -B "$build" \
                -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$c_compiler" \
                -DCMAKE_CXX_COMPILER="$cxx_compiler" \
                -DCONSUMER_SOURCE="$source_dir/$source" -DCONSUMER_LANGUAGE="$cmake_language" &&
           logged "$build.log" "$cmake" --build "$build" -j"$jobs"; then
            grep -qxF "norvel_DIR:PATH=$libdir/cmake/norvel" "$build/CMakeCache.txt" ||
                fail "$name: find_package(norvel) did not find the package in $prefix"
            check_response "$name, built with CMake" "$build/shared_program" "$query" "$expected"
            check_response "$name, built with CMake and the archive" "$build/static_program" \
                "$query" "$expected"
            if grep -q 'NEEDED.*libnorvel' <<<"$(readelf -d "$build/static_program")"; then
                fail "$name: the program linked with norvel::norvel_static needs libnorvel.so"
            fi
        else
            failed=1
        fi
    done <<< "$consumers"
}

# Configure without a prefix and give it at installation, as the README does.
logged "$work/library.log" "$cmake" -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
    -DNORVEL_WERROR=ON -DNORVEL_BUILD_TESTS=OFF -DNORVEL_BUILD_EXAMPLES=OFF \
    -DCMAKE_C_COMPILER="$c_compiler" -DCMAKE_CXX_COMPILER="$cxx_compiler"
logged "$work/library.log" "$cmake" --build "$work/build" -j"$jobs"
logged "$work/library.log" "$cmake" --install "$work/build" --prefix "$work/prefix"

pc=$(find "$work/prefix" -name norvel.pc)
[ -n "$pc" ] || { echo "FAIL: norvel.pc is not installed"; exit 1; }
libdir=$(dirname "$(dirname "$pc")")
libdir_name=${libdir#"$work/prefix/"}

check_installed_files "$work/prefix" "$libdir"
build_and_run_consumers "$work/prefix" "$libdir" "$work/in-place"

# The same prefix, moved: the old path no longer exists, so any absolute
# path left in the installed files would break these builds.
mkdir -p "$work/elsewhere/deeper"
mv "$work/prefix" "$work/elsewhere/deeper/prefix"
moved="$work/elsewhere/deeper/prefix"
build_and_run_consumers "$moved" "$moved/$libdir_name" "$work/moved"

[ "$failed" -eq 0 ] && echo "installed package builds and runs C and C++ programs"
exit "$failed"
