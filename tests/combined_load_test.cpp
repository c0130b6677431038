// SPDX-License-Identifier: MIT
// CGI_save_params_in_query_and_body: the query string and the first line of
// a form-encoded body joined into one parameter string, the checks on
// CONTENT_LENGTH and CONTENT_TYPE, and repeated loads.
#include "support/cgi_fixture.h"

#include <string>
#include <vector>

namespace norvel_test {
namespace {

constexpr const char form[] = "application/x-www-form-urlencoded";

// One POST request.  Where a row says nothing else the type is the form
// type, the length is 3 and the body x=1.
struct LoadCase {
    const char *label;
    const char *query;          // QUERY_STRING; null leaves it unset
    const char *content_length; // null leaves it unset
    const char *content_type;   // null leaves it unset
    std::string body;
    Input input;
    int status;
    Text raw; // CGI_get_query() afterwards
    std::vector<Pair> table;
    std::string unread; // what standard input still holds
};

class CombinedLoadTest : public CgiTest {
protected:
    static void check(const std::vector<LoadCase> &cases)
    {
        for (const LoadCase &c : cases) {
            SCOPED_TRACE(c.label);
            CGI_cleanup();
            request("POST", c.query, c.content_length, c.content_type);
            stdin_from(c.input, c.body);
            EXPECT_EQ(CGI_save_params_in_query_and_body(), c.status);
            expect_store(c.raw, c.table, c.unread);
        }
    }
};

TEST_F(CombinedLoadTest, QueryAndBodyAreJoinedWithAnAmpersand)
{
    check({
        {"query and body", "q=9", "3", form, "x=1", Input::file, CGI_SUCCESS, "q=9&x=1",
         {{"q", "9"}, {"x", "1"}}, ""},
        {"query and body from a pipe", "q=9", "3", form, "x=1", Input::pipe, CGI_SUCCESS,
         "q=9&x=1", {{"q", "9"}, {"x", "1"}}, ""},
        {"an empty QUERY_STRING", "", "3", form, "x=1", Input::file, CGI_SUCCESS, "x=1",
         {{"x", "1"}}, ""},
        {"no QUERY_STRING", nullptr, "3", form, "x=1", Input::file, CGI_SUCCESS, "x=1",
         {{"x", "1"}}, ""},
        {"a body shorter than the length is no error", nullptr, "5", form, "x=1", Input::file,
         CGI_SUCCESS, "x=1", {{"x", "1"}}, ""},
        {"nor with a query", "q=9", "100", form, "x=1", Input::file, CGI_SUCCESS, "q=9&x=1",
         {{"q", "9"}, {"x", "1"}}, ""},
        {"a length that cuts a value", nullptr, "2", form, "x=1", Input::file, CGI_SUCCESS, "x=",
         {{"x", ""}}, "1"},
        {"a length that cuts a value, with a query", "q=9", "2", form, "x=1&y", Input::file,
         CGI_SUCCESS, "q=9&x=", {{"q", "9"}, {"x", ""}}, "1&y"},
        {"the length is converted like strtol", "q=9", " +3abc", form, "x=1&y", Input::file,
         CGI_SUCCESS, "q=9&x=1", {{"q", "9"}, {"x", "1"}}, "&y"},
    });
}

// The body is read with fgets(): it ends after its first LF, which stays in
// the raw string, and what follows stays on standard input.
TEST_F(CombinedLoadTest, BodyEndsAfterItsFirstLineFeed)
{
    check({
        {"a LF inside the length", nullptr, "9", form, "x=1\ny=2&z", Input::file, CGI_SUCCESS,
         "x=1\n", {{"x", "1"}}, "y=2&z"},
        {"a LF inside the length, from a pipe", "q=9", "9", form, "x=1\ny=2&z", Input::pipe,
         CGI_SUCCESS, "q=9&x=1\n", {{"q", "9"}, {"x", "1"}}, "y=2&z"},
        {"CR LF keeps the CR in the value", nullptr, "5", form, "x=1\r\n", Input::file,
         CGI_SUCCESS, "x=1\r\n", {{"x", "1\r"}}, ""},
        {"a body of one LF after a query", "q=9", "1", form, "\n", Input::file, CGI_SUCCESS,
         "q=9&\n", {{"q", "9"}, {"\n", {}}}, ""},
    });
}

// With no body at all the block reserved for it stays zero-filled.
TEST_F(CombinedLoadTest, MissingBodyLeavesTheReservedRoomEmpty)
{
    const std::string nul3("\0\0\0", 3);
    check({
        {"a query and an empty standard input: no & is put", "q=9", "3", form, "", Input::file,
         CGI_SUCCESS, "q=9", {{"q", "9"}}, ""},
        {"a query and standard input at its end", "q=9", "3", form, "", Input::at_end, CGI_SUCCESS,
         "q=9", {{"q", "9"}}, ""},
        {"a query and an empty pipe", "q=9", "3", form, "", Input::pipe, CGI_SUCCESS, "q=9",
         {{"q", "9"}}, ""},
        {"no query and no body: one record without name", nullptr, "3", form, "", Input::file,
         CGI_SUCCESS, "", {{{}, {}}}, ""},
        {"no query and a body of NUL bytes", nullptr, "3", form, nul3, Input::file, CGI_SUCCESS,
         "", {{{}, {}}}, ""},
        {"a query and a body of NUL bytes: the & is put", "q=9", "3", form, nul3, Input::file,
         CGI_SUCCESS, "q=9&", {{"q", "9"}, {"", {}}}, ""},
    });
}

// Any type but the exact form type: only the query string is loaded, the
// body stays unread and CONTENT_LENGTH is not converted.
TEST_F(CombinedLoadTest, OtherContentTypesLoadOnlyTheQuery)
{
    const char *charset = "application/x-www-form-urlencoded; charset=UTF-8";
    const char *capital = "Application/x-www-form-urlencoded";
    check({
        {"text/plain", "q=9", "3", "text/plain", "x=1", Input::file, CGI_SUCCESS, "q=9",
         {{"q", "9"}}, "x=1"},
        {"no type", "q=9", "3", nullptr, "x=1", Input::file, CGI_SUCCESS, "q=9", {{"q", "9"}},
         "x=1"},
        {"the form type with a charset", "q=9", "3", charset, "x=1", Input::file, CGI_SUCCESS,
         "q=9", {{"q", "9"}}, "x=1"},
        {"the form type capitalised", "q=9", "3", capital, "x=1", Input::file, CGI_SUCCESS, "q=9",
         {{"q", "9"}}, "x=1"},
        {"an empty type", "q=9", "3", "", "x=1", Input::file, CGI_SUCCESS, "q=9", {{"q", "9"}},
         "x=1"},
        {"a length without digits is not converted", "q=9", "abc", "text/plain", "x=1",
         Input::file, CGI_SUCCESS, "q=9", {{"q", "9"}}, "x=1"},
        {"eleven nines are not converted", "q=9", "99999999999", "text/plain", "x=1", Input::file,
         CGI_SUCCESS, "q=9", {{"q", "9"}}, "x=1"},
        {"a negative length is not converted", "q=9", "-1", nullptr, "x=1", Input::file,
         CGI_SUCCESS, "q=9", {{"q", "9"}}, "x=1"},
        {"no type and no query", nullptr, "3", nullptr, "x=1", Input::file, CGI_SUCCESS, {}, {},
         "x=1"},
        {"text/plain and an empty query", "", "3", "text/plain", "x=1", Input::file, CGI_SUCCESS,
         {}, {}, "x=1"},
        {"a charset and no query", nullptr, "3", charset, "x=1", Input::file, CGI_SUCCESS, {}, {},
         "x=1"},
        {"capitalised and no query", nullptr, "3", capital, "x=1", Input::file, CGI_SUCCESS, {}, {},
         "x=1"},
    });
}

TEST_F(CombinedLoadTest, LengthUnsetOrEmptyIsStatus7)
{
    check({
        {"unset", nullptr, nullptr, form, "x=1", Input::file, CGI_ERR_NO_LENGTH, {}, {}, "x=1"},
        {"empty", nullptr, "", form, "x=1", Input::file, CGI_ERR_NO_LENGTH, {}, {}, "x=1"},
        {"unset, with a query", "q=9", nullptr, form, "x=1", Input::file, CGI_ERR_NO_LENGTH, {},
         {}, "x=1"},
        {"empty, with a query", "q=9", "", form, "x=1", Input::file, CGI_ERR_NO_LENGTH, {}, {},
         "x=1"},
        {"unset, with a query and another type", "q=9", nullptr, "text/plain", "x=1", Input::file,
         CGI_ERR_NO_LENGTH, {}, {}, "x=1"},
    });
}

// A length that converts to 0 is no error here: the query alone, or
// nothing, and standard input is not read.
TEST_F(CombinedLoadTest, LengthZeroLoadsTheQueryAlone)
{
    check({
        {"0", nullptr, "0", form, "x=1", Input::file, CGI_SUCCESS, {}, {}, "x=1"},
        {"no digits", nullptr, "abc", form, "x=1", Input::file, CGI_SUCCESS, {}, {}, "x=1"},
        {"0x3 reads as 0", nullptr, "0x3", form, "x=1", Input::file, CGI_SUCCESS, {}, {}, "x=1"},
        {"0 with a query", "q=9", "0", form, "x=1", Input::file, CGI_SUCCESS, "q=9", {{"q", "9"}},
         "x=1"},
        {"no digits with a query", "q=9", "abc", form, "x=1", Input::file, CGI_SUCCESS, "q=9",
         {{"q", "9"}}, "x=1"},
    });
}

// Out of the 32-bit range, negative, or too large for the block that also
// holds the query, "&" and the NUL: status 1, nothing read.
TEST_F(CombinedLoadTest, LengthOutOfRangeIsStatus1)
{
    struct Length {
        const char *label;
        const char *value;
    };
    const std::vector<Length> lengths = {
        {"INT32_MAX + 1", "2147483648"},
        {"eleven nines", "99999999999"},
        {"2^32 + 3, which narrowing would make 3", "4294967299"},
        {"below INT32_MIN", "-2147483649"},
        {"far below INT32_MIN", "-99999999999"},
        {"beyond the range of long", "99999999999999999999999"},
        {"-1", "-1"},
        {"INT32_MIN", "-2147483648"},
    };
    std::vector<LoadCase> cases;
    for (const Length &length : lengths) {
        for (const char *query : {static_cast<const char *>(nullptr), "q=9"}) {
            cases.push_back({length.label, query, length.value, form, "x=1", Input::file,
                             CGI_ERR_LENGTH_RANGE, {}, {}, "x=1"});
        }
    }
    // The block takes the length plus the query, its "&" and the NUL.
    cases.push_back({"INT32_MAX leaves no room for the NUL", nullptr, "2147483647", form, "x=1",
                     Input::file, CGI_ERR_LENGTH_RANGE, {}, {}, "x=1"});
    cases.push_back({"INT32_MAX - 4 with the 4 bytes of q=9&", "q=9", "2147483643", form, "x=1",
                     Input::file, CGI_ERR_LENGTH_RANGE, {}, {}, "x=1"});
    check(cases);
}

// The largest lengths that still fit: the block is reserved, only what
// arrives is read.
TEST_F(CombinedLoadTest, LargestLengthThatFitsIsAccepted)
{
    check({
        {"INT32_MAX - 1 without query", nullptr, "2147483646", form, "x=1", Input::file,
         CGI_SUCCESS, "x=1", {{"x", "1"}}, ""},
        {"INT32_MAX - 5 with the query q=9", "q=9", "2147483642", form, "x=1", Input::file,
         CGI_SUCCESS, "q=9&x=1", {{"q", "9"}, {"x", "1"}}, ""},
    });
}

// The query text captured by the first load is joined with what standard
// input delivers to the second one, even after QUERY_STRING changed.
TEST_F(CombinedLoadTest, SecondLoadJoinsTheCapturedQueryWithTheNewBody)
{
    request("POST", "q=9", "3", form);
    stdin_file("x=1y=2");
    ASSERT_EQ(CGI_save_params_in_query_and_body(), CGI_SUCCESS);
    EXPECT_EQ(loaded_query(), "q=9&x=1");
    char *first_x = CGI_get_value("x");
    char *first_query = CGI_get_query();

    EarlierLoad first;
    set_env("QUERY_STRING", "r=8");
    ASSERT_EQ(CGI_save_params_in_query_and_body(), CGI_SUCCESS);
    EXPECT_EQ(loaded_query(), "q=9&y=2");
    EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"q", "9"}, {"y", "2"}}));
    EXPECT_STREQ(first_x, "1");
    EXPECT_STREQ(first_query, "q=9&x=1");

    // Standard input is at its end now: the query alone, without "&".
    EarlierLoad second;
    ASSERT_EQ(CGI_save_params_in_query_and_body(), CGI_SUCCESS);
    EXPECT_EQ(loaded_query(), "q=9");
    EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"q", "9"}}));
}

