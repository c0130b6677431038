// SPDX-License-Identifier: MIT
// Fuzz target: CGI_save_request(), a request of any method with a body of
// any type, taken from the input, and the request-header look-ups on it.
//
// Input layout:
//
//   byte 0    control bits
//               bits 0-2  REQUEST_METHOD: POST, GET, HEAD, PUT, PATCH,
//                         DELETE, the method field as it is, or unset
//               bits 3-4  CONTENT_TYPE: the type field as it is,
//                         "multipart/form-data; boundary=" and the field,
//                         the form-encoded type, or unset
//               bits 5-6  CONTENT_LENGTH: the body's size, one less, one
//                         more, or the length field as it is
//               bit 7     QUERY_STRING is the query field (else unset)
//   then      method NUL type NUL query NUL length NUL body
//
// The body is everything after the fourth NUL and may hold NUL bytes; it is
// standard input, in memory.  The body limit is 256 bytes, so that bodies
// both within it and beyond it come up.
//
// After the load: the status is one that CGI_save_request() documents; a
// failure leaves no table, no raw string, no files and no body; after a
// success the query's records come first and are what splitting the query
// gives, CGI_number_of_query_parameters() counts them, and a body is kept
// exactly when the method reads one and its type is no form type, holding
// CONTENT_LENGTH bytes of the input and a NUL.  The header look-ups give
// the variables they name.  A POST with a form body loads as CGI_save_form()
// loads it: the same status, table and files.  CGI_cleanup() must release
// everything.
#include <algorithm>
#include <utility>
#include <vector>

#include "norvel.h"
#include "support/check.h"
#include "support/environment.h"
#include "support/load_model.h"
#include "support/memory_stdio.h"
#include "support/split_model.h"

