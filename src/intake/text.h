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

// The first byte of TEXT, a NUL-terminated string, that is not a blank.
inline const char *skip_blanks(const char *text)
{
    while (is_blank(*text))
        text++;
    return text;
}

// A run of bytes inside a larger text.
struct text_span {
    const char *at;
    size_t length;
};

// Whether A and B hold the same bytes, ASCII letters compared without regard
// to case; the locale plays no part.
inline bool same_ignoring_case(text_span a, text_span b)
{
    if (a.length != b.length)
        return false;
    for (size_t i = 0; i < a.length; i++) {
        unsigned char x = static_cast<unsigned char>(a.at[i]);
        unsigned char y = static_cast<unsigned char>(b.at[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The media type of CONTENT_TYPE: the text before its first ";" (or all of
// it), without the blanks around it.  *PARAMETERS gets the ";" or the end.
inline text_span media_type_of(const char *content_type, const char **parameters)
{
    const char *end = content_type;
    while (*end != '\0' && *end != ';')
        end++;
    *parameters = end;
    const char *type = content_type;
    while (type < end && is_blank(*type))
        type++;
    while (end > type && is_blank(end[-1]))
        end--;
    return {type, static_cast<size_t>(end - type)};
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
