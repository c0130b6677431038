// SPDX-License-Identifier: MIT
// CGI_save_request: any method, a body of any type, the form bodies as
// CGI_save_form loads them, the body kept whole, where the query's records
// end for every load, and what a failure leaves.
#include "support/cgi_fixture.h"

#include <string>
#include <vector>

namespace norvel_test {
namespace {

using namespace std::string_literals;

// Each case sets the CGI environment and standard input, runs one load, and compares its status,
// the stored records, the body kept and the bytes left unread. Most tests are tables that go
// through check(), which calls CGI_cleanup() before every case because the loads share the
// library's global state. A successful load either turns a form body into records after the
// query's, or keeps a body of another type whole. Tests that lower the body limit must raise it
// again, as it outlives CGI_cleanup().
constexpr const char form[] = "application/x-www-form-urlencoded";
constexpr const char multipart[] = "multipart/form-data; boundary=XyZ";
constexpr const char json[] = "application/json";

// The body CGI_get_body() gives, as a value: null when there is none.
Text loaded_body()
{
    // Any value but 0 would do: a call that left the length alone when there is no body would then
    // fail the check below.
    size_t length = 12345;
    const char *body = CGI_get_body(&length);
    if (body == nullptr) {
        EXPECT_EQ(length, 0u);
        return {};
    }
    // The NUL lies just past the counted bytes, so the length does not include it.
    EXPECT_EQ(body[length], '\0');
    // The length pointer may be null, and a second call gives the same block, not a new copy.
    EXPECT_EQ(CGI_get_body(nullptr), body);
    // Built from pointer and length, so NUL bytes inside the body survive the comparison.
    return std::string(body, length);
}

// One request.  A null length is the body's own length.
struct RequestCase {
    const char *label;
    const char *method;
    const char *query;
    const char *content_type;
    // The bytes the load is expected to consume.
    std::string body;
    int status;
    // Expected records in order, the query's before the body's; empty after a failure.
    std::vector<Pair> table;
    // Null unless the body was kept whole; a form body ends up in the table instead.
    Text kept_body;
    int query_records = 0;
    // Passed on as it stands, so a case can give "+2", or claim 3 bytes where the body has 2.
    const char *content_length = nullptr;
    // Follows the body on standard input and must still be there after the load.
    std::string unread = "";
};

class RequestLoadTest : public CgiTest {
protected:
    static void check(const std::vector<RequestCase> &cases)
    {
        for (const RequestCase &c : cases) {
            SCOPED_TRACE(c.label);
            CGI_cleanup();
            // An empty content_length is not null, so it reaches the load as an empty text rather
            // than as the body's size.
            std::string length =
                c.content_length ? c.content_length : std::to_string(c.body.size());
            request(c.method, c.query, length.c_str(), c.content_type);
            stdin_file(c.body + c.unread);
            EXPECT_EQ(CGI_save_request(), c.status);
            // After a success the raw query is stored, as an empty text when the request had none;
            // after a failure it must be null.
            Text raw = c.status == CGI_SUCCESS ? Text(c.query ? c.query : "") : Text();
            expect_store(raw, c.table, c.unread);
            EXPECT_EQ(loaded_body(), c.kept_body);
            EXPECT_EQ(CGI_number_of_query_parameters(), c.query_records);
            if (c.status != CGI_SUCCESS) {
                EXPECT_EQ(CGI_number_of_files(), 0);
            }
        }
    }
};

TEST_F(RequestLoadTest, Methods)
{
    // The two braced values after the status are the table and the kept body. GET and HEAD put
    // their bytes in the last field with a matching length, which shows that the load leaves them
    // alone.
    check({
        {"GET reads no body", "GET", "a=1", json, "", CGI_SUCCESS, {{"a", "1"}}, {}, 1, "2",
         "{}"},
        {"HEAD neither", "HEAD", "a=1", form, "", CGI_SUCCESS, {{"a", "1"}}, {}, 1, "3", "b=2"},
        {"POST", "POST", "a=1", form, "b=2", CGI_SUCCESS, {{"a", "1"}, {"b", "2"}}, {}, 1},
        {"PUT with JSON", "PUT", "id=5", json, "{\"n\":1}", CGI_SUCCESS, {{"id", "5"}},
         "{\"n\":1}", 1},
        {"PATCH with a form body", "PATCH", nullptr, form, "b=2", CGI_SUCCESS, {{"b", "2"}}, {}},
        {"DELETE without a body", "DELETE", "id=5", nullptr, "", CGI_SUCCESS, {{"id", "5"}}, {},
         1},
        {"any token is a method", "X-Custom_1!", nullptr, json, "[]", CGI_SUCCESS, {}, "[]"},
        {"a method in lower case is another method", "get", nullptr, json, "[]", CGI_SUCCESS, {},
         "[]"},
        {"no method", nullptr, "a=1", nullptr, "", CGI_ERR_METHOD, {}, {}},
        {"an empty method", "", "a=1", nullptr, "", CGI_ERR_METHOD, {}, {}},
        {"a method with a blank", "PU T", "a=1", nullptr, "", CGI_ERR_METHOD, {}, {}},
        {"a method with a separator", "PUT/1", "a=1", nullptr, "", CGI_ERR_METHOD, {}, {}},
        {"a method with a byte above 0x7F", "PUT\xC3\xA9", nullptr, nullptr, "", CGI_ERR_METHOD,
         {}, {}},
    });
}

// A request that breaks two of the load's rules gets the status of the
// check made first: the method, the length's form, the multipart boundary,
// then the body limit.
TEST_F(RequestLoadTest, TwoRulesBrokenAtOnce)
{
    // With 5 in force, the length "9" breaks the limit while "x" breaks the length's form.
    CGI_set_body_limit(5);
    // Neighbouring cases differ by the rule that wins. The last one has no boundary to miss, so
    // the same "9" now gets as far as the limit.
    check({
        {"a method that is not a token and a bad length", "PU T", nullptr,
         "multipart/form-data", "", CGI_ERR_METHOD, {}, {}, 0, "x", "--XyZ--\r\n"},
        {"a bad length and no boundary", "PUT", nullptr, "multipart/form-data", "",
         CGI_ERR_LENGTH_RANGE, {}, {}, 0, "x", "--XyZ--\r\n"},
        {"no boundary and a length above the limit", "POST", nullptr, "multipart/form-data", "",
         CGI_ERR_FORM, {}, {}, 0, "9", "--XyZ--\r\n"},
        {"another type above the limit", "PUT", nullptr, json, "", CGI_ERR_TOO_LARGE, {}, {}, 0,
         "9", "[1,2,3,4]"},
    });
    // check() uses EXPECT, so this runs even after a failed case and the small limit does not
    // reach later tests.
    CGI_set_body_limit(67108864);
}

TEST_F(RequestLoadTest, LengthAndLimitHoldForEveryType)
{
    CGI_set_body_limit(5);
    // The limit is inclusive: the 5 bytes of "[1,2]" pass and a length of 6 is refused before any
    // read. 18446744073709551616 is 2 to the 64th, one more than a 64-bit size_t holds.
    check({
        {"no length: no body", "PUT", "q=1", json, "", CGI_SUCCESS, {{"q", "1"}}, {}, 1, nullptr,
         "{}"},
        {"an empty length", "PUT", nullptr, json, "", CGI_SUCCESS, {}, {}, 0, "", "{}"},
        {"zero", "PUT", nullptr, json, "", CGI_SUCCESS, {}, {}, 0, "0", "{}"},
        {"at the limit", "PUT", nullptr, json, "[1,2]", CGI_SUCCESS, {}, "[1,2]"},
        {"above the limit, nothing read", "PUT", "q=1", json, "", CGI_ERR_TOO_LARGE, {}, {}, 0,
         "6", "[1,23]"},
        {"above it without a type", "DELETE", nullptr, nullptr, "", CGI_ERR_TOO_LARGE, {}, {}, 0,
         "6", "[1,23]"},
        {"a sign", "PUT", "q=1", json, "", CGI_ERR_LENGTH_RANGE, {}, {}, 0, "+2", "{}"},
        {"a blank", "PUT", "q=1", json, "", CGI_ERR_LENGTH_RANGE, {}, {}, 0, "2 ", "{}"},
        {"beyond size_t", "PUT", "q=1", json, "", CGI_ERR_LENGTH_RANGE, {}, {}, 0,
         "18446744073709551616", "{}"},
        {"a short body", "PUT", "q=1", json, "{}", CGI_ERR_SHORT_BODY, {}, {}, 0, "3"},
        {"bytes beyond the length stay", "PUT", nullptr, json, "{}", CGI_SUCCESS, {}, "{}", 0,
         nullptr, "tail"},
    });
    CGI_set_body_limit(67108864);
}

TEST_F(RequestLoadTest, BodiesOfEveryType)
{
    // The s suffix keeps all 4 bytes; a plain literal would end at the first NUL when made a
    // string.
    const std::string with_nul = "a\0b\0"s;
    const std::string parts = "--XyZ\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nx\r\n"
                              "--XyZ--\r\n";
    // The media type is compared whole, without regard to case, outer blanks or parameters. A
    // missing boundary is found before reading, so parts stays unread; the broken body has a
    // boundary and is read before it is refused.
    check({
        {"no type: kept", "PUT", nullptr, nullptr, "raw", CGI_SUCCESS, {}, "raw"},
        {"NUL bytes kept", "POST", "q", "application/octet-stream", with_nul, CGI_SUCCESS,
         {{"q", {}}}, with_nul, 1},
        {"a body that looks like a form but is not typed so", "POST", nullptr, "text/plain",
         "a=1", CGI_SUCCESS, {}, "a=1"},
        {"a type that only begins like the form type", "PUT", nullptr,
         "application/x-www-form-urlencodedx", "a=1", CGI_SUCCESS, {}, "a=1"},
        {"the form type in any case, with a charset", "PUT", "q=0",
         " Application/X-WWW-Form-URLencoded ; charset=utf-8", "a=1&b=%41", CGI_SUCCESS,
         {{"q", "0"}, {"a", "1"}, {"b", "A"}}, {}, 1},
        {"multipart", "PUT", "q=0&r", multipart, parts, CGI_SUCCESS,
         {{"q", "0"}, {"r", {}}, {"t", "x"}}, {}, 2},
        {"multipart without a boundary: nothing read", "PUT", "q=0", "multipart/form-data", "",
         CGI_ERR_FORM, {}, {}, 0, "6", parts},
        {"a broken multipart body", "POST", nullptr, multipart, "--XyZ\r\n", CGI_ERR_FORM, {},
         {}},
    });
}

TEST_F(RequestLoadTest, FilesAsTheFormLoadKeepsThem)
{
    const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; "
                             "filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\nhi\0!\r\n"
                             "--XyZ--\r\n"s;
    request("PUT", nullptr, std::to_string(body.size()).c_str(), multipart);
    stdin_file(body);
    ASSERT_EQ(CGI_save_request(), CGI_SUCCESS);
    ASSERT_EQ(CGI_number_of_files(), 1);
    const CGI_file *file = CGI_get_file("f");
    ASSERT_NE(file, nullptr);
    // The size counts the NUL, so 4 bytes are compared.
    EXPECT_EQ(std::string(file->data, file->size), "hi\0!"s);
    EXPECT_EQ(loaded_body(), Text());
}

TEST_F(RequestLoadTest, AFailedLoadAfterAGoodOneLeavesNothing)
{
    // In a child: the second load forgets the first one's block without
    // releasing it, as every load does.
    int status = in_child([] {
        request("PUT", "q=1", "2", json);
        stdin_file("{}");
        // Without a kept body here, the emptiness checked after the second load would prove
        // nothing. Each return value names the step that failed.
        if (CGI_save_request() != CGI_SUCCESS || loaded_body() != Text("{}"))
            return 1;
        // The method stays in force; the body now ends early.
        set_env("CONTENT_LENGTH", "9");
        // The first load consumed the input, so it is supplied again: 2 bytes against a claimed 9.
        stdin_file("{}");
        if (CGI_save_request() != CGI_ERR_SHORT_BODY)
            return 2;
        size_t length = 1;
        // No CGI_cleanup() comes between the loads, so the failing load itself must have cleared
        // all of this.
        bool empty = CGI_get_body(&length) == nullptr && length == 0 && cgidata == nullptr &&
                     CGI_number_of_parameters() == 0 && CGI_get_query() == nullptr &&
                     CGI_number_of_query_parameters() == 0;
        return empty ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(RequestLoadTest, APresetQueryMakesAGet)
{
    request("PUT", "a=1", "2", json);
    stdin_file("{}");
    // The preset query replaces both a=1 and the effect of PUT, so the two body bytes stay unread.
    CGI_set_query("b=2&c");
    ASSERT_EQ(CGI_save_request(), CGI_SUCCESS);
    expect_store("b=2&c", {{"b", "2"}, {"c", {}}}, "{}");
    EXPECT_EQ(loaded_body(), Text());
    EXPECT_EQ(CGI_number_of_query_parameters(), 2);
}

TEST_F(RequestLoadTest, TheBodyGoesWithCleanup)
{
    request("PUT", nullptr, "2", json);
    stdin_file("{}");
    ASSERT_EQ(CGI_save_request(), CGI_SUCCESS);
    CGI_cleanup();
    EXPECT_EQ(loaded_body(), Text());
}

// Where the query's records end, after each of the loads: the query's
// pairs always come first.
struct QueryCountCase {
    const char *label;
    int (*load)();
    const char *method;
    const char *query;
    const char *content_type;
    std::string body;
    // All records; less query_records, it gives those that came from the body.
    int records;
    int query_records;
};

TEST_F(RequestLoadTest, QueryRecordsAfterEveryLoad)
{
    // In "a&&b" the empty piece between the separators counts as a record, so the query gives 3
    // and the body's c=3 makes 4.
    const std::vector<QueryCountCase> cases = {
        {"save_env GET", CGI_save_env, "GET", "a=1&b=2", nullptr, "", 2, 2},
        {"save_env GET without a query", CGI_save_env, "GET", "", nullptr, "", 0, 0},
        {"save_env POST takes the query", CGI_save_env, "POST", "a=1", form, "b=2", 1, 1},
        {"save_env POST without a query takes the body", CGI_save_env, "POST", nullptr, form,
         "b=2&c=3", 2, 0},
        {"query and body joined", CGI_save_params_in_query_and_body, "POST", "a=1&b", form,
         "c=3&d=4", 4, 2},
        {"query and body, no query", CGI_save_params_in_query_and_body, "POST", nullptr, form,
         "c=3", 1, 0},
        {"query and body, another type", CGI_save_params_in_query_and_body, "POST", "a=1",
         "text/plain", "c=3", 1, 1},
        {"save_form", CGI_save_form, "POST", "a&&b", form, "c=3", 4, 3},
        {"save_form GET", CGI_save_form, "GET", "a=1", nullptr, "", 1, 1},
        {"save_request with JSON", CGI_save_request, "PUT", "a=1&b=2", json, "[]", 2, 2},
    };
    for (const QueryCountCase &c : cases) {
        SCOPED_TRACE(c.label);
        CGI_cleanup();
        request(c.method, c.query, std::to_string(c.body.size()).c_str(), c.content_type);
        stdin_file(c.body);
        // The counts mean nothing after a failed load, so this ends the whole test.
        ASSERT_EQ(c.load(), CGI_SUCCESS);
        EXPECT_EQ(CGI_number_of_parameters(), c.records);
        EXPECT_EQ(CGI_number_of_query_parameters(), c.query_records);
    }
    // The last case left 2 query records, so the 0 below comes from the cleanup.
    CGI_cleanup();
    EXPECT_EQ(CGI_number_of_query_parameters(), 0);
}

} // namespace
} // namespace norvel_test
