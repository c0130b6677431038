// SPDX-License-Identifier: MIT
// Fuzz target: CGI_save_form(), with the request taken from the input.
//
// Input layout:
//
//   byte 0    control bits
//               bits 0-1  REQUEST_METHOD: POST, GET, HEAD or PUT
//               bits 2-3  CONTENT_TYPE: the type field as it is,
//                         "multipart/form-data; boundary=" and the field,
//                         the form-encoded type, or unset
//               bits 4-5  CONTENT_LENGTH: the body's size, one less, one
//                         more, or the length field as it is
//               bit 6     a body limit of 64 bytes instead of 1 MiB
//               bit 7     QUERY_STRING is the query field (else unset)
//   then      type NUL query NUL length NUL body
//
// The body is everything after the third NUL and may hold NUL bytes.  It is
// standard input, in memory.
//
// After the load: the status is one that CGI_save_form() documents; a
// failure leaves no table, no raw string and no files; after a success the
// query's records are what splitting it gives, a form-encoded body's records
// are what splitting it (as far as a NUL) gives, every file is the record
// that bears its file name and its bytes end in a NUL, and the look-ups by
// position and by name stay inside the lists.  CGI_cleanup() must release
// everything (the leak checker sees to that) and empty the store.
#include "norvel.h"
#include "support/check.h"
#include "support/environment.h"
#include "support/load_model.h"
#include "support/memory_stdio.h"
#include "support/split_model.h"

namespace {

using norvel_fuzz::Text;

constexpr const char *methods[] = {"POST", "GET", "HEAD", "PUT"};
constexpr const char form_type[] = "application/x-www-form-urlencoded";

struct Request {
    const char *method;
    Text type;
    Text query;
    Text length;
    std::string body;
    size_t limit;
};

Request parse(const uint8_t *data, size_t size)
{
    uint8_t control = data[0];
    std::vector<std::string> fields = norvel_fuzz::nul_separated_fields(data + 1, size - 1, 4);
    fields.resize(4);
    Request request;
    request.method = methods[control & 3];
    switch ((control >> 2) & 3) {
    case 0: request.type = fields[0]; break;
    case 1: request.type = "multipart/form-data; boundary=" + fields[0]; break;
    case 2: request.type = std::string(form_type); break;
    default: break;
    }
    if ((control & 0x80) != 0)
        request.query = fields[1];
    request.body = fields[3];
    request.length = norvel_fuzz::chosen_length((control >> 4) & 3, request.body.size(), fields[2]);
    request.limit = (control & 0x40) != 0 ? 64 : 1 << 20;
    return request;
}

// Whether a successful load read the body as a form-encoded one.
bool urlencoded_body(const Request &request)
{
    if (strcmp(request.method, "POST") != 0 || !request.type || !request.length)
        return false;
    if (request.length->find_first_not_of('0') == std::string::npos)
        return false;
    return norvel_fuzz::media_type(*request.type) == form_type;
}

void check_failure()
{
    FUZZ_CHECK(CGI_number_of_parameters() == 0 && cgidata == nullptr);
    FUZZ_CHECK(CGI_get_query() == nullptr);
    FUZZ_CHECK(CGI_number_of_files() == 0 && CGI_get_file_at(0) == nullptr);
}

void check_files(size_t query_count)
{
    int count = CGI_number_of_parameters();
    int files = CGI_number_of_files();
    FUZZ_CHECK(files >= 0 && files <= count);
    int next = 0;
    for (int i = static_cast<int>(query_count); i < count; i++) {
        const CGI_file *file = CGI_get_file_at(next);
        if (file == nullptr || cgidata[i].value != file->filename)
            continue;
        FUZZ_CHECK(cgidata[i].name == file->name);
        FUZZ_CHECK(file->content_type != nullptr && file->data[file->size] == '\0');
        next++;
    }
    FUZZ_CHECK(next == files);
    FUZZ_CHECK(CGI_get_file_at(-1) == nullptr && CGI_get_file_at(files) == nullptr);
    for (int i = 0; i < files; i++) {
        const CGI_file *first = CGI_get_file(CGI_get_file_at(i)->name);
        FUZZ_CHECK(first != nullptr && first <= CGI_get_file_at(i));
        FUZZ_CHECK(strcmp(first->name, CGI_get_file_at(i)->name) == 0);
    }
}

void check_success(const Request &request)
{
    std::string query = request.query.value_or("");
    FUZZ_CHECK(norvel_fuzz::text_of(CGI_get_query()) == Text(query));
    size_t query_count = norvel_fuzz::pair_count(query);
    int count = CGI_number_of_parameters();
    FUZZ_CHECK(static_cast<size_t>(count) >= query_count);
    FUZZ_CHECK((count == 0) == (cgidata == nullptr));
    norvel_fuzz::check_records(cgidata, static_cast<int>(query_count), query);
    if (urlencoded_body(request)) {
        // The body as far as CONTENT_LENGTH (no more arrived, or the load
        // would have failed) and its first NUL.
        size_t length = static_cast<size_t>(std::stoull(*request.length));
        std::string body(request.body.substr(0, length).c_str());
        FUZZ_CHECK(static_cast<size_t>(count) == query_count + norvel_fuzz::pair_count(body));
        norvel_fuzz::check_records(cgidata + query_count, count - static_cast<int>(query_count),
                                   body);
        FUZZ_CHECK(CGI_number_of_files() == 0);
    }
    for (int i = 0; i < count; i++)
        FUZZ_CHECK(cgidata[i].reserved == 0 && cgidata[i].name != nullptr);
    check_files(query_count);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    Request request = parse(data, size);

    norvel_fuzz::Environment environment;
    environment.set("REQUEST_METHOD", request.method);
    if (request.type)
        environment.set("CONTENT_TYPE", *request.type);
    if (request.query)
        environment.set("QUERY_STRING", *request.query);
    if (request.length)
        environment.set("CONTENT_LENGTH", *request.length);
    environment.install();
    norvel_fuzz::feed_stdin(request.body);
    CGI_set_body_limit(request.limit);

    int status = CGI_save_form();
    FUZZ_CHECK(norvel_fuzz::documented_load_status(status));
    if (status == CGI_SUCCESS)
        check_success(request);
    else
        check_failure();

    CGI_cleanup();
    check_failure();
    return 0;
}
