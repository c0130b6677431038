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

// Whether PATTERN parses and matches PATH.  A pattern that does not parse
// never matches, even where the path would have left its fault unread.
bool pattern_matches(const char *pattern, const char *path);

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
