// SPDX-License-Identifier: MIT
// Conditional requests: whether If-None-Match names the program's entity
// tag.  The header is parsed as RFC 9110 gives it, "*" or a list of entity
// tags; a header that does not parse counts as no header, so that a
// malformed one never turns an answer into a 304.
#include <stdlib.h>

#include "export.h"
#include "intake/etag_list.h"

using namespace norvel;

extern "C" int CGI_etag_matches(const char *etag)
{
    entity_tag tag;
    if (etag == nullptr || !is_whole_etag(etag, &tag))
        return 0;
    const char *header = getenv("HTTP_IF_NONE_MATCH");
    if (header == nullptr)
        return 0;
    etag_list found = match_etag_list(header, &tag, etag_comparison::weak);
    return found == etag_list::any || found == etag_list::matched ? 1 : 0;
}
