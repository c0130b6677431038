// SPDX-License-Identifier: MIT
// Fuzz target: the load operations, with the request taken from the input.
//
// Input layout:
//
//   byte 0    control bits
//               bits 0-1  the operation: 0 CGI_save_env(),
//                         1 CGI_save_params_in_query_and_body(),
//                         2 CGI_set_query() then CGI_save_env(),
//                         3 CGI_set_query() then
//                           CGI_save_params_in_query_and_body()
//               bits 2-5  which of REQUEST_METHOD, QUERY_STRING,
//                         CONTENT_LENGTH and CONTENT_TYPE are set
//               bit 6     load a second time before CGI_cleanup()
//               bit 7     CGI_set_query() is given NULL, not the query
//   then      method NUL query NUL length NUL type NUL body
//
// Missing fields are empty; the body is everything after the fourth NUL and
// may hold NUL bytes.  It is standard input, in memory.  A request for which
// a reader would allocate more than 16 MiB for the body is not run (see
// largest_body_block).
//
// After a load: the status is one that the operation documents; a failure
// leaves an empty table and no raw string; the count is one more than the
// number of "&" in the raw string, the records are what splitting it gives,
// and every look-up by position or by name stays inside the table.  The
// raw string and the status are also held against a plain model of the
// request rules for the first load.  CGI_cleanup() must then release
// everything (the leak checker sees to that) and empty the store.
#include <errno.h>
#include <limits.h>

#include "norvel.h"
#include "support/check.h"
#include "support/environment.h"
#include "support/memory_stdio.h"
#include "support/split_model.h"

namespace {

using norvel_fuzz::Text;

constexpr size_t largest_body_block = 16 << 20;

constexpr const char *variable_names[] = {"REQUEST_METHOD", "QUERY_STRING", "CONTENT_LENGTH",
                                          "CONTENT_TYPE"};

struct Request {
    int operation;
    bool load_twice;
    bool preset_null;
    Text variables[4];       // as variable_names; null when the bit leaves one unset
    std::string query_field; // what CGI_set_query() is given
    std::string body;

