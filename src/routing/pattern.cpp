// SPDX-License-Identifier: MIT
// Patterns are read in place, one segment at a time, beside the path: a
// route table is checked on every request, and most of its patterns part
// from the path at their first bytes.
#include "routing/pattern.h"


namespace norvel {
namespace routing {
namespace {

enum class kind { literal, name, rest, invalid };

// One segment of a pattern: what it is, its text (a literal's bytes or a
// name without its braces and dots), and where the next one starts (past
// the "/"), or null when it is the last.
struct segment {
    kind what;
    const char *text;
    size_t length;
    const char *next;
};

segment invalid_segment()
{
    return {kind::invalid, nullptr, 0, nullptr};
}

// The segment that ends at END ("/" or the NUL).
segment ended_segment(kind what, const char *text, size_t length, const char *end)
{
    return {what, text, length, *end == '/' ? end + 1 : nullptr};
}

segment read_name(const char *at)
{
    const char *name = at + 1;
    const char *close = name;
    while (*close != '}') {
        if (*close == '\0' || *close == '/' || *close == '{')
            return invalid_segment();
        close++;
    }
    size_t length = static_cast<size_t>(close - name);
    const char *end = close + 1;
    if (*end != '/' && *end != '\0')
        return invalid_segment();
    if (length >= 3 && close[-3] == '.' && close[-2] == '.' && close[-1] == '.') {
        // The rest of the path: only as the last segment.
        if (length == 3 || *end != '\0')
            return invalid_segment();
        return {kind::rest, name, length - 3, nullptr};
    }
    if (length == 0)
        return invalid_segment();
    return ended_segment(kind::name, name, length, end);
}

// The segment of the pattern that starts at AT, just after a "/".
segment read_segment(const char *at)
{
    if (*at == '{')
        return read_name(at);
    const char *end = at;
    while (*end != '/' && *end != '\0') {
        if (*end == '{' || *end == '}')
            return invalid_segment();
        end++;
    }
    return ended_segment(kind::literal, at, static_cast<size_t>(end - at), end);
}

// The length of the path's segment at AT.
size_t path_segment_length(const char *at)
{
    const char *end = at;
    while (*end != '/' && *end != '\0')
        end++;
    return static_cast<size_t>(end - at);
}

// The library's own loops, not the C library's: every C library function
// it calls costs a process a symbol look-up on its first call.
size_t text_length(const char *text)
{
    const char *end = text;
    while (*end != '\0')
        end++;
    return static_cast<size_t>(end - text);
}

bool same_bytes(const char *a, const char *b, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

int rank(kind what)
{
    return what == kind::literal ? 2 : what == kind::name ? 1 : 0;
}

// Walks PATTERN and PATH together; calls VISIT(segment, text, length) for
// each name of the pattern with the path's text it takes, and stops when
// VISIT returns false (no).  No as soon as they part; fault when the
// pattern does not parse as far as it was read.
template <class Visit> matched walk(const char *pattern, const char *path, Visit visit)
{
    if (pattern == nullptr || *pattern != '/')
        return matched::fault;
    if (*path != '/')
        return matched::no;
    const char *p = pattern + 1;
    const char *q = path + 1;
    for (;;) {
        // A literal is compared as it is read: most part at once.
        if (*p != '{') {
            for (;; p++, q++) {
                char c = *p;
                if (c == '/' || c == '\0')
                    break;
                if (c == '{' || c == '}')
                    return matched::fault;
                if (c != *q)
                    return matched::no;
            }
            if (*q != '/' && *q != '\0')
                return matched::no;
            if (*p == '\0')
                return *q == '\0' ? matched::yes : matched::no;
            if (*q != '/')
                return matched::no;
            p++;
            q++;
            continue;
        }
        segment s = read_name(p);
        if (s.what == kind::invalid)
            return matched::fault;
        if (s.what == kind::rest)
            return visit(s, q, text_length(q)) ? matched::yes : matched::no;
        size_t length = path_segment_length(q);
        if (length == 0)
            return matched::no;
        if (!visit(s, q, length))
            return matched::no;
        q += length;
        if (s.next == nullptr)
            return *q == '\0' ? matched::yes : matched::no;
        if (*q != '/')
            return matched::no;
        p = s.next;
        q++;
    }
}

} // namespace

bool pattern_parses(const char *pattern)
{
    if (pattern == nullptr || *pattern != '/')
        return false;
    const char *at = pattern + 1;
    for (;;) {
        segment s = read_segment(at);
        if (s.what == kind::invalid)
            return false;
        if (s.next == nullptr)
            return true;
        at = s.next;
    }
}

matched match_pattern(const char *pattern, const char *path)
{
    return walk(pattern, path, [](const segment &, const char *, size_t) { return true; });
}

int compare_specificity(const char *a, const char *b)
{
    const char *at_a = a + 1;
    const char *at_b = b + 1;
    for (;;) {
        segment sa = read_segment(at_a);
        segment sb = read_segment(at_b);
        int difference = rank(sa.what) - rank(sb.what);
        if (difference != 0)
            return difference;
        if (sa.next == nullptr || sb.next == nullptr)
            return 0;
        at_a = sa.next;
        at_b = sb.next;
    }
}

const char *captured_text(const char *pattern, const char *path, const char *name,
                          size_t *length)
{
    size_t name_length = text_length(name);
    const char *found = nullptr;
    walk(pattern, path, [&](const segment &s, const char *text, size_t text_length) {
        if (s.length != name_length || !same_bytes(s.text, name, name_length))
            return true;
        found = text;
        *length = text_length;
        return false;
    });
    return found;
}

} // namespace routing
} // namespace norvel
