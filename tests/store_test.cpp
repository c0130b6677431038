// SPDX-License-Identifier: MIT
// The parameter store: look-ups, the query preset and the clean-up.
#include "support/cgi_fixture.h"
#include "support/lookup_cases.h"

#include <stdio.h>
#include <string.h>

#include <climits>

namespace norvel_test {
namespace {

class StoreTest : public CgiTest {};

// Both load operations, for the behaviour they share.
struct LoadOperation {
    const char *name;
    int (*load)();
};
const LoadOperation load_operations[] = {
    {"CGI_save_env", CGI_save_env},
    {"CGI_save_params_in_query_and_body", CGI_save_params_in_query_and_body},
};

// The record at INDEX as CGI_get_name_value_pair() reports it; fails the
// test when the result differs from the value it stored.
Pair pair_at(int index)
{
    char *name = const_cast<char *>("sentinel");
    char *value = name;
    char *result = CGI_get_name_value_pair(index, &name, &value);
    EXPECT_EQ(result, value) << "index " << index;
    return {text(name), text(value)};
}

TEST_F(StoreTest, EmptyBeforeAnyLoad)
{
    EXPECT_EQ(CGI_number_of_parameters(), 0);
    EXPECT_EQ(cgidata, nullptr);
    EXPECT_EQ(CGI_get_value("a"), nullptr);
    EXPECT_EQ(CGI_get_query(), nullptr);
    char *name = const_cast<char *>("sentinel");
    char *value = name;
    EXPECT_EQ(CGI_get_name_value_pair(0, &name, &value), nullptr);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(value, nullptr);
}

TEST_F(StoreTest, CleanupFlushesStandardOutputFirst)
{
    std::string written = captured_stdout([] {
        fputs("unflushed", stdout);
        CGI_cleanup();
    });
    EXPECT_EQ(written, "unflushed");
}

// One query with every shape a look-up has to tell apart: a repeated name,
// a pair without "=", one with an empty value, an encoded name and names
// that differ only in case.
class LookupTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        request("GET", lookup_query);
        ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
        ASSERT_EQ(CGI_number_of_parameters(), 7);
    }
};

TEST_F(LookupTest, ByNameFindsTheFirstDecodedCaseSensitiveMatch)
{
    for (const LookupCase &c : lookup_cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(text(CGI_get_value(c.name)), c.value);
    }
    EXPECT_EQ(CGI_get_value(nullptr), nullptr);
}

TEST_F(LookupTest, ByIndexReachesEveryRecordAndNothingElse)
{
    const std::vector<Pair> expected = {
        {"a", "1"},  {"flag", {}}, {"empty", ""}, {"a", "2"},
        {"ab", "3"}, {"=", "eq"},  {"AB", "4"},
    };
    std::vector<Pair> by_index;
    for (int i = 0; i < CGI_number_of_parameters(); i++)
        by_index.push_back(pair_at(i));
    EXPECT_EQ(by_index, expected);
    // Walking cgidata directly gives the same records, and a table built by
    // a load has every reserved field zero.
    EXPECT_EQ(loaded_table(), expected);
    for (int i = 0; i < CGI_number_of_parameters(); i++)
        EXPECT_EQ(cgidata[i].reserved, 0) << "record " << i;
    // The raw string keeps its encoded form.
    EXPECT_EQ(loaded_query(), "a=1&flag&empty=&a=2&a%62=3&%3D=eq&AB=4");

    for (int index : {-1, 7, 8, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(pair_at(index), (Pair{{}, {}}));
    }
}

// The one way a load leaves a record with a null name: a body whose first
// byte is a NUL still counts as one pair.
TEST_F(StoreTest, RecordWithNullNameIsSkippedByNameAndReportedByIndex)
{
    request("POST", nullptr, "3");
    stdin_file(std::string("\0\0\0", 3));
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    ASSERT_EQ(loaded_table(), (std::vector<Pair>{{{}, {}}}));
    EXPECT_EQ(CGI_get_value(""), nullptr);
    EXPECT_EQ(CGI_get_value("x"), nullptr);
    EXPECT_EQ(pair_at(0), (Pair{{}, {}}));
    EXPECT_EQ(loaded_query(), "");
}

TEST_F(StoreTest, CleanupEmptiesTheStoreAndASecondCallOnlyFlushes)
{
    request("GET", "a=1&b=2");
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    CGI_cleanup();
    EXPECT_EQ(cgidata, nullptr);
    EXPECT_EQ(CGI_number_of_parameters(), 0);
    EXPECT_EQ(CGI_get_query(), nullptr);
    EXPECT_EQ(CGI_get_value("a"), nullptr);
    EXPECT_EQ(pair_at(0), (Pair{{}, {}}));

    std::string written = captured_stdout([] {
        fputs("again", stdout);
        CGI_cleanup();
    });
    EXPECT_EQ(written, "again");
    EXPECT_EQ(cgidata, nullptr);
    EXPECT_EQ(CGI_get_query(), nullptr);
}

// The method and the query text that a load captured, and a preset, are
// forgotten by the clean-up: the next load reads the environment again.
TEST_F(StoreTest, CleanupForgetsCapturedAndPresetRequests)
{
    request("GET", "q=9");
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    CGI_cleanup();
    request("GET", "r=8");
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"r", "8"}}));
    CGI_cleanup();

    CGI_set_query("p=1");
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    CGI_cleanup();
    request("HEAD", "r=8");
    EXPECT_EQ(CGI_save_env(), CGI_ERR_METHOD);
    EXPECT_EQ(loaded_table(), std::vector<Pair>{});
}

