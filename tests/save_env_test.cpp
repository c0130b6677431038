// SPDX-License-Identifier: MIT
// CGI_save_env: the method, the GET path, the POST body read through
// CONTENT_LENGTH, every status, and what a failed or repeated load leaves
// for the next one.
#include "support/cgi_fixture.h"

#include <string>
#include <vector>

namespace norvel_test {
namespace {

struct LoadCase {
    const char *label;
    const char *method;
    const char *query;          // QUERY_STRING; null leaves it unset
    const char *content_length; // null leaves it unset
    std::string body;
    Input input;
    int status;
    Text raw; // CGI_get_query() afterwards
    std::vector<Pair> table;
    std::string unread; // what standard input still holds
};

class SaveEnvTest : public CgiTest {
protected:
    static void check(const std::vector<LoadCase> &cases)
    {
        for (const LoadCase &c : cases) {
            SCOPED_TRACE(c.label);
            CGI_cleanup();
            request(c.method, c.query, c.content_length);
            stdin_from(c.input, c.body);
            EXPECT_EQ(CGI_save_env(), c.status);
            expect_store(c.raw, c.table, c.unread);
        }
    }
};

const std::string nul3("\0\0\0", 3);

TEST_F(SaveEnvTest, GetRequestsUseOnlyTheQueryString)
{
    check({
        {"a query with an empty pair", "GET", "a=1&&b", "3", "x=1", Input::file, CGI_SUCCESS,
         "a=1&&b", {{"a", "1"}, {"", {}}, {"b", {}}}, "x=1"},
        {"no QUERY_STRING gives an empty raw string", "GET", nullptr, "3", "x=1", Input::file,
         CGI_SUCCESS, "", {}, "x=1"},
        {"an empty QUERY_STRING", "GET", "", "3", "x=1", Input::file, CGI_SUCCESS, "", {}, "x=1"},
        {"CONTENT_LENGTH is not looked at", "GET", "q=9", "-1", "x=1", Input::file, CGI_SUCCESS,
         "q=9", {{"q", "9"}}, "x=1"},
        {"nor is a missing one", "GET", "q=9", nullptr, "x=1", Input::file, CGI_SUCCESS, "q=9",
         {{"q", "9"}}, "x=1"},
    });
}

// Every "&" counts, however long the string: lengths around the 16- and
// 64-byte blocks and the runs of 255 and 252 blocks in which the ampersands
// are counted, and a query of a million of them.
TEST_F(SaveEnvTest, EveryAmpersandOfALongQueryMakesARecord)
{
    for (size_t ampersands :
         {15, 16, 17, 31, 63, 64, 65, 4031, 4032, 4033, 4079, 4080, 4081, 4095, 4096, 8161, 1000000}) {
        for (const char *filler : {"", "a=1"}) {
            SCOPED_TRACE(std::to_string(ampersands) + " ampersands after \"" + filler + "\"");
            std::string query;
            for (size_t i = 0; i < ampersands; i++)
                query += std::string(filler) + "&";
            CGI_cleanup();
            request("GET", query.c_str());
            ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
            ASSERT_EQ(CGI_number_of_parameters(), static_cast<int>(ampersands) + 1);
            const Pair each = *filler ? Pair{"a", "1"} : Pair{"", {}};
            std::vector<Pair> table = loaded_table();
            size_t matching = 0;
            for (size_t i = 0; i < ampersands; i++)
                matching += table[i] == each;
            EXPECT_EQ(matching, ampersands);
            EXPECT_EQ(table.back(), (Pair{"", {}}));
        }
    }
}

TEST_F(SaveEnvTest, MethodsOtherThanGetAndPostAreRejected)
{
    check({
        {"no REQUEST_METHOD", nullptr, "q=9", "3", "x=1", Input::file, CGI_ERR_METHOD, {}, {},
         "x=1"},
        {"HEAD", "HEAD", "q=9", "3", "x=1", Input::file, CGI_ERR_METHOD, {}, {}, "x=1"},
        {"a lower-case get", "get", "q=9", "3", "x=1", Input::file, CGI_ERR_METHOD, {}, {}, "x=1"},
        {"a lower-case post", "post", nullptr, "3", "x=1", Input::file, CGI_ERR_METHOD, {}, {},
         "x=1"},
        {"an empty method", "", "q=9", "3", "x=1", Input::file, CGI_ERR_METHOD, {}, {}, "x=1"},
        {"GET with a trailing blank", "GET ", "q=9", "3", "x=1", Input::file, CGI_ERR_METHOD, {},
         {}, "x=1"},
    });
}

TEST_F(SaveEnvTest, PostReadsExactlyContentLengthBytesOfTheBody)
{
    check({
        {"no QUERY_STRING", "POST", nullptr, "3", "x=1", Input::file, CGI_SUCCESS, "x=1",
         {{"x", "1"}}, ""},
        {"an empty QUERY_STRING", "POST", "", "3", "x=1", Input::file, CGI_SUCCESS, "x=1",
         {{"x", "1"}}, ""},
        {"from a pipe", "POST", nullptr, "3", "x=1", Input::pipe, CGI_SUCCESS, "x=1",
         {{"x", "1"}}, ""},
        {"a longer body stays partly unread", "POST", nullptr, "3", "x=1&y=2", Input::file,
         CGI_SUCCESS, "x=1", {{"x", "1"}}, "&y=2"},
        {"a longer body in a pipe", "POST", nullptr, "3", "x=1&y=2", Input::pipe, CGI_SUCCESS,
         "x=1", {{"x", "1"}}, "&y=2"},
        {"a length that cuts a value", "POST", nullptr, "2", "x=1", Input::file, CGI_SUCCESS, "x=",
         {{"x", ""}}, "1"},
        {"three NUL bytes give one record without name", "POST", nullptr, "3", nul3, Input::file,
         CGI_SUCCESS, "", {{{}, {}}}, ""},
        {"a NUL ends the parameter string", "POST", nullptr, "7", std::string("x=1\0&y=", 7),
         Input::file, CGI_SUCCESS, "x=1", {{"x", "1"}}, ""},
        {"a LF ends a value and takes the place of a later pair", "POST", nullptr, "9",
         "x=1\ny=2&z", Input::file, CGI_SUCCESS, "x=1\ny=2&z", {{"x", "1"}, {"y", "2"}}, ""},
        {"CR LF keeps the CR", "POST", nullptr, "5", "x=1\r\n", Input::file, CGI_SUCCESS,
         "x=1\r\n", {{"x", "1\r"}}, ""},
        {"bytes from 0x80 up pass through", "POST", nullptr, "4", "n=\xff\x80", Input::file,
         CGI_SUCCESS, "n=\xff\x80", {{"n", "\xff\x80"}}, ""},
        {"a % at the very end stays", "POST", nullptr, "3", "a=%", Input::file, CGI_SUCCESS, "a=%",
         {{"a", "%"}}, ""},
        {"a % one byte before the end stays", "POST", nullptr, "4", "a=%4", Input::file,
         CGI_SUCCESS, "a=%4", {{"a", "%4"}}, ""},
    });
}

// Long runs of "%" that start no escape, in a name and in a value: each
// "%" with two bytes after it in its token becomes "?" and takes them, and
// the load goes through the run once (a look for the token's end at every
// "%" would not finish).
TEST_F(SaveEnvTest, LongRunsOfLoneEscapesDecodeInOnePass)
{
    const size_t run = 3000000;
    const std::string percents(run + 1, '%');
    std::string body = percents + "=" + percents;
    request("POST", nullptr, std::to_string(body.size()).c_str());
    stdin_file(body);
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    const std::string decoded = std::string(run / 3, '?') + "%";
    EXPECT_EQ(loaded_table(), (std::vector<Pair>{{decoded, decoded}}));
}

// A NUL in a long body ends the parameters wherever it falls, also when
// the ampersands are counted in blocks: the records follow the "&" before it.
TEST_F(SaveEnvTest, NulInALongBodyEndsTheParameters)
{
    for (size_t pairs_before : {0, 3, 4, 5, 8, 15, 16, 17, 64, 1100}) {
        SCOPED_TRACE(std::to_string(pairs_before) + " pairs before the NUL");
        std::string body;
        std::vector<Pair> table;
        for (size_t i = 0; i < pairs_before; i++) {
            body += "a=1&";
            table.push_back({"a", "1"});
        }
        // After the last "&" an empty name; with nothing before the NUL the
        // string is empty, and its one record is left unfilled.
        table.push_back(pairs_before > 0 ? Pair{"", {}} : Pair{});
        std::string raw = body;
        body += std::string(1, '\0') + "&b=2&c=3&d=4&e=5&f=6";
        CGI_cleanup();
        request("POST", nullptr, std::to_string(body.size()).c_str());
        stdin_file(body);
        ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
        expect_store(raw, table, "");
    }
}

// With a query string the parameters come from it, and the body is left
// alone whatever its length.
TEST_F(SaveEnvTest, PostWithAQueryStringLeavesTheBodyUnread)
{
    check({
        {"length matching the body", "POST", "q=9", "3", "x=1", Input::file, CGI_SUCCESS, "q=9",
         {{"q", "9"}}, "x=1"},
        {"length beyond the body", "POST", "q=9", "5", "x=1", Input::file, CGI_SUCCESS, "q=9",
         {{"q", "9"}}, "x=1"},
        {"standard input at its end", "POST", "q=9", "3", "", Input::at_end, CGI_SUCCESS, "q=9",
         {{"q", "9"}}, ""},
        {"a negative length is not used", "POST", "q=9", "-1", "x=1", Input::file, CGI_SUCCESS,
         "q=9", {{"q", "9"}}, "x=1"},
        {"nor is one beyond the 32-bit range", "POST", "q=9", "99999999999", "x=1", Input::file,
         CGI_SUCCESS, "q=9", {{"q", "9"}}, "x=1"},
    });
}

TEST_F(SaveEnvTest, ContentLengthConvertsLikeStrtolInBaseTen)
{
    const std::string body = "x=1&y=2";
    check({
        {"trailing text is ignored", "POST", nullptr, "3abc", body, Input::file, CGI_SUCCESS,
         "x=1", {{"x", "1"}}, "&y=2"},
        {"a plus sign", "POST", nullptr, "+3", body, Input::file, CGI_SUCCESS, "x=1",
         {{"x", "1"}}, "&y=2"},
        {"leading blanks", "POST", nullptr, " \t3", body, Input::file, CGI_SUCCESS, "x=1",
         {{"x", "1"}}, "&y=2"},
        {"leading zeros are decimal", "POST", nullptr, "010", "a=1&b=2&c=3", Input::file,
         CGI_SUCCESS, "a=1&b=2&c=", {{"a", "1"}, {"b", "2"}, {"c", ""}}, "3"},
        {"0x3 reads as 0", "POST", nullptr, "0x3", body, Input::file, CGI_ERR_NO_LENGTH, {}, {},
         body},
    });
}

TEST_F(SaveEnvTest, MissingOrZeroContentLengthIsStatus7)
{
    const std::string body = "x=1";
    check({
        {"unset", "POST", nullptr, nullptr, body, Input::file, CGI_ERR_NO_LENGTH, {}, {}, body},
        {"empty", "POST", nullptr, "", body, Input::file, CGI_ERR_NO_LENGTH, {}, {}, body},
        {"0", "POST", nullptr, "0", body, Input::file, CGI_ERR_NO_LENGTH, {}, {}, body},
        {"-0", "POST", nullptr, "-0", body, Input::file, CGI_ERR_NO_LENGTH, {}, {}, body},
        {"no digits", "POST", nullptr, "abc", body, Input::file, CGI_ERR_NO_LENGTH, {}, {}, body},
        {"blanks only", "POST", nullptr, "  ", body, Input::file, CGI_ERR_NO_LENGTH, {}, {}, body},
        {"unset, with a query string", "POST", "q=9", nullptr, body, Input::file,
         CGI_ERR_NO_LENGTH, {}, {}, body},
        {"empty, with a query string", "POST", "q=9", "", body, Input::file, CGI_ERR_NO_LENGTH, {},
         {}, body},
        {"0, with a query string", "POST", "q=9", "0", body, Input::file, CGI_ERR_NO_LENGTH, {}, {},
         body},
        {"abc, with a query string", "POST", "q=9", "abc", body, Input::file, CGI_ERR_NO_LENGTH,
         {}, {}, body},
    });
}

// A body shorter than CONTENT_LENGTH is status 10 and leaves nothing behind.
// Lengths beyond the 32-bit range are clamped to its upper limit: narrowed
// instead, 4294967299 would become 3 and 4294967309 would become 13, and
// both bodies below would then load.
TEST_F(SaveEnvTest, ShortBodyIsStatus10)
{
    check({
        {"two bytes short", "POST", nullptr, "5", "x=1", Input::file, CGI_ERR_SHORT_BODY, {}, {},
         ""},
        {"two bytes short, from a pipe", "POST", nullptr, "5", "x=1", Input::pipe,
         CGI_ERR_SHORT_BODY, {}, {}, ""},
        {"an empty standard input", "POST", nullptr, "3", "", Input::file, CGI_ERR_SHORT_BODY, {},
         {}, ""},
        {"an empty pipe", "POST", nullptr, "3", "", Input::pipe, CGI_ERR_SHORT_BODY, {}, {}, ""},
        {"standard input read to its end", "POST", nullptr, "3", "", Input::at_end,
         CGI_ERR_SHORT_BODY, {}, {}, ""},
        {"an empty QUERY_STRING reads the body too", "POST", "", "5", "x=1", Input::file,
         CGI_ERR_SHORT_BODY, {}, {}, ""},
        {"a length far beyond the body", "POST", nullptr, "1000000", "x=1", Input::file,
         CGI_ERR_SHORT_BODY, {}, {}, ""},
        {"2^32 + 3 clamps to INT32_MAX", "POST", nullptr, "4294967299", "x=1", Input::file,
         CGI_ERR_SHORT_BODY, {}, {}, ""},
        {"2^32 + 13 clamps to INT32_MAX", "POST", nullptr, "4294967309", "a=1&b=2&c=3xyz",
         Input::file, CGI_ERR_SHORT_BODY, {}, {}, ""},
        {"INT32_MAX itself", "POST", nullptr, "2147483647", "x=1", Input::file, CGI_ERR_SHORT_BODY,
         {}, {}, ""},
    });
}

// A negative length where the body would be read: nothing is read.  Below
// the 32-bit range the value clamps to its lower limit, still negative.
TEST_F(SaveEnvTest, NegativeLengthForTheBodyIsStatus1)
{
    const std::string body = "x=1";
    check({
        {"-1", "POST", nullptr, "-1", body, Input::file, CGI_ERR_LENGTH_RANGE, {}, {}, body},
        {"-1 with an empty QUERY_STRING", "POST", "", "-1", body, Input::file,
         CGI_ERR_LENGTH_RANGE, {}, {}, body},
        {"INT32_MIN", "POST", nullptr, "-2147483648", body, Input::file, CGI_ERR_LENGTH_RANGE, {},
         {}, body},
        {"below INT32_MIN", "POST", nullptr, "-99999999999", body, Input::file,
         CGI_ERR_LENGTH_RANGE, {}, {}, body},
        {"-(2^32 - 3), which narrowing would make 3", "POST", nullptr, "-4294967293", body,
         Input::file, CGI_ERR_LENGTH_RANGE, {}, {}, body},
    });
}

// A failed load after a good one: the new table is empty, and the strings
// of the first one stay valid because a load never releases them.
TEST_F(SaveEnvTest, RepeatedPostLoadsReadStandardInputAgain)
{
    request("POST", nullptr, "3");
    stdin_file("x=1y=2");
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    char *name = nullptr;
    char *value = nullptr;
    CGI_get_name_value_pair(0, &name, &value);
    char *first_query = CGI_get_query();

    EarlierLoad first;
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"y", "2"}}));

    EarlierLoad second;
    EXPECT_EQ(CGI_save_env(), CGI_ERR_SHORT_BODY);
    EXPECT_EQ(cgidata, nullptr);
    EXPECT_EQ(CGI_number_of_parameters(), 0);
    EXPECT_EQ(CGI_get_query(), nullptr);
    EXPECT_STREQ(name, "x");
    EXPECT_STREQ(value, "1");
    EXPECT_STREQ(first_query, "x=1");
}

