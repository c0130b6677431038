// The splitter: cuts a form-encoded string into pairs and stores a decoded
// copy of each name and value in the caller's table.
//
// Each name and value is decoded straight from the string into a block of
// its own, sized for the undecoded text, so no work buffer the size of the
// input is needed.
#include <stdlib.h>
#include <string.h>

#include "export.h"
#include "intake/decode.h"

namespace norvel {
namespace {

// A new block holding the LENGTH bytes at TEXT, decoded; NULL when it cannot
// be allocated.
char *decoded_copy(const char *text, size_t length)
{
    char *copy = static_cast<char *>(malloc(length + 1));
    if (copy != nullptr)
        decode_text(copy, text, length);
    return copy;
}

// Releases the names and values of the first COUNT records and leaves them
// null.
void clear_records(CGI_namval *table, int count)
{
    for (int i = 0; i < count; i++) {
        free(table[i].name);
        free(table[i].value);
        table[i].name = nullptr;
        table[i].value = nullptr;
    }
}

} // namespace
} // namespace norvel

using norvel::clear_records;
using norvel::decoded_copy;

extern "C" int CGI_split_namval(const char *string, CGI_namval *table, int count)
{
    if (string[0] == '\0')
        return CGI_ERR_EMPTY;

    const char *at = string;
    bool ended = false; // the NUL has been consumed
    for (int i = 0; i < count; i++) {
        CGI_namval &record = table[i];
        record.name = nullptr;
        record.value = nullptr;
        if (ended)
            continue;

        // A name ends at "=", "&" or the NUL, and a LF is part of it.
        size_t name_length = strcspn(at, "=&");
        char stop = at[name_length];
        record.name = decoded_copy(at, name_length);
        if (record.name == nullptr) {
            clear_records(table, i + 1);
            return CGI_ERR_NO_MEMORY;
        }
        at += name_length;
        if (stop == '\0') {
            ended = true;
            continue;
        }
        at++;
        if (stop == '&')
            continue;

        // A value ends at "&", LF or the NUL; further "=" belong to it.
        size_t value_length = strcspn(at, "&\n");
        stop = at[value_length];
        record.value = decoded_copy(at, value_length);
        if (record.value == nullptr) {
            clear_records(table, i + 1);
            return CGI_ERR_NO_MEMORY;
        }
        at += value_length;
        if (stop == '\0')
            ended = true;
        else
            at++;
    }
    return CGI_SUCCESS;
}
