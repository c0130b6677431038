/* SPDX-License-Identifier: MIT */
// Small string routines that the intake runs with loops of its own rather
// than through the C library.  The texts they see on a typical request are
// short, and every C library function that the shared library calls is one
// more symbol to look up, on its first call, in every process that uses it.
#ifndef NORVEL_INTAKE_TEXT_H
#define NORVEL_INTAKE_TEXT_H

#include <stddef.h>

namespace norvel {

// Whether C is a blank: a space or a tab.
inline bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Whether the NUL-terminated texts A and B hold the same bytes.
inline bool same_text(const char *a, const char *b)
{
    while (*a != '\0' && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

// Marks a function whose loops must stay loops: the compilers otherwise
// turn a byte-copying loop back into a call of memcpy().
#if defined(__clang__)
#define NORVEL_OWN_LOOPS __attribute__((no_builtin("memcpy", "memset")))
#elif defined(__GNUC__)
#define NORVEL_OWN_LOOPS __attribute__((optimize("no-tree-loop-distribute-patterns")))
#else
#define NORVEL_OWN_LOOPS
#endif

// Copies the LENGTH bytes at SOURCE to TARGET, which do not overlap, and
// puts a NUL after them.
void copy_bytes(char *target, const char *source, size_t length);

} // namespace norvel

#endif