// An empty QUERY_STRING, once captured, is the query of every later load:
// the second load reads no body.
TEST_F(SaveEnvTest, CapturedEmptyQueryStringBeatsTheBodyOnTheNextLoad)
{
    request("POST", "", "3");
    stdin_file("x=1y=2");
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"x", "1"}}));

    EarlierLoad first;
    set_env("QUERY_STRING", "q=9");
    EXPECT_EQ(CGI_save_env(), CGI_SUCCESS);
    EXPECT_EQ(cgidata, nullptr);
    EXPECT_EQ(CGI_number_of_parameters(), 0);
    EXPECT_EQ(loaded_query(), "");
    EXPECT_EQ(rest_of_stdin(), "y=2");
}

TEST_F(SaveEnvTest, CapturedQueryStringStaysInForceForPost)
{
    request("POST", "q=9", "3");
    stdin_file("x=1");
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    EarlierLoad first;
    request("GET", "r=8", "3");
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"q", "9"}}));
    EXPECT_EQ(rest_of_stdin(), "x=1");
}

TEST_F(SaveEnvTest, UnsetMethodIsReadAgainOnTheNextLoad)
{
    request(nullptr, "q=9");
    ASSERT_EQ(CGI_save_env(), CGI_ERR_METHOD);
    set_env("REQUEST_METHOD", "GET");
    EXPECT_EQ(CGI_save_env(), CGI_SUCCESS);
    EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"q", "9"}}));
}

