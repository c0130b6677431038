// SPDX-License-Identifier: MIT
// The loader and the two public load operations.
#include "intake/loader.h"

#include <stdlib.h>
#include <string.h>

#include "intake/post_readers.h"
#include "intake/split.h"
#include "intake/store.h"
#include "intake/text.h"
#include "intake/urlencoded.h"
#include "simd.h"

namespace norvel {
namespace {

// The number of "&" bytes in TEXT, whose NUL lies within its first ROOM + 1
// bytes; the position of the NUL goes to *LENGTH.  One pass finds both.
size_t count_ampersands(const char *text, size_t room, size_t *length)
{
    size_t count = 0;
    size_t i = 0;
#if NORVEL_USE_SSE2
    // Sixteen byte counters, each taking at most 252 steps before they are
    // summed up.  Most of the text goes 64 bytes at a time, with one test
    // for a NUL among them (the least of the bytes is zero); the rest, and
    // the block that holds the NUL, go 16 bytes at a time and then byte by
    // byte.
    const __m128i ampersand = _mm_set1_epi8('&');
    const __m128i zero = _mm_setzero_si128();
    const size_t readable = room + 1;
    bool at_nul = false;
    auto sum = [](__m128i counters) {
        __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        return static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
               static_cast<size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    };
    auto at = [text](size_t offset) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + offset));
    };
    while (!at_nul && readable - i >= 64) {
        __m128i counters = zero;
        for (int steps = 0; steps < 63 && readable - i >= 64; steps++, i += 64) {
            __m128i a = at(i), b = at(i + 16), c = at(i + 32), d = at(i + 48);
            __m128i least = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(least, zero)) != 0) {
                at_nul = true;
                break;
            }
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(a, ampersand));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(b, ampersand));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(c, ampersand));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(d, ampersand));
        }
        count += sum(counters);
    }
    // At most three whole blocks are left before the NUL or the end.
    __m128i counters = zero;
    for (; readable - i >= 16; i += 16) {
        __m128i bytes = at(i);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)) != 0)
            break;
        counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, ampersand));
    }
    count += sum(counters);
#else
    (void)room;
#endif
    for (; text[i] != '\0'; i++)
        count += text[i] == '&';
    *length = i;
    return count;
}

// Splits cgi_query_buffer, whose NUL lies within its first ROOM + 1 bytes,
// into a new table of one record per "&" plus one, in a load block whose
// string area holds as many bytes as the string and its NUL.  On failure
// nothing stays allocated: the block and the raw string are released and
// the store is left empty.
int build_table(size_t room)
{
    size_t length;
    size_t count = count_ampersands(cgi_query_buffer, room, &length) + 1;
    CGI_namval *table = open_load_block(count, length + 1);
    if (table == nullptr) {
        release_table();
        return CGI_ERR_NO_MEMORY;
    }

    // An empty string (status 8) leaves one record with null name and
    // value, which is still a successful load.
    if (split_into_load(cgi_query_buffer, length, table, cgi_param_count) == CGI_ERR_NO_MEMORY) {
        release_table();
        return CGI_ERR_NO_MEMORY;
    }
    return CGI_SUCCESS;
}

// Loads a GET request from the query text in force, capturing QUERY_STRING
// if there is none.
int load_get()
{
    if (cgi_query_source == nullptr)
        cgi_query_source = getenv("QUERY_STRING");
    const char *query = cgi_query_source != nullptr ? cgi_query_source : "";
    size_t length = strlen(query);
    cgi_query_buffer = copy_text(query, length);
    if (cgi_query_buffer == nullptr)
        return CGI_ERR_NO_MEMORY;
    if (length == 0)
        return CGI_SUCCESS;
    return build_table(length);
}

int load_post(cgi_post_reader reader)
{
    int32_t length;
    int status = reader(&length);
    if (status != CGI_SUCCESS)
        return status;
    if (length < 1 || cgi_query_buffer == nullptr)
        return CGI_SUCCESS;
    // A reader's block holds the reported length and a NUL at least.
    return build_table(static_cast<size_t>(length));
}

// Counts the table's first records that came from the query: the raw
// string starts with the query text in force whenever the load used it, and
// with the body only when that text is unset or empty.
void count_query_records()
{
    const char *query = cgi_query_source;
    if (cgi_param_count == 0 || query == nullptr || *query == '\0')
        return;
    size_t count = count_pairs(query, strlen(query));
    cgi_query_count =
        count < static_cast<size_t>(cgi_param_count) ? static_cast<int>(count) : cgi_param_count;
}

int load_by_method(cgi_post_reader reader)
{
    if (cgi_method == nullptr)
        cgi_method = getenv("REQUEST_METHOD");
    if (cgi_method == nullptr)
        return CGI_ERR_METHOD;
    if (same_text(cgi_method, "POST"))
        return load_post(reader);
    if (same_text(cgi_method, "GET"))
        return load_get();
    return CGI_ERR_METHOD;
}

} // namespace

int cgi_load_params(cgi_post_reader reader)
{
    forget_table();
    int status = load_by_method(reader);
    if (status == CGI_SUCCESS)
        count_query_records();
    return status;
}

} // namespace norvel

extern "C" {

int CGI_save_env(void)
{
    return norvel::cgi_load_params(norvel::cgi_read_post_input);
}

int CGI_save_params_in_query_and_body(void)
{
    return norvel::cgi_load_params(norvel::cgi_read_post_query_and_body);
}

} // extern "C"