// A preset makes the load a GET request on the caller's string, whatever
// the environment says: neither CONTENT_LENGTH nor standard input is used.
TEST_F(StoreTest, PresetQueryBeatsAPostRequest)
{
    struct Case {
        const char *label;
        const char *content_length;
    };
    const std::vector<Case> lengths = {
        {"a length that would read the body", "3"},
        {"no length at all", nullptr},
        {"a length out of range", "99999999999"},
    };
    for (const LoadOperation &operation : load_operations) {
        for (const Case &c : lengths) {
            SCOPED_TRACE(std::string(operation.name) + ": " + c.label);
            CGI_cleanup();
            request("POST", "q=9", c.content_length, "application/x-www-form-urlencoded");
            stdin_file("x=1");
            CGI_set_query("a=1&b");
            EXPECT_EQ(operation.load(), CGI_SUCCESS);
            EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"a", "1"}, {"b", {}}}));
            EXPECT_EQ(loaded_query(), "a=1&b");
            EXPECT_EQ(rest_of_stdin(), "x=1");
        }
    }
}

TEST_F(StoreTest, EmptyPresetLoadsNoTableButAnEmptyQuery)
{
    for (const LoadOperation &operation : load_operations) {
        SCOPED_TRACE(operation.name);
        CGI_cleanup();
        request("POST", "q=9", "3", "application/x-www-form-urlencoded");
        stdin_file("x=1");
        CGI_set_query("");
        EXPECT_EQ(operation.load(), CGI_SUCCESS);
        EXPECT_EQ(cgidata, nullptr);
        EXPECT_EQ(CGI_number_of_parameters(), 0);
        EXPECT_EQ(loaded_query(), "");
        EXPECT_EQ(rest_of_stdin(), "x=1");
    }
}

// A null preset still makes the request a GET request, but its query comes
// from QUERY_STRING.
TEST_F(StoreTest, NullPresetReadsQueryStringAsGet)
{
    for (const LoadOperation &operation : load_operations) {
        SCOPED_TRACE(operation.name);
        CGI_cleanup();
        request("POST", "q=9", nullptr, "application/x-www-form-urlencoded");
        stdin_file("x=1");
        CGI_set_query(nullptr);
        EXPECT_EQ(operation.load(), CGI_SUCCESS);
        EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"q", "9"}}));
        EXPECT_EQ(rest_of_stdin(), "x=1");

        // Without QUERY_STRING it is a GET request without a query.
        CGI_cleanup();
        request("POST", nullptr, "3", "application/x-www-form-urlencoded");
        stdin_file("x=1");
        CGI_set_query(nullptr);
        EXPECT_EQ(operation.load(), CGI_SUCCESS);
        EXPECT_EQ(cgidata, nullptr);
        EXPECT_EQ(loaded_query(), "");
        EXPECT_EQ(rest_of_stdin(), "x=1");
    }
}

