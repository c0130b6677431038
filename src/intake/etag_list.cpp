// SPDX-License-Identifier: MIT
// Entity tags and their lists.  A list that does not parse is reported as
// such, so that each caller can count it as no header: a malformed header
// never turns an answer into a 304 or a 412.
#include "intake/etag_list.h"

#include <string.h>

namespace norvel {
namespace {

// A byte that may stand between an entity tag's quotes: printable ASCII
// but '"', or any byte from 0x80 up.
bool is_etag_char(unsigned char c)
{
    return c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80;
}

} // namespace

bool etags_equal(const entity_tag &a, const entity_tag &b, etag_comparison comparison)
{
    if (comparison == etag_comparison::strong && (a.weak || b.weak))
        return false;
    return a.length == b.length && memcmp(a.opaque, b.opaque, a.length) == 0;
}

const char *read_etag(const char *text, entity_tag *tag)
{
    bool weak = text[0] == 'W' && text[1] == '/';
    if (weak)
        text += 2;
    if (*text != '"')
        return nullptr;
    const char *end = text + 1;
    while (is_etag_char(static_cast<unsigned char>(*end)))
        end++;
    if (*end != '"')
        return nullptr;
    tag->opaque = text;
    tag->length = static_cast<size_t>(end + 1 - text);
    tag->weak = weak;
    return end + 1;
}

bool is_whole_etag(const char *text, entity_tag *tag)
{
    const char *end = read_etag(text, tag);
    return end != nullptr && *end == '\0';
}

etag_list match_etag_list(const char *header, const entity_tag *tag, etag_comparison comparison)
{
    const char *at = skip_blanks(header);
    if (*at == '*' && *skip_blanks(at + 1) == '\0')
        return etag_list::any;
    bool found = false;
    while (*at != '\0') {
        if (*at == ',') {
            at = skip_blanks(at + 1);
            continue;
        }
        entity_tag listed;
        at = read_etag(at, &listed);
        if (at == nullptr)
            return etag_list::unparsed;
        found |= tag != nullptr && etags_equal(listed, *tag, comparison);
        at = skip_blanks(at);
        if (*at != ',' && *at != '\0')
            return etag_list::unparsed;
    }
    return found ? etag_list::matched : etag_list::unmatched;
}

} // namespace norvel
