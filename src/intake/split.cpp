// The splitter: cuts a form-encoded string into pairs and stores a decoded
// copy of each name and value in a table.
//
// Each name and value is decoded straight from the string, so no work
// buffer the size of the input is needed.  For a caller's table each goes
// into a block of its own, sized for the undecoded text; for a load's table
// they go one after another into the load's string area.
#include "intake/split.h"

#include <stdlib.h>
#include <string.h>

#include "intake/decode.h"
#include "intake/store.h"
#include "intake/text.h"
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

// Sets every field of the first COUNT records to zero.
NORVEL_OWN_LOOPS void zero_records(CGI_namval *table, int count)
{
    for (int i = 0; i < count; i++)
        table[i] = CGI_namval{};
}

// The strings of CGI_split_namval(): a block of its own for each name and
// value, which the caller frees; the records' other fields stay the
// caller's.
struct separate_blocks {
    static void start(CGI_namval &record)
    {
        record.name = nullptr;
        record.value = nullptr;
    }
    static char *keep(const char *text, size_t length) { return decoded_copy(text, length); }
    static void release(CGI_namval *table, int count) { clear_records(table, count); }
    static void leave_empty(CGI_namval *, int) {}
};

// The strings of a load: its string area, which goes with the load's block.
// The records are the load's own and start all zero.
struct load_area {
    static void start(CGI_namval &record) { record = CGI_namval{}; }
    static char *keep(const char *text, size_t length) { return keep_decoded(text, length); }
    static void release(CGI_namval *, int) {}
    static void leave_empty(CGI_namval *table, int count) { zero_records(table, count); }
};

template <typename Strings>
int split_into(const char *string, size_t length, CGI_namval *table, int count)
{
    // An empty string leaves a caller's table as it was, and a load's
    // records null.
    if (length == 0) {
        Strings::leave_empty(table, count);
        return CGI_ERR_EMPTY;
    }

    const char *at = string;
    const char *end = string + length;
    bool ended = false; // the NUL has been consumed
    for (int i = 0; i < count; i++) {
        CGI_namval &record = table[i];
        Strings::start(record);
        if (ended)
            continue;

        // A name ends at "=", "&" or the NUL, and a LF is part of it.
        size_t name_length = find_either(at, static_cast<size_t>(end - at), '=', '&');
        char stop = at[name_length];
        record.name = Strings::keep(at, name_length);
        if (record.name == nullptr) {
            Strings::release(table, i + 1);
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
        record.value = Strings::keep(at, value_length);
        if (record.value == nullptr) {
            Strings::release(table, i + 1);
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

} // namespace

int split_pairs(const char *string, size_t length, CGI_namval *table, int count)
{
    return split_into<separate_blocks>(string, length, table, count);
}

int split_into_load(const char *string, size_t length, CGI_namval *table, int count)
{
    return split_into<load_area>(string, length, table, count);
}

} // namespace norvel

extern "C" int CGI_split_namval(const char *string, CGI_namval *table, int count)
{
    return norvel::split_pairs(string, strlen(string), table, count);
}