    const Text &method() const { return variables[0]; }
    const Text &query() const { return variables[1]; }
    const Text &length() const { return variables[2]; }
    const Text &type() const { return variables[3]; }
    bool presets() const { return operation >= 2; }
    bool combined() const { return operation % 2 == 1; }
};

Request parse(const uint8_t *data, size_t size)
{
    Request request{};
    uint8_t control = data[0];
    request.operation = control & 3;
    request.load_twice = (control & 0x40) != 0;
    request.preset_null = (control & 0x80) != 0;
    std::vector<std::string> fields = norvel_fuzz::nul_separated_fields(data + 1, size - 1, 5);
    fields.resize(5);
    for (int i = 0; i < 4; i++) {
        if ((control & (4 << i)) != 0)
            request.variables[i] = fields[static_cast<size_t>(i)];
    }
    request.query_field = fields[1];
    request.body = fields[4];
    return request;
}

int run_load(const Request &request)
{
    return request.combined() ? CGI_save_params_in_query_and_body() : CGI_save_env();
}

// What a load of REQUEST, the first since CGI_cleanup(), returns, the raw
// string it leaves (Text() for none), and the size of the block that its
// reader allocates for the body (0 for none).
struct Outcome {
    int status;
    Text raw;
    size_t body_block = 0;
};

// CONTENT_LENGTH as strtol() reads it; false when it lies outside the
// 32-bit range.
bool convert_length(const std::string &text, long *value)
{
    errno = 0;
    *value = strtol(text.c_str(), nullptr, 10);
    return errno == 0 && *value >= INT32_MIN && *value <= INT32_MAX;
}

Outcome expected_save_env_post(const Request &request)
{
    if (!request.length())
        return {CGI_ERR_NO_LENGTH, Text()};
    long length;
    if (!convert_length(*request.length(), &length))
        length = length < 0 ? INT32_MIN : INT32_MAX;
    if (length == 0)
        return {CGI_ERR_NO_LENGTH, Text()};
    if (request.query() && !request.query()->empty())
        return {CGI_SUCCESS, request.query()};
    if (length < 0)
        return {CGI_ERR_LENGTH_RANGE, Text()};
    size_t block = static_cast<size_t>(length) + 1;
    if (request.body.size() < static_cast<size_t>(length))
        return {CGI_ERR_SHORT_BODY, Text(), block};
    std::string body(request.body.c_str(),
                     strnlen(request.body.c_str(), static_cast<size_t>(length)));
    return {CGI_SUCCESS, body, block};
}

Outcome expected_combined_post(const Request &request)
{
    if (!request.length() || request.length()->empty())
        return {CGI_ERR_NO_LENGTH, Text()};
    std::string query = request.query().value_or("");
    if (request.type() != Text("application/x-www-form-urlencoded"))
        return {CGI_SUCCESS, query.empty() ? Text() : Text(query)};
    long length;
    if (!convert_length(*request.length(), &length) || length < 0)
        return {CGI_ERR_LENGTH_RANGE, Text()};
    long long total = static_cast<long long>(query.empty() ? 0 : query.size() + 1) + length;
    if (total + 1 > INT32_MAX)
        return {CGI_ERR_LENGTH_RANGE, Text()};
    if (total == 0)
        return {CGI_SUCCESS, Text()};
    // One line of at most LENGTH bytes, as far as a C string reaches.
    std::string line = request.body.substr(0, static_cast<size_t>(length));
    line = line.substr(0, line.find('\n') == std::string::npos ? line.size() : line.find('\n') + 1);
    std::string body(line.c_str());
    size_t block = static_cast<size_t>(total) + 1;
    if (query.empty())
        return {CGI_SUCCESS, body, block};
    return {CGI_SUCCESS, line.empty() ? query : query + "&" + body, block};
}

Outcome expected_outcome(const Request &request)
{
    if (request.presets())
        return {CGI_SUCCESS,
                request.preset_null ? request.query().value_or("") : request.query_field};
    if (request.method() == Text("GET"))
        return {CGI_SUCCESS, request.query().value_or("")};
    if (request.method() != Text("POST"))
        return {CGI_ERR_METHOD, Text()};
    return request.combined() ? expected_combined_post(request) : expected_save_env_post(request);
}

bool documented_status(const Request &request, int status)
{
    switch (status) {
    case CGI_SUCCESS:
    case CGI_ERR_LENGTH_RANGE:
    case CGI_ERR_METHOD:
    case CGI_ERR_NO_LENGTH:
    case CGI_ERR_NO_MEMORY: return true;
    case CGI_ERR_SHORT_BODY: return !request.combined();
    default: return false;
    }
}

// A pointer that no look-up returns, to see that a look-up stores.
char *marker()
{
    static char text[] = "unset";
    return text;
}

// The store after a load that returned STATUS holds together.
void check_store(const Request &request, int status)
{
    FUZZ_CHECK(documented_status(request, status));
    int count = CGI_number_of_parameters();
    const char *raw = CGI_get_query();
    if (status != CGI_SUCCESS) {
        FUZZ_CHECK(count == 0 && cgidata == nullptr && raw == nullptr);
    } else if (count == 0) {
        FUZZ_CHECK(cgidata == nullptr);
        FUZZ_CHECK(raw == nullptr || raw[0] == '\0');
    } else {
        FUZZ_CHECK(count > 0 && cgidata != nullptr && raw != nullptr);
        FUZZ_CHECK(static_cast<size_t>(count) == norvel_fuzz::count_byte(raw, '&') + 1);
        if (raw[0] == '\0') {
            FUZZ_CHECK(count == 1 && cgidata[0].name == nullptr && cgidata[0].value == nullptr);
        } else {
            norvel_fuzz::check_records(cgidata, count, raw);
        }
        for (int i = 0; i < count; i++)
            FUZZ_CHECK(cgidata[i].reserved == 0);
    }

    // Look-ups by position, inside the table and on both sides of it.
    for (int i = -2; i < count + 2; i++) {
        char *name = marker();
        char *value = marker();
        char *result = CGI_get_name_value_pair(i, &name, &value);
        bool inside = i >= 0 && i < count;
        FUZZ_CHECK(name == (inside ? cgidata[i].name : nullptr));
        FUZZ_CHECK(value == (inside ? cgidata[i].value : nullptr));
        FUZZ_CHECK(result == value);
    }
    // Look-ups by name find the first record of that name.
    for (int i = 0; i < count; i++) {
        if (cgidata[i].name == nullptr)
            continue;
        int first = 0;
        while (cgidata[first].name == nullptr || strcmp(cgidata[first].name, cgidata[i].name) != 0)
            first++;
        FUZZ_CHECK(CGI_get_value(cgidata[i].name) == cgidata[first].value);
    }
    FUZZ_CHECK(CGI_get_value(nullptr) == nullptr);
}

// Takes over what a load left, so that a second load can forget it.  A
// load's table is one block with its names and values in it.
struct Taken {
    CGI_namval *table = cgidata;
    char *raw = CGI_get_query();

    ~Taken()
    {
        free(table);
        free(raw);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    Request request = parse(data, size);
    Outcome expected = expected_outcome(request);
    // Under the address sanitizer a block costs a write of an eighth of its
    // size to shadow memory, half a second for the 2 GiB that the largest
    // CONTENT_LENGTH asks for.  Such requests would slow fuzzing a
    // hundredfold, and the unit tests cover the ends of the range.
    if (expected.body_block > largest_body_block)
        return 0;

    norvel_fuzz::Environment environment;
    for (int i = 0; i < 4; i++) {
        if (request.variables[i])
            environment.set(variable_names[i], *request.variables[i]);
    }
    environment.install();
    norvel_fuzz::feed_stdin(request.body);

    if (request.presets())
        CGI_set_query(request.preset_null ? nullptr : request.query_field.c_str());

    int status = run_load(request);
    check_store(request, status);
    FUZZ_CHECK(status == expected.status);
    FUZZ_CHECK(norvel_fuzz::text_of(CGI_get_query()) == expected.raw);

    if (request.load_twice) {
        Taken first;
        status = run_load(request);
        check_store(request, status);
    }

    CGI_cleanup();
    FUZZ_CHECK(CGI_number_of_parameters() == 0 && cgidata == nullptr);
    FUZZ_CHECK(CGI_get_query() == nullptr);
    return 0;
}
