// SPDX-License-Identifier: MIT
// Route patterns: "/", or "/" and segments separated by "/", each a
// literal text, "{NAME}" (one whole, non-empty segment of the path) or, as
// the last segment only, "{NAME...}" (the rest of the path, possibly
// empty).  Every function here reads the pattern and the path once, from
// the left, and allocates nothing.
#ifndef NORVEL_ROUTING_PATTERN_H
#define NORVEL_ROUTING_PATTERN_H

#include <stddef.h>

namespace norvel {
namespace routing {

// Whether PATTERN parses (it may be null: it does not).
bool pattern_parses(const char *pattern);

enum class matched { yes, no, fault };

// Whether PATTERN matches PATH: yes, no, or fault when reading the pattern
// as far as the path takes it found that it does not parse.  A pattern
// that does not parse never matches: its whole text is read before a yes.
matched match_pattern(const char *pattern, const char *path);

// The bytes that may start a pattern's first literal segment: all but
// NUL, "/", "{" and "}".
struct literal_bytes {
    bool is[256];
    constexpr literal_bytes() : is{}
    {
        for (int c = 1; c < 256; c++)
            is[c] = c != '/' && c != '{' && c != '}';
    }
};
inline constexpr literal_bytes literal_start{};

// Whether PATTERN cannot match PATH by its first segment's first byte
// alone: a quick test, inline, for the many routes of a table that part
// from the path at once.  False when it cannot tell.
inline bool parts_at_once(const char *pattern, const char *path)
{
    if (pattern == nullptr || pattern[0] != '/')
        return false;
    unsigned char first = static_cast<unsigned char>(pattern[1]);
    return first != static_cast<unsigned char>(path[1]) && literal_start.is[first];
}

// Which of two patterns that both match a path is the more specific:
// compared segment by segment from the left, a literal beats {NAME}, which
// beats {NAME...}.  Positive when A is, negative when B is, 0 for equals.
int compare_specificity(const char *a, const char *b);

// The text that the segment {NAME} or {NAME...} of PATTERN, which matches
// PATH, takes from it: its start in PATH, with its length in *LENGTH; null
// when PATTERN has no segment of that name (the first one counts).
const char *captured_text(const char *pattern, const char *path, const char *name,
                          size_t *length);

} // namespace routing
} // namespace norvel

#endif