// The preset string is not copied: each load reads it as it is then, and
// the first load's strings stay valid.
TEST_F(StoreTest, EachLoadReadsThePresetStringAsItIsThen)
{
    char preset[] = "a=1&b=2";
    CGI_set_query(preset);
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    char *first_a = CGI_get_value("a");
    char *first_query = CGI_get_query();

    EarlierLoad first;
    strcpy(preset, "c=3");
    ASSERT_EQ(CGI_save_params_in_query_and_body(), CGI_SUCCESS);
    EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"c", "3"}}));
    EXPECT_EQ(loaded_query(), "c=3");
    EXPECT_STREQ(first_a, "1");
    EXPECT_STREQ(first_query, "a=1&b=2");
}

TEST_F(StoreTest, PresetAfterALoadLeavesTheTableUntilTheNextLoad)
{
    request("GET", "q=9");
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    CGI_set_query("z=0");
    EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"q", "9"}}));
    EXPECT_EQ(loaded_query(), "q=9");
    EXPECT_STREQ(CGI_get_value("q"), "9");

    EarlierLoad first;
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"z", "0"}}));
}

// A second load without the clean-up builds a new table from the captured
// query text and forgets the first one without releasing it.
TEST_F(StoreTest, SecondLoadOfAGetRequestUsesTheCapturedQuery)
{
    for (const LoadOperation &operation : load_operations) {
        SCOPED_TRACE(operation.name);
        CGI_cleanup();
        request("GET", "q=9&name=ann");
        ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
        CGI_namval *first_table = cgidata;
        char *name = nullptr;
        char *value = nullptr;
        CGI_get_name_value_pair(1, &name, &value);
        char *first_query = CGI_get_query();

        EarlierLoad first;
        request("POST", "q=0", "3", "application/x-www-form-urlencoded");
        stdin_file("x=1");
        ASSERT_EQ(operation.load(), CGI_SUCCESS);
        EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"q", "9"}, {"name", "ann"}}));
        EXPECT_EQ(loaded_query(), "q=9&name=ann");
        EXPECT_NE(cgidata, first_table);
        EXPECT_STREQ(name, "name");
        EXPECT_STREQ(value, "ann");
        EXPECT_STREQ(first_table[0].value, "9");
        EXPECT_STREQ(first_query, "q=9&name=ann");
        EXPECT_EQ(rest_of_stdin(), "x=1");
    }
}

// An empty QUERY_STRING is captured like any other value; an unset one is
// not, so the next load looks again.
TEST_F(StoreTest, SecondGetLoadKeepsAnEmptyQueryButRereadsAnUnsetOne)
{
    request("GET", "");
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    {
        EarlierLoad first;
        set_env("QUERY_STRING", "q=9");
        ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
        EXPECT_EQ(cgidata, nullptr);
        EXPECT_EQ(loaded_query(), "");
    }

    CGI_cleanup();
    request("GET", nullptr);
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    EarlierLoad first;
    set_env("QUERY_STRING", "q=9");
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    EXPECT_EQ(loaded_table(), (std::vector<Pair>{{"q", "9"}}));
}

// The request that a CGI program typically receives, from the load to the
// clean-up.
TEST_F(StoreTest, TypicalFormPostWithQueryString)
{
    request("POST", "lang=en", "13", "application/x-www-form-urlencoded");
    stdin_file("user=ann%21&x");
    ASSERT_EQ(CGI_save_params_in_query_and_body(), CGI_SUCCESS);
    EXPECT_EQ(loaded_query(), "lang=en&user=ann%21&x");
    EXPECT_EQ(loaded_table(),
              (std::vector<Pair>{{"lang", "en"}, {"user", "ann!"}, {"x", {}}}));
    EXPECT_STREQ(CGI_get_value("user"), "ann!");
    EXPECT_STREQ(CGI_get_value("lang"), "en");
    EXPECT_EQ(CGI_get_value("x"), nullptr);
    EXPECT_EQ(pair_at(2), (Pair{"x", {}}));

    CGI_cleanup();
    EXPECT_EQ(cgidata, nullptr);
    EXPECT_EQ(CGI_number_of_parameters(), 0);
    EXPECT_EQ(CGI_get_query(), nullptr);
}

} // namespace
} // namespace norvel_test
