// The splitter: cuts a form-encoded string into pairs and stores a decoded
// copy of each name and value in the caller's table.
//
// Each name and value is decoded straight from the string into a block of
// its own, sized for the undecoded text, so no work buffer the size of the
// input is needed.
#include "intake/split.h"

#include <stdlib.h>
#include <string.h>

#include "intake/decode.h"
#include "simd.h"

namespace norvel {
namespace {

// The position of the first FIRST or SECOND among the LENGTH bytes at TEXT,
// or LENGTH when there is none.  Reads nothing beyond them.
size_t find_either(const char *text, size_t length, char first, char second)
{
    size_t i = 0;
#if NORVEL_USE_SSE2
    const __m128i a = _mm_set1_epi8(first);
    const __m128i b = _mm_set1_epi8(second);
    for (; length - i >= 16; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(bytes, a), _mm_cmpeq_epi8(bytes, b));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0)
            return i + static_cast<size_t>(__builtin_ctz(mask));
    }
#endif
    for (; i < length; i++) {
        if (text[i] == first || text[i] == second)
            return i;
    }
    return length;
}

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

int split_pairs(const char *string, size_t length, CGI_namval *table, int count)
{
    if (length == 0)
        return CGI_ERR_EMPTY;

    const char *at = string;
    const char *end = string + length;
    bool ended = false; // the NUL has been consumed
    for (int i = 0; i < count; i++) {
        CGI_namval &record = table[i];
        record.name = nullptr;
        record.value = nullptr;
        if (ended)
            continue;

        // A name ends at "=", "&" or the NUL, and a LF is part of it.
        size_t name_length = find_either(at, static_cast<size_t>(end - at), '=', '&');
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
        size_t value_length = find_either(at, static_cast<size_t>(end - at), '&', '\n');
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

} // namespace norvel

extern "C" int CGI_split_namval(const char *string, CGI_namval *table, int count)
{
    return norvel::split_pairs(string, strlen(string), table, count);
}