// A rejected method is captured like any other and keeps failing until the
// clean-up or a preset replaces it.
TEST_F(SaveEnvTest, RejectedMethodStaysInForce)
{
    for (const char *method : {"HEAD", "get", ""}) {
        SCOPED_TRACE(std::string("REQUEST_METHOD \"") + method + "\"");
        CGI_cleanup();
        request(method, "q=9");
        ASSERT_EQ(CGI_save_env(), CGI_ERR_METHOD);
        set_env("REQUEST_METHOD", "GET");
        EXPECT_EQ(CGI_save_env(), CGI_ERR_METHOD);
        EXPECT_EQ(CGI_save_params_in_query_and_body(), CGI_ERR_METHOD);
        EXPECT_EQ(CGI_get_query(), nullptr);

        CGI_cleanup();
        EXPECT_EQ(CGI_save_env(), CGI_SUCCESS);
        EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"q", "9"}}));

        CGI_cleanup();
        set_env("REQUEST_METHOD", method);
        ASSERT_EQ(CGI_save_env(), CGI_ERR_METHOD);
        CGI_set_query(nullptr);
        EXPECT_EQ(CGI_save_env(), CGI_SUCCESS);
        EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"q", "9"}}));
    }
}

// Status 7 keeps the captured POST but has not looked at QUERY_STRING: the
// next load is still a POST request and reads the query string afresh.
TEST_F(SaveEnvTest, MissingLengthCapturesTheMethodButNotTheQuery)
{
    request("POST", "q=9", nullptr);
    stdin_file("x=1");
    ASSERT_EQ(CGI_save_env(), CGI_ERR_NO_LENGTH);
    request("GET", nullptr, "3");
    EXPECT_EQ(CGI_save_env(), CGI_SUCCESS);
    EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"x", "1"}}));
    EXPECT_EQ(loaded_query(), "x=1");
}

