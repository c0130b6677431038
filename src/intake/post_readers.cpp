// SPDX-License-Identifier: MIT
// The POST readers, and the conversions of CONTENT_LENGTH they rely on.
//
// CONTENT_LENGTH comes from the network.  Both readers convert it as strtol()
// does in base 10 (leading white space and a sign accepted, conversion up to
// the first non-digit, no digits giving 0) and take the result as a signed
// 32-bit integer.  Every size derived from it is computed in a type wide
// enough to hold it, and a body is read only into a block that holds all of
// it and the NUL after it.
#include "intake/post_readers.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "intake/store.h"
#include "intake/text.h"

namespace norvel {
namespace {

constexpr const char form_type[] = "application/x-www-form-urlencoded";

// CONTENT_LENGTH as CGI_save_env() reads it: a value beyond the 32-bit range
// becomes the nearer limit.  errno is left as the caller had it.
int32_t clamped_length(const char *text)
{
    int saved_errno = errno;
    long value = strtol(text, nullptr, 10);
    errno = saved_errno;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// CONTENT_LENGTH as CGI_save_params_in_query_and_body() reads it: false when
// it lies outside the 32-bit range.  errno is cleared first and keeps what
// the conversion leaves in it.
bool checked_length(const char *text, int32_t *length)
{
    errno = 0;
    long value = strtol(text, nullptr, 10);
    if (errno != 0 || value > INT32_MAX || value < INT32_MIN)
        return false;
    *length = static_cast<int32_t>(value);
    return true;
}

// A length reported to the loader, which only compares it with 1.
int32_t reported_length(size_t length)
{
    return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}

// Makes a copy of the query text the raw string.
int take_query(const char *query, int32_t *length)
{
    size_t query_length = strlen(query);
    cgi_query_buffer = copy_text(query, query_length);
    if (cgi_query_buffer == nullptr)
        return CGI_ERR_NO_MEMORY;
    *length = reported_length(query_length);
    return CGI_SUCCESS;
}

// Reads exactly LENGTH bytes of standard input into a new raw string.
int take_body(int32_t length, int32_t *reported)
{
    if (length < 0)
        return CGI_ERR_LENGTH_RANGE;
    size_t size = static_cast<size_t>(length);
    char *body = static_cast<char *>(malloc(size + 1));
    if (body == nullptr)
        return CGI_ERR_NO_MEMORY;
    if (fread(body, 1, size, stdin) < size) {
        free(body);
        return CGI_ERR_SHORT_BODY;
    }
    body[size] = '\0';
    cgi_query_buffer = body;
    *reported = length;
    return CGI_SUCCESS;
}

bool is_form_encoded(const char *content_type)
{
    return content_type != nullptr && same_text(content_type, form_type);
}

} // namespace

int cgi_read_post_input(int32_t *length)
{
    const char *content_length = getenv("CONTENT_LENGTH");
    if (content_length == nullptr)
        return CGI_ERR_NO_LENGTH;
    int32_t body_length = clamped_length(content_length);
    if (body_length == 0)
        return CGI_ERR_NO_LENGTH;

    // A query text captured by an earlier load stays in force, even empty.
    if (cgi_query_source == nullptr) {
        cgi_query_source = getenv("QUERY_STRING");
        if (cgi_query_source == nullptr || cgi_query_source[0] == '\0')
            return take_body(body_length, length);
    }
    return take_query(cgi_query_source, length);
}

int cgi_read_post_query_and_body(int32_t *length)
{
    const char *content_length = getenv("CONTENT_LENGTH");
    if (content_length == nullptr || content_length[0] == '\0')
        return CGI_ERR_NO_LENGTH;
    if (cgi_query_source == nullptr)
        cgi_query_source = getenv("QUERY_STRING");
    const char *query = cgi_query_source;
    size_t query_length = query != nullptr ? strlen(query) : 0;
    bool form = is_form_encoded(getenv("CONTENT_TYPE"));

    if (!form) {
        // Only the query counts; the body is left unread.  The block keeps
        // one zero byte beyond the query's NUL.
        if (query_length == 0) {
            *length = 0;
            return CGI_SUCCESS;
        }
        char *block = static_cast<char *>(calloc(query_length + 2, 1));
        if (block == nullptr)
            return CGI_ERR_NO_MEMORY;
        copy_bytes(block, query, query_length);
        cgi_query_buffer = block;
        *length = reported_length(query_length + 1);
        return CGI_SUCCESS;
    }

    // The query, if any, takes its length plus one byte for the "&" that
    // joins it to the body.
    int64_t query_part = query_length > 0 ? static_cast<int64_t>(query_length) + 1 : 0;
    int32_t body_length;
    if (!checked_length(content_length, &body_length) || body_length < 0)
        return CGI_ERR_LENGTH_RANGE;
    int64_t total = query_part + body_length;
    if (total + 1 > INT32_MAX)
        return CGI_ERR_LENGTH_RANGE;
    if (total == 0) {
        *length = 0;
        return CGI_SUCCESS;
    }

    char *block = static_cast<char *>(calloc(static_cast<size_t>(total) + 1, 1));
    if (block == nullptr)
        return CGI_ERR_NO_MEMORY;
    if (query_part > 0)
        copy_bytes(block, query, query_length);
    // fgets() stops after the first LF; a body shorter than announced, or
    // none, is no error, and the block then holds what arrived.
    if (body_length > 0 && fgets(block + query_part, body_length + 1, stdin) != nullptr &&
        query_part > 0)
        block[query_part - 1] = '&';
    cgi_query_buffer = block;
    *length = static_cast<int32_t>(total);
    return CGI_SUCCESS;
}

} // namespace norvel
