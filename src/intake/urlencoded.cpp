// SPDX-License-Identifier: MIT
// Form-encoded text split and decoded in place.
//
// Decoding only shortens a name or a value, so each is decoded onto itself
// and ended with a NUL that lies at or before the byte that ended it (the
// "=", "&" or LF), which has been read by then.
#include "intake/urlencoded.h"

#include <string.h>

#include "intake/decode.h"

namespace norvel {

size_t count_pairs(const char *text, size_t length)
{
    if (length == 0)
        return 0;
    size_t count = 1;
    const char *end = text + length;
    for (const char *at = text;
         (at = static_cast<const char *>(memchr(at, '&', static_cast<size_t>(end - at)))) !=
         nullptr;
         at++)
        count++;
    return count;
}

bool split_in_place(char *text, size_t length, CGI_namval *records, size_t count, size_t first,
                    position_list *nul_values)
{
    char *at = text;
    char *end = text + length;
    for (size_t i = 0; i < count; i++) {
        CGI_namval &record = records[i];
        record.name = nullptr;
        record.value = nullptr;
        if (at > end)
            continue;

        // A name ends at "=", "&" or the end, and a LF is part of it.
        // The text holds no NUL before its end, so each scan stops there at the
        // latest.
        size_t name_length = strcspn(at, "=&");
        char stop = at[name_length];
        decode_text(at, at, name_length);
        record.name = at;
        at += name_length + 1;
        if (stop != '=')
            continue;

        // A value ends at "&", LF or the end; further "=" belong to it.
        size_t value_length = strcspn(at, "&\n");
        size_t decoded = decode_text(at, at, value_length);
        // Only an escape makes a NUL, and every escape shortens the text.
        if (decoded < value_length && memchr(at, '\0', decoded) != nullptr &&
            !nul_values->add(first + i))
            return false;
        record.value = at;
        at += value_length + 1;
    }
    return true;
}

} // namespace norvel