// Status 10 has captured QUERY_STRING: unset, the next load reads it and
// the body again; set but empty, the next load takes the empty query.
TEST_F(SaveEnvTest, ShortBodyLeavesTheQueryStringItFound)
{
    request("POST", nullptr, "3");
    stdin_file("x");
    ASSERT_EQ(CGI_save_env(), CGI_ERR_SHORT_BODY);
    request("GET", nullptr, "3");
    stdin_file("x=1");
    EXPECT_EQ(CGI_save_env(), CGI_SUCCESS);
    EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"x", "1"}}));

    CGI_cleanup();
    request("POST", nullptr, "3");
    stdin_file("x");
    ASSERT_EQ(CGI_save_env(), CGI_ERR_SHORT_BODY);
    set_env("QUERY_STRING", "q=9");
    EXPECT_EQ(CGI_save_env(), CGI_SUCCESS);
    EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"q", "9"}}));

    CGI_cleanup();
    request("POST", "", "3");
    stdin_file("x");
    ASSERT_EQ(CGI_save_env(), CGI_ERR_SHORT_BODY);
    set_env("QUERY_STRING", "q=9");
    stdin_file("x=1");
    EXPECT_EQ(CGI_save_env(), CGI_SUCCESS);
    EXPECT_EQ(cgidata, nullptr);
    EXPECT_EQ(loaded_query(), "");
    EXPECT_EQ(rest_of_stdin(), "x=1");
}

TEST_F(SaveEnvTest, NegativeLengthDoesNotSpoilTheNextLoad)
{
    request("POST", nullptr, "-1");
    stdin_file("x=1");
    ASSERT_EQ(CGI_save_env(), CGI_ERR_LENGTH_RANGE);
    set_env("CONTENT_LENGTH", "3");
    EXPECT_EQ(CGI_save_env(), CGI_SUCCESS);
    EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"x", "1"}}));
}

} // namespace
} // namespace norvel_test
