// SPDX-License-Identifier: MIT
// Conditional requests: whether If-None-Match names the program's entity
// tag.  The header is parsed as RFC 9110 gives it, "*" or a list of entity
// tags; a header that does not parse counts as no header, so that a
// malformed one never turns an answer into a 304.
#include <stdlib.h>
#include <string.h>

#include "export.h"

namespace norvel {
namespace {

// A byte that may stand between an entity tag's quotes: printable ASCII
// but '"', or any byte from 0x80 up.
bool is_etag_char(unsigned char c)
{
    return c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The entity tag at TEXT: stores where its quoted part begins and its
// length (quotes included) and returns the byte after it, or null when
// no entity tag starts at TEXT.
const char *read_etag(const char *text, const char **opaque, size_t *length)
{
    if (text[0] == 'W' && text[1] == '/')
        text += 2;
    if (*text != '"')
        return nullptr;
    const char *end = text + 1;
    while (is_etag_char(static_cast<unsigned char>(*end)))
        end++;
    if (*end != '"')
        return nullptr;
    *opaque = text;
    *length = static_cast<size_t>(end + 1 - text);
    return end + 1;
}

const char *skip_blanks(const char *text)
{
    while (is_blank(*text))
        text++;
    return text;
}

// Whether LIST, a comma-separated list of entity tags, parses and holds
// one whose quoted part equals the LENGTH bytes at OPAQUE.
bool list_names(const char *list, const char *opaque, size_t length)
{
    bool found = false;
    const char *at = skip_blanks(list);
    while (*at != '\0') {
        if (*at == ',') {
            at = skip_blanks(at + 1);
            continue;
        }
        const char *tag;
        size_t tag_length;
        at = read_etag(at, &tag, &tag_length);
        if (at == nullptr)
            return false;
        found |= tag_length == length && memcmp(tag, opaque, length) == 0;
        at = skip_blanks(at);
        if (*at != ',' && *at != '\0')
            return false;
    }
    return found;
}

} // namespace
} // namespace norvel

using namespace norvel;

extern "C" int CGI_etag_matches(const char *etag)
{
    const char *opaque;
    size_t length;
    if (etag == nullptr)
        return 0;
    const char *end = read_etag(etag, &opaque, &length);
    if (end == nullptr || *end != '\0')
        return 0;
    const char *header = getenv("HTTP_IF_NONE_MATCH");
    if (header == nullptr)
        return 0;
    const char *start = skip_blanks(header);
    if (*start == '*' && *skip_blanks(start + 1) == '\0')
        return 1;
    return list_names(start, opaque, length) ? 1 : 0;
}