// An empty QUERY_STRING, once captured, stays the query of later loads.
TEST_F(CombinedLoadTest, SecondLoadKeepsACapturedEmptyQuery)
{
    request("POST", "", "3", form);
    stdin_file("x=1y=2");
    ASSERT_EQ(CGI_save_params_in_query_and_body(), CGI_SUCCESS);
    EarlierLoad first;
    set_env("QUERY_STRING", "r=8");
    ASSERT_EQ(CGI_save_params_in_query_and_body(), CGI_SUCCESS);
    EXPECT_EQ(loaded_query(), "y=2");
    EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"y", "2"}}));
}

// A failure leaves an empty store; the next load reads CONTENT_LENGTH and
// standard input again.
TEST_F(CombinedLoadTest, FailedLoadDoesNotSpoilTheNextLoad)
{
    request("POST", "q=9", "3", form);
    stdin_file("x=1y=2");
    ASSERT_EQ(CGI_save_params_in_query_and_body(), CGI_SUCCESS);
    EarlierLoad first;
    set_env("CONTENT_LENGTH", "-1");
    EXPECT_EQ(CGI_save_params_in_query_and_body(), CGI_ERR_LENGTH_RANGE);
    EXPECT_EQ(cgidata, nullptr);
    EXPECT_EQ(CGI_number_of_parameters(), 0);
    EXPECT_EQ(CGI_get_query(), nullptr);
    set_env("CONTENT_LENGTH", nullptr);
    EXPECT_EQ(CGI_save_params_in_query_and_body(), CGI_ERR_NO_LENGTH);
    EXPECT_EQ(CGI_get_query(), nullptr);
    set_env("CONTENT_LENGTH", "3");
    ASSERT_EQ(CGI_save_params_in_query_and_body(), CGI_SUCCESS);
    EXPECT_EQ(loaded_query(), "q=9&y=2");
}

// GET requests and methods are handled as under CGI_save_env.
TEST_F(CombinedLoadTest, GetAndOtherMethods)
{
    request("GET", "a=1&b", "3", form);
    stdin_file("x=1");
    ASSERT_EQ(CGI_save_params_in_query_and_body(), CGI_SUCCESS);
    EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"a", "1"}, {"b", {}}}));
    EXPECT_EQ(rest_of_stdin(), "x=1");

    CGI_cleanup();
    request("GET", nullptr, "3", form);
    ASSERT_EQ(CGI_save_params_in_query_and_body(), CGI_SUCCESS);
    EXPECT_EQ(cgidata, nullptr);
    EXPECT_EQ(loaded_query(), "");

    for (const char *method : {static_cast<const char *>(nullptr), "HEAD", "post", ""}) {
        SCOPED_TRACE(method == nullptr ? "unset" : method);
        CGI_cleanup();
        request(method, "q=9", "3", form);
        stdin_file("x=1");
        EXPECT_EQ(CGI_save_params_in_query_and_body(), CGI_ERR_METHOD);
        EXPECT_EQ(CGI_get_query(), nullptr);
        EXPECT_EQ(rest_of_stdin(), "x=1");
    }
}

} // namespace
} // namespace norvel_test