namespace {

using norvel_fuzz::Text;

constexpr const char *methods[] = {"POST", "GET", "HEAD", "PUT", "PATCH", "DELETE"};
constexpr const char form_type[] = "application/x-www-form-urlencoded";
constexpr const char multipart_type[] = "multipart/form-data";
constexpr size_t body_limit = 256;

struct Request {
    Text method;
    Text type;
    Text query;
    Text length;
    std::string body;
};

Request parse(const uint8_t *data, size_t size)
{
    uint8_t control = data[0];
    std::vector<std::string> fields = norvel_fuzz::nul_separated_fields(data + 1, size - 1, 5);
    fields.resize(5);
    Request request;
    unsigned method = control & 7;
    if (method < 6)
        request.method = std::string(methods[method]);
    else if (method == 6)
        request.method = fields[0];
    switch ((control >> 3) & 3) {
    case 0: request.type = fields[1]; break;
    case 1: request.type = "multipart/form-data; boundary=" + fields[1]; break;
    case 2: request.type = std::string(form_type); break;
    default: break;
    }
    if ((control & 0x80) != 0)
        request.query = fields[2];
    request.body = fields[4];
    request.length = norvel_fuzz::chosen_length((control >> 5) & 3, request.body.size(), fields[3]);
    return request;
}

// The length of the body that a successful load kept; none when it kept
// none.
std::optional<size_t> kept_body(const Request &request)
{
    const std::string &method = *request.method;
    if (method == "GET" || method == "HEAD" || !request.length)
        return std::nullopt;
    if (request.length->find_first_not_of('0') == std::string::npos)
        return std::nullopt;
    if (request.type) {
        std::string media = norvel_fuzz::media_type(*request.type);
        if (media == form_type || media == multipart_type)
            return std::nullopt;
    }
    return static_cast<size_t>(std::stoull(*request.length));
}

void check_failure()
{
    FUZZ_CHECK(CGI_number_of_parameters() == 0 && cgidata == nullptr);
    FUZZ_CHECK(CGI_number_of_query_parameters() == 0);
    FUZZ_CHECK(CGI_get_query() == nullptr);
    FUZZ_CHECK(CGI_number_of_files() == 0 && CGI_get_file_at(0) == nullptr);
    size_t length = 1;
    FUZZ_CHECK(CGI_get_body(&length) == nullptr && length == 0);
}

void check_success(const Request &request)
{
    std::string query = request.query.value_or("");
    FUZZ_CHECK(norvel_fuzz::text_of(CGI_get_query()) == Text(query));
    size_t query_count = norvel_fuzz::pair_count(query);
    int count = CGI_number_of_parameters();
    FUZZ_CHECK(static_cast<size_t>(count) >= query_count);
    FUZZ_CHECK(CGI_number_of_query_parameters() == static_cast<int>(query_count));
    norvel_fuzz::check_records(cgidata, static_cast<int>(query_count), query);
    size_t length = 1;
    const char *body = CGI_get_body(&length);
    std::optional<size_t> expected = kept_body(request);
    if (!expected) {
        FUZZ_CHECK(body == nullptr && length == 0);
        return;
    }
    // A body of another type leaves the query's records alone in the table.
    FUZZ_CHECK(static_cast<size_t>(count) == query_count && CGI_number_of_files() == 0);
    FUZZ_CHECK(body != nullptr && length == *expected && body[length] == '\0');
    FUZZ_CHECK(request.body.compare(0, length, body, length) == 0);
}

// What a load left, as values: the status, every record and every file.
struct Snapshot {
    int status;
    std::vector<std::pair<Text, Text>> records;
    std::vector<std::string> files;
    bool operator==(const Snapshot &other) const
    {
        return status == other.status && records == other.records && files == other.files;
    }
};

Snapshot snapshot(int status)
{
    Snapshot taken{status, {}, {}};
    for (int i = 0; i < CGI_number_of_parameters(); i++)
        taken.records.push_back(
            {norvel_fuzz::text_of(cgidata[i].name), norvel_fuzz::text_of(cgidata[i].value)});
    for (int i = 0; i < CGI_number_of_files(); i++) {
        const CGI_file *file = CGI_get_file_at(i);
        taken.files.push_back(std::string(file->name) + '\0' + file->filename + '\0' +
                              file->content_type + '\0' + std::string(file->data, file->size));
    }
    return taken;
}

// Whether the request is a POST with a body of a form type.
bool form_post(const Request &request)
{
    if (!request.method || *request.method != "POST" || !request.type)
        return false;
    std::string media = norvel_fuzz::media_type(*request.type);
    return media == form_type || media == multipart_type;
}

void check_headers(const Request &request)
{
    FUZZ_CHECK(norvel_fuzz::text_of(CGI_get_header("content-type")) == request.type);
    FUZZ_CHECK(norvel_fuzz::text_of(CGI_get_header("Content-Length")) == request.length);
    bool json = request.type && norvel_fuzz::media_type(*request.type) == "application/json";
    FUZZ_CHECK((CGI_content_type_is("Application/Json") != 0) == json);
    // Without Sec-Fetch-Site and Origin, nothing is cross-origin.
    FUZZ_CHECK(CGI_cross_origin() == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    Request request = parse(data, size);

    norvel_fuzz::Environment environment;
    if (request.method)
        environment.set("REQUEST_METHOD", *request.method);
    if (request.type)
        environment.set("CONTENT_TYPE", *request.type);
    if (request.query)
        environment.set("QUERY_STRING", *request.query);
    if (request.length)
        environment.set("CONTENT_LENGTH", *request.length);
    environment.install();
    norvel_fuzz::feed_stdin(request.body);
    CGI_set_body_limit(body_limit);

    int status = CGI_save_request();
    FUZZ_CHECK(norvel_fuzz::documented_load_status(status));
    if (status == CGI_SUCCESS)
        check_success(request);
    else
        check_failure();
    check_headers(request);
    Snapshot by_request = snapshot(status);

    CGI_cleanup();
    check_failure();
    if (form_post(request)) {
        norvel_fuzz::feed_stdin(request.body);
        Snapshot by_form = snapshot(CGI_save_form());
        FUZZ_CHECK(by_form == by_request);
        CGI_cleanup();
    }
    return 0;
}
