// SPDX-License-Identifier: MIT
// The form load: CGI_save_form() and the body limit, and the same load for a
// request of any method and body that CGI_save_request() runs.
//
// The query and the body are read once, into one block: a copy of the query
// to decode in place, its NUL, the body and a NUL.  Every name and value of
// the table and every file's bytes then lie in that block, and a load costs
// three allocations besides it (the raw query, the table and the files, and
// for a multipart body the list of its parts while it is read), whatever the
// number of fields.  A body that goes to the spool lies in its mapping
// instead, and the block holds the query alone.
#include "intake/form_load.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "intake/body_block.h"
#include "intake/files.h"
#include "intake/multipart.h"
#include "intake/store.h"
#include "intake/text.h"
#include "intake/urlencoded.h"
#include "token.h"

namespace norvel {

size_t cgi_body_limit = 64 << 20;

namespace {

constexpr const char default_file_type[] = "application/octet-stream";

// A body of another type is read only by the request load, and kept whole.
enum class body_type { unread, urlencoded, multipart, other };

// What the request asks the load to read.
struct form_request {
    const char *query = "";
    size_t query_length = 0;
    body_type type = body_type::unread;
    size_t body_length = 0; // 0 unless the body is read
    text_span boundary{nullptr, 0};
};

// What the load builds, before it becomes the store's.
struct form_result {
    body_block body;
    char *raw_query = nullptr;
    CGI_namval *table = nullptr;
    size_t count = 0;
    CGI_file *files = nullptr;
    size_t file_count = 0;
    size_t query_count = 0;
    const char *kept_body = nullptr; // a body of another type
    size_t kept_body_length = 0;
    position_list nul_values;

