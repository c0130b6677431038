// SPDX-License-Identifier: MIT
// The parameter store: the state of the current request, the look-ups, the
// query preset and the clean-up.
#include "intake/store.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include "intake/text.h"
#include "simd.h"

#include "intake/cookies.h"
#include "intake/files.h"
#include "json/writer.h"
#include "output/stream.h"
#include "request_state.h"

// All state is constant-initialised: loading the library runs no code.
CGI_namval *cgidata = nullptr;

namespace norvel {

const char *cgi_method = nullptr;
const char *cgi_query_source = nullptr;
char *cgi_query_buffer = nullptr;
int cgi_param_count = 0;
int cgi_query_count = 0;
string_area cgi_load_strings = {nullptr, nullptr};

NORVEL_OWN_LOOPS void copy_bytes(char *target, const char *source, size_t length)
{
    size_t i = 0;
#if NORVEL_USE_SSE2
    for (; length - i >= 16; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(target + i), bytes);
    }
#endif
    for (; i < length; i++)
        target[i] = source[i];
    target[length] = '\0';
}

char *copy_text(const char *text, size_t length)
{
    char *copy = static_cast<char *>(malloc(length + 1));
    if (copy != nullptr)
        copy_bytes(copy, text, length);
    return copy;
}

CGI_namval *open_load_block(size_t records, size_t string_bytes)
{
    size_t table_bytes;
    size_t size;
    if (records > static_cast<size_t>(INT_MAX) ||
        __builtin_mul_overflow(records, sizeof(CGI_namval), &table_bytes) ||
        __builtin_add_overflow(table_bytes, string_bytes, &size))
        return nullptr;
    // malloc's alignment suits the records; the strings need none.
    char *block = static_cast<char *>(malloc(size > 0 ? size : 1));
    if (block == nullptr)
        return nullptr;
    cgidata = reinterpret_cast<CGI_namval *>(block);
    cgi_param_count = static_cast<int>(records);
    cgi_load_strings = {block + table_bytes, block + size};
    return cgidata;
}

void forget_table()
{
    cgi_param_count = 0;
    cgi_query_count = 0;
    cgidata = nullptr;
    cgi_query_buffer = nullptr;
    cgi_load_strings = {nullptr, nullptr};
    forget_form();
}

void release_table()
{
    // The names and values live in the block cgidata points to, or, after
    // a form load, in the form's block, which release_form() frees.
    free(cgidata);
    free(cgi_query_buffer);
    release_form();
    forget_table();
}

} // namespace norvel

using namespace norvel;

extern "C" {

int CGI_number_of_parameters(void)
{
    return cgi_param_count;
}

char *CGI_get_name_value_pair(int index, char **name, char **value)
{
    if (index < 0 || index >= cgi_param_count || cgidata == nullptr) {
        *name = nullptr;
        *value = nullptr;
        return nullptr;
    }
    *name = cgidata[index].name;
    *value = cgidata[index].value;
    return *value;
}

char *CGI_get_value(const char *name)
{
    if (name == nullptr || cgidata == nullptr)
        return nullptr;
    for (int i = 0; i < cgi_param_count; i++) {
        const CGI_namval &record = cgidata[i];
        if (record.name != nullptr && same_text(record.name, name))
            return record.value;
    }
    return nullptr;
}

char *CGI_get_query(void)
{
    return cgi_query_buffer;
}

void CGI_set_query(const char *query)
{
    cgi_method = "GET";
    cgi_query_source = query;
}

void CGI_cleanup(void)
{
    // What an unfinished JSON document holds goes out before the flush.
    json::forget_document();
    norvel::end_writer_output();
    release_table();
    release_cookies();
    forget_request_state();
    cgi_method = nullptr;
    cgi_query_source = nullptr;
}

} // extern "C"
