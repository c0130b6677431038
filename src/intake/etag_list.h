// SPDX-License-Identifier: MIT
// Entity tags and the lists of them that If-Match, If-None-Match and
// If-Range carry, as RFC 9110 gives them.
#ifndef NORVEL_INTAKE_ETAG_LIST_H
#define NORVEL_INTAKE_ETAG_LIST_H

#include <stddef.h>

#include "intake/text.h"

namespace norvel {

// One entity tag: its quoted part (quotes included) and whether it was
// marked W/.
struct entity_tag {
    const char *opaque;
    size_t length;
    bool weak;
};

// The entity tag at TEXT: fills TAG and returns the byte after it, or
// null when no entity tag starts at TEXT.
const char *read_etag(const char *text, entity_tag *tag);

// Whether TEXT is exactly one entity tag, and then the tag in TAG.
bool is_whole_etag(const char *text, entity_tag *tag);

// How a list's tags are compared with the program's: weak comparison
// ignores W/ on both sides; strong comparison needs both tags strong.
enum class etag_comparison { weak, strong };

bool etags_equal(const entity_tag &a, const entity_tag &b, etag_comparison comparison);

// What a header holding "*" or a comma-separated list of entity tags
// says of TAG: the list does not parse (and counts as no header), it is
// "*", or it holds TAG by COMPARISON, or it does not.  A null TAG (the
// program has no entity tag) matches nothing but "*".
enum class etag_list { unparsed, any, matched, unmatched };
etag_list match_etag_list(const char *header, const entity_tag *tag, etag_comparison comparison);

} // namespace norvel

#endif