    void release()
    {
        release_body(&body);
        free(raw_query);
        free(table);
        free(files);
        free(nul_values.at);
    }
};

// CONTENT_LENGTH: false unless it is ASCII digits only and fits in size_t.
bool convert_length(const char *text, size_t *length)
{
    size_t value = 0;
    for (const char *c = text; *c != '\0'; c++) {
        if (*c < '0' || *c > '9')
            return false;
        size_t digit = static_cast<size_t>(*c - '0');
        if (value > (SIZE_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    *length = value;
    return true;
}

// Reads CONTENT_TYPE into REQUEST's type and boundary.  Returns CGI_SUCCESS,
// or CGI_ERR_FORM for a multipart type without a usable boundary.
int settle_type(const char *content_type, form_request *request)
{
    request->type = body_type::unread;
    if (content_type == nullptr)
        return CGI_SUCCESS;
    const char *parameters;
    text_span media = media_type_of(content_type, &parameters);
    const char *end = parameters + strlen(parameters);
    if (is_word_ignoring_case(media, "application/x-www-form-urlencoded")) {
        request->type = body_type::urlencoded;
    } else if (is_word_ignoring_case(media, "multipart/form-data")) {
        request->type = body_type::multipart;
        if (!find_boundary(parameters, end, &request->boundary))
            return CGI_ERR_FORM;
    }
    return CGI_SUCCESS;
}

// Settles what a request's body is: none, one to read, or (for the form
// load) one of another type to leave.
int settle_body(load_kind kind, form_request *request)
{
    const char *content_length = getenv("CONTENT_LENGTH");
    size_t length = 0;
    if (content_length != nullptr && !convert_length(content_length, &length))
        return CGI_ERR_LENGTH_RANGE;
    if (length == 0)
        return CGI_SUCCESS;
    int status = settle_type(getenv("CONTENT_TYPE"), request);
    if (status != CGI_SUCCESS)
        return status;
    if (request->type == body_type::unread) {
        if (kind == load_kind::form)
            return CGI_SUCCESS;
        request->type = body_type::other;
    }
    if (length > cgi_body_limit)
        return CGI_ERR_TOO_LARGE;
    request->body_length = length;
    return CGI_SUCCESS;
}

// Whether the request may have a body: the form load reads one for POST
// alone, the request load for every method but GET and HEAD.  False, with
// *STATUS set, for a method the load refuses.
bool method_has_body(load_kind kind, const char *method, int *status)
{
    *status = CGI_SUCCESS;
    if (same_text(method, "GET") || same_text(method, "HEAD"))
        return false;
    if (kind == load_kind::form ? same_text(method, "POST") : is_token(method))
        return true;
    *status = CGI_ERR_METHOD;
    return false;
}

// Settles the method, the query text and the body.
int settle_request(load_kind kind, form_request *request)
{
    if (cgi_method == nullptr)
        cgi_method = getenv("REQUEST_METHOD");
    if (cgi_method == nullptr)
        return CGI_ERR_METHOD;
    int status;
    bool has_body = method_has_body(kind, cgi_method, &status);
    if (status != CGI_SUCCESS)
        return status;
    if (cgi_query_source == nullptr)
        cgi_query_source = getenv("QUERY_STRING");
    if (cgi_query_source != nullptr)
        request->query = cgi_query_source;
    request->query_length = strlen(request->query);
    return has_body ? settle_body(kind, request) : CGI_SUCCESS;
}

// Copies the query into the block and reads the body after it.
int read_block(const form_request &request, form_result *result)
{
    size_t query_room = request.query_length + 1;
    result->raw_query = copy_text(request.query, request.query_length);
    if (result->raw_query == nullptr)
        return CGI_ERR_NO_MEMORY;
    const text_span *boundary = request.type == body_type::multipart ? &request.boundary : nullptr;
    int status = read_body(query_room, request.body_length, boundary, &result->body);
    if (status != CGI_SUCCESS)
        return status;
    memcpy(result->body.block, request.query, query_room);
    return CGI_SUCCESS;
}

// Room for COUNT records; a table of none is no table.
int allocate_table(size_t count, form_result *result)
{
    if (count > static_cast<size_t>(INT_MAX))
        return CGI_ERR_NO_MEMORY;
    result->count = count;
    if (count == 0)
        return CGI_SUCCESS;
    result->table = static_cast<CGI_namval *>(calloc(count, sizeof(CGI_namval)));
    return result->table != nullptr ? CGI_SUCCESS : CGI_ERR_NO_MEMORY;
}

// The table of a request without a multipart body: the query's pairs and
// those of a form-encoded body, which count as far as its first NUL.  A body
// of another type is kept as it is.
int build_urlencoded(const form_request &request, form_result *result)
{
    char *query = result->body.block;
    char *body = result->body.body;
    size_t body_length = 0;
    if (request.type == body_type::urlencoded && body != nullptr)
        body_length = strlen(body);
    if (request.type == body_type::other && body != nullptr) {
        result->kept_body = body;
        result->kept_body_length = result->body.length;
    }
    size_t query_count = count_pairs(query, request.query_length);
    size_t body_count = count_pairs(body, body_length);
    int status = allocate_table(query_count + body_count, result);
    if (status != CGI_SUCCESS)
        return status;
    result->query_count = query_count;
    if (!split_in_place(query, request.query_length, result->table, query_count, 0,
                        &result->nul_values) ||
        !split_in_place(body, body_length, result->table + query_count, body_count, query_count,
                        &result->nul_values))
        return CGI_ERR_NO_MEMORY;
    return CGI_SUCCESS;
}

// The records and files of PARTS, after the query's QUERY_COUNT records.
int add_parts(const part_list &parts, size_t query_count, form_result *result)
{
    size_t file_count = 0;
    for (size_t i = 0; i < parts.count; i++)
        file_count += parts.parts[i].filename != nullptr;
    if (file_count > 0) {
        result->files = static_cast<CGI_file *>(calloc(file_count, sizeof(CGI_file)));
        if (result->files == nullptr)
            return CGI_ERR_NO_MEMORY;
    }
    for (size_t i = 0; i < parts.count; i++) {
        const form_part &part = parts.parts[i];
        CGI_namval &record = result->table[query_count + i];
        record.name = part.name;
        record.value = part.filename != nullptr ? part.filename : part.data;
        if (part.filename == nullptr) {
            if (memchr(part.data, '\0', part.size) != nullptr &&
                !result->nul_values.add(query_count + i))
                return CGI_ERR_NO_MEMORY;
            continue;
        }
        CGI_file &file = result->files[result->file_count++];
        file.name = part.name;
        file.filename = part.filename;
        file.content_type = part.content_type != nullptr ? part.content_type : default_file_type;
        file.data = part.data;
        file.size = part.size;
    }
    return CGI_SUCCESS;
}

// The table and files of a request with a multipart body.
int build_multipart(const form_request &request, form_result *result)
{
    char *query = result->body.block;
    part_list parts;
    const body_block &body = result->body;
    int status = parse_multipart(body.body, body.length, request.boundary, &parts,
                                 body.indexed ? &body.delimiters : nullptr);
    release_delimiters(&result->body);
    if (status != CGI_SUCCESS)
        return status;
    size_t query_count = count_pairs(query, request.query_length);
    status = allocate_table(query_count + parts.count, result);
    if (status == CGI_SUCCESS) {
        result->query_count = query_count;
        if (!split_in_place(query, request.query_length, result->table, query_count, 0,
                            &result->nul_values))
            status = CGI_ERR_NO_MEMORY;
    }
    if (status == CGI_SUCCESS)
        status = add_parts(parts, query_count, result);
    free(parts.parts);
    return status;
}

int build_form(load_kind kind, form_result *result)
{
    form_request request;
    int status = settle_request(kind, &request);
    if (status == CGI_SUCCESS)
        status = read_block(request, result);
    if (status != CGI_SUCCESS)
        return status;
    if (request.type == body_type::multipart && request.body_length > 0)
        return build_multipart(request, result);
    return build_urlencoded(request, result);
}

// Makes RESULT the store's.
void keep(const form_result &result)
{
    cgidata = result.table;
    cgi_param_count = static_cast<int>(result.count);
    cgi_query_buffer = result.raw_query;
    cgi_form_block = result.body.block;
    cgi_form_spool = result.body.spool;
    cgi_files = result.files;
    cgi_file_count = static_cast<int>(result.file_count);
    cgi_query_count = static_cast<int>(result.query_count);
    cgi_body = result.kept_body;
    cgi_body_length = result.kept_body_length;
    cgi_nul_values = result.nul_values;
}

} // namespace

int run_form_load(load_kind kind)
{
    forget_table();
    form_result result;
    int status = build_form(kind, &result);
    if (status != CGI_SUCCESS) {
        result.release();
        return status;
    }
    keep(result);
    return CGI_SUCCESS;
}

} // namespace norvel

extern "C" {

int CGI_save_form(void)
{
    return norvel::run_form_load(norvel::load_kind::form);
}

void CGI_set_body_limit(size_t bytes)
{
    norvel::cgi_body_limit = bytes;
}

} // extern "C"
