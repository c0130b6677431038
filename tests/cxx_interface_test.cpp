// SPDX-License-Identifier: MIT
// The C++ interface: the request object's loads and look-ups, the range of
// parameters, the clean-up at the end of its scope, the encoder and the
// escapers for std::string_view, the header writers and the cookies,
// checked against the C functions beneath.
#include "support/cgi_fixture.h"
#include "support/lookup_cases.h"
#include "support/random_text.h"
#include "support/spool_directory.h"

#include "norvel.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdlib.h>
#include <string.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace norvel_test {
namespace {

using namespace std::literals;

// The request object is a scope: it can be neither copied nor moved.
static_assert(!std::is_copy_constructible_v<norvel::request>);
static_assert(!std::is_copy_assignable_v<norvel::request>);
static_assert(!std::is_move_constructible_v<norvel::request>);
static_assert(!std::is_move_assignable_v<norvel::request>);

// The scoped status carries the C values.
static_assert(std::is_same_v<std::underlying_type_t<norvel::status>, int>);
// The load tests below cast a scoped status to int and compare it with the C function's return
// code, so a changed number on either side would make them disagree.
static_assert(static_cast<int>(norvel::status::success) == 0);
static_assert(static_cast<int>(norvel::status::length_range) == 1);
static_assert(static_cast<int>(norvel::status::method) == 4);
static_assert(static_cast<int>(norvel::status::no_length) == 7);
static_assert(static_cast<int>(norvel::status::empty) == 8);
static_assert(static_cast<int>(norvel::status::form) == 11);
static_assert(static_cast<int>(norvel::status::too_large) == 12);
static_assert(static_cast<int>(norvel::status::no_memory) == 9);
static_assert(static_cast<int>(norvel::status::short_body) == 10);

// The loop takes a structured binding of a parameter.
static_assert(std::is_same_v<decltype(*std::declval<norvel::parameter_range>().begin()),
                             norvel::parameter>);

using View = std::optional<std::string_view>;

// Copies the view, so the result stays valid after the store is emptied. No value gives an empty
// Text, which is not the same as a present but empty string: {"flag", {}} and {"empty", ""} must
// differ in the tables compared below.
Text text(const View &view)
{
    return view ? Text(std::string(*view)) : Text();
}

// The table as the range gives it, a record without a name read as "".
std::vector<Pair> ranged_table(const norvel::request &req)
{
    std::vector<Pair> table;
    // The name arrives as a plain view, so a null name has become "" by this point, while
    // loaded_table() still shows it as missing. The two tables agree just for records that have a
    // name.
    for (auto [name, value] : req.parameters())
        table.push_back({std::string(name), text(value)});
    return table;
}

// Both helpers flush inside the captured callback, because captured_stdout() gives back what
// reached standard output while the callback ran. Text still waiting in the stdio buffer is not
// part of its result.
class CxxTest : public CgiTest {
protected:
    // What the view form of the escaper writes for TEXT, with a flush of the
    // test's own so that it can be seen.
    static std::string written_escaped(std::string_view text)
    {
        return captured_stdout([text] {
            norvel::write_html_escaped(text);
            fflush(stdout);
        });
    }

    // The text without its NUL bytes through CGI_print_html_escaped(): what
    // the view form promises to write.
    static std::string escaped_without_nuls(std::string_view text)
    {
        // The C escaper takes a NUL-terminated string and would stop at the first NUL, so the NUL
        // bytes are taken out beforehand: "a<b\0c>d" is passed on as "a<bc>d".
        std::string kept;
        for (char c : text) {
            if (c != '\0')
                kept += c;
        }
        return captured_stdout([&kept] {
            CGI_print_html_escaped(kept.c_str());
            fflush(stdout);
        });
    }
};

TEST_F(CxxTest, LookUpsByNameAgreeWithTheCFunctionInBothForms)
{
    norvel::request req;
    // A preset query takes the place of the request in the environment, so this test needs neither
    // a method nor a QUERY_STRING variable.
    req.set_query(lookup_query);
    ASSERT_EQ(req.load_env(), norvel::status::success);

    for (const LookupCase &c : lookup_cases) {
        SCOPED_TRACE(c.label);
        View by_pointer = req.value(c.name);
        View by_view = req.value(std::string_view(c.name));
        EXPECT_EQ(text(by_pointer), c.value);
        EXPECT_EQ(text(by_view), c.value);
        // Both point at the library's own NUL-terminated string.
        const char *stored = CGI_get_value(c.name);
        // Comparing addresses and not text shows that the look-up made no copy. Mapping a missing
        // value to nullptr lets the same line check that the C function finds nothing either.
        EXPECT_EQ(by_pointer ? by_pointer->data() : nullptr, stored);
        EXPECT_EQ(by_view ? by_view->data() : nullptr, stored);
        if (by_view) {
            // Reading at size() goes one byte past the view. That is defined here because the view
            // spans a whole stored C string, whose NUL stands at that place.
            EXPECT_EQ(by_view->data()[by_view->size()], '\0');
        }
    }
    // A std::string takes the view form; a null pointer is no name.
    EXPECT_EQ(text(req.value("a"s)), "1");
    // The cast picks the pointer form of value(), which must test for null before it measures the
    // name.
    EXPECT_EQ(req.value(static_cast<const char *>(nullptr)), std::nullopt);

    // A view holding a NUL byte matches no stored name, not even the part
    // before the NUL.
    for (std::string_view name : {"a\0"sv, "flag\0x"sv, "\0"sv, "AB\0\0"sv})
        EXPECT_EQ(req.value(name), std::nullopt) << name.size();
}

TEST_F(CxxTest, LookUpsByPositionTheCountTheQueryAndTheRange)
{
    norvel::request req;
    req.set_query(lookup_query);
    ASSERT_EQ(req.load_query_and_body(), norvel::status::success);

    // A repeated name keeps a record of its own, so "a" stands at 0 and at 3. "flag" has no value
    // at all, whereas "empty" has one of length zero.
    const std::vector<Pair> expected = {
        {"a", "1"},  {"flag", {}}, {"empty", ""}, {"a", "2"},
        {"ab", "3"}, {"=", "eq"},  {"AB", "4"},
    };
    ASSERT_EQ(req.size(), expected.size());
    // The C table is checked first, and fatally, so that a mismatch further down points at the C++
    // look-ups and not at the load.
    ASSERT_EQ(loaded_table(), expected);
    std::vector<Pair> by_position;
    for (std::size_t i = 0; i < req.size(); i++)
        by_position.push_back({text(req.name_at(i)), text(req.value_at(i))});
    EXPECT_EQ(by_position, expected);
    // Besides the first indexes past the end, these are values that a narrowing to 32 bits would
    // change. With a 64-bit size_t, UINT_MAX + 8 would shrink to 7 and SIZE_MAX to -1, so the
    // bound has to be checked on the full size_t.
    for (std::size_t index : {expected.size(), expected.size() + 1, std::size_t(INT_MAX) + 1,
                              std::size_t(UINT_MAX) + 8, SIZE_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(req.name_at(index), std::nullopt);
        EXPECT_EQ(req.value_at(index), std::nullopt);
    }

    EXPECT_EQ(ranged_table(req), expected);
    norvel::parameter_range range = req.parameters();
    EXPECT_EQ(range.size(), expected.size());
    EXPECT_FALSE(range.empty());
    EXPECT_EQ(range[4].name, "ab");
    // The value is an optional view, so comparing it with "3"sv checks in one step that it is
    // present and what it holds.
    EXPECT_EQ(range[4].value, "3"sv);
    EXPECT_EQ(range[1].value, std::nullopt);
    // The views are the library's own strings.
    EXPECT_EQ(range[3].name.data(), cgidata[3].name);
    // Record 3 is the second "a". Equal addresses show that the range hands out the strings of
    // cgidata itself, so its views end with the store.
    EXPECT_EQ(range[3].value->data(), cgidata[3].value);

    EXPECT_EQ(req.query(), std::string_view(lookup_query));
}

TEST_F(CxxTest, EverythingIsEmptyBeforeALoadAndAfterAFailedOne)
{
    norvel::request req;
    // The checks stand at the top of the loop and the failing load at the bottom: round 0 sees an
    // object that never loaded, round 1 sees the one left by round 0's refused PUT.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round == 0 ? "before a load" : "after a failed load");
        EXPECT_EQ(req.size(), 0u);
        // A failed load leaves no query behind, even though the refused request did carry "a=1".
        EXPECT_EQ(req.query(), std::nullopt);
        EXPECT_EQ(req.value("a"), std::nullopt);
        EXPECT_EQ(req.value(""sv), std::nullopt);
        EXPECT_EQ(req.name_at(0), std::nullopt);
        EXPECT_EQ(req.value_at(0), std::nullopt);
        EXPECT_TRUE(req.parameters().empty());
        int iterations = 0;
        // Walking the range as well as asking empty() checks that begin() and end() are equal when
        // there is no table to point into.
        for (auto parameter : req.parameters()) {
            (void)parameter;
            iterations++;
        }
        EXPECT_EQ(iterations, 0);
        request("PUT", "a=1");
        ASSERT_EQ(req.load_env(), norvel::status::method);
    }
}

// A GET request without a query has an empty query string and no table.
TEST_F(CxxTest, GetWithoutAQueryGivesAnEmptyQueryAndNoParameters)
{
    norvel::request req;
    request("GET");
    ASSERT_EQ(req.load_env(), norvel::status::success);
    // After a successful load the query is present and empty. The std::nullopt of the test above
    // is kept for the case where nothing was loaded.
    EXPECT_EQ(req.query(), ""sv);
    EXPECT_EQ(req.size(), 0u);
    EXPECT_TRUE(req.parameters().empty());
}

// The one way a load leaves a record with a null name: a body whose first
// byte is a NUL.
TEST_F(CxxTest, RecordWithoutANameReadsAsAnEmptyNameWithoutAValue)
{
    norvel::request req;
    // The length of 3 matches the three NUL bytes given as the body, so the load does not end as a
    // short one.
    request("POST", nullptr, "3");
    // The s suffix builds the string from the literal's full length. Made from a plain pointer, it
    // would stop at the first NUL and be empty.
    stdin_file("\0\0\0"s);
    ASSERT_EQ(req.load_env(), norvel::status::success);
    ASSERT_EQ(loaded_table(), (std::vector<Pair>{{{}, {}}}));

    norvel::parameter_range range = req.parameters();
    ASSERT_EQ(range.size(), 1u);
    EXPECT_EQ(range[0].name, ""sv);
    // The name in a parameter is a plain view and cannot be nullopt, so a null name can be told
    // from a stored empty one just by its null data(). name_at() below gives an optional and
    // reports the same record as std::nullopt.
    EXPECT_EQ(range[0].name.data(), nullptr);
    EXPECT_EQ(range[0].value, std::nullopt);
    EXPECT_EQ(req.name_at(0), std::nullopt);
    EXPECT_EQ(req.value_at(0), std::nullopt);
    // Look-ups by name skip it, as CGI_get_value() does.
    EXPECT_EQ(req.value(""), std::nullopt);
    EXPECT_EQ(req.value(""sv), std::nullopt);
}

// Runs each request four ways: through both load methods and, for each, through the matching C
// function. The two loads differ on a short body, which load_env() reports as short_body and
// load_query_and_body() accepts as success.
TEST_F(CxxTest, LoadsReturnEachCStatusAsTheScopedStatus)
{
    const char form[] = "application/x-www-form-urlencoded";
    struct Case {
        const char *label;
        const char *method;
        const char *query;
        const char *length;
        const char *type;
        std::string body;
        std::optional<norvel::status> env; // load_env(); none where not tried
        norvel::status query_and_body;     // load_query_and_body()
    };
    using norvel::status;
    const std::vector<Case> cases = {
        {"a GET request", "GET", "a=1", nullptr, nullptr, "", status::success, status::success},
        {"no method", nullptr, "a=1", nullptr, nullptr, "", status::method, status::method},
        {"an unknown method", "PUT", "a=1", "3", form, "b=2", status::method, status::method},
        {"POST without a length", "POST", nullptr, nullptr, form, "b=2", status::no_length,
         status::no_length},
        {"POST with a negative length", "POST", nullptr, "-1", form, "b=2",
         status::length_range, status::length_range},
        {"POST with a length beyond 32 bits", "POST", nullptr, "99999999999", form, "b=2",
         std::nullopt, status::length_range},
        {"POST with a short body", "POST", nullptr, "10", form, "b=2", status::short_body,
         status::success},
        {"a POST form", "POST", nullptr, "3", form, "b=2", status::success, status::success},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        for (bool combined : {false, true}) {
            // Skips the pairing that has no expected status. The dereference of c.env further down
            // relies on this check.
            if (!combined && !c.env)
                continue;
            SCOPED_TRACE(combined ? "load_query_and_body" : "load_env");
            request(c.method, c.query, c.length, c.type);
            stdin_file(c.body);
            // Declared outside the inner block so that the status outlives the request object.
            // That object must be destroyed, and the store emptied with it, before the same
            // request goes through the C function.
            norvel::status got;
            {
                norvel::request req;
                got = combined ? req.load_query_and_body() : req.load_env();
            }
            // Both sides are cast to int, so a failure prints the codes as numbers.
            EXPECT_EQ(static_cast<int>(got), static_cast<int>(combined ? c.query_and_body : *c.env));
            // The same request through the C function gives the same code.
            request(c.method, c.query, c.length, c.type);
            // The first load may have consumed standard input, so the body has to be supplied
            // again for the C call.
            stdin_file(c.body);
            int c_status = combined ? CGI_save_params_in_query_and_body() : CGI_save_env();
            // No request object guards this half of the test, so the clean-up is called by hand.
            // Without it the next case would start on a filled store.
            CGI_cleanup();
            EXPECT_EQ(static_cast<int>(got), c_status);
        }
    }
}

// The environment describes a POST with its own query and body, yet the table holds the preset's
// two parameters and nothing of "q=9".
TEST_F(CxxTest, PresetQueryIsLoadedAsAGetRequest)
{
    norvel::request req;
    request("POST", "q=9", "3", "application/x-www-form-urlencoded");
    stdin_file("x=1");
    req.set_query("x=1&y");
    ASSERT_EQ(req.load_query_and_body(), norvel::status::success);
    EXPECT_EQ(ranged_table(req), (std::vector<Pair>{{"x", "1"}, {"y", {}}}));
    // The whole body is still there to read, so a load from a preset does not touch standard
    // input, even though the method is POST.
    EXPECT_EQ(rest_of_stdin(), "x=1");
}

// The end of the scope is CGI_cleanup(): standard output is flushed, the
// store emptied, and the method, query and preset forgotten, so that a
// second request object loads afresh.
TEST_F(CxxTest, EndOfScopeCleansUpAndTheNextRequestLoadsAfresh)
{
    request("GET", "q=1");
    // The request object lives inside the callback, so its destructor runs while the output is
    // still being captured. Nothing else in the callback flushes, so the text can appear in the
    // result just by way of that destructor.
    std::string written = captured_stdout([] {
        norvel::request req;
        // The ASSERT macros leave by a plain return, which is why the callback gives void. They
        // end the callback here and not the whole test.
        ASSERT_EQ(req.load_env(), norvel::status::success);
        ASSERT_EQ(req.value("q"), "1"sv);
        fputs("unflushed", stdout);
    });
    EXPECT_EQ(written, "unflushed");
    EXPECT_EQ(cgidata, nullptr);
    EXPECT_EQ(CGI_number_of_parameters(), 0);
    EXPECT_EQ(CGI_get_query(), nullptr);

    // The query text the first load captured is not used again.
    set_env("QUERY_STRING", "q=2");
    {
        norvel::request req;
        ASSERT_EQ(req.load_env(), norvel::status::success);
        EXPECT_EQ(req.value("q"), "2"sv);
        // Set after the load, so the table in use stays as it is. The preset is still unused when
        // the scope ends, which sets up the check in the next block.
        req.set_query("p=3");
        EXPECT_EQ(req.value("q"), "2"sv) << "a preset waits for the next load";
    }
    // Nor is the preset.
    {
        norvel::request req;
        ASSERT_EQ(req.load_query_and_body(), norvel::status::success);
        // Had the preset survived the earlier object's end, this load would give "p=3" in place of
        // the environment's "q=2".
        EXPECT_EQ(ranged_table(req), (std::vector<Pair>{{"q", "2"}}));
    }
    EXPECT_EQ(CGI_get_query(), nullptr);
}

// Neither copyable nor movable, it can still be returned by a function and
// held in an optional whose scope is decided at run time.
norvel::request fresh_request()
{
    // Returning a temporary builds the object directly in the caller's variable, as C++17
    // guarantees, so no copy or move constructor is needed. Returning a named local would not
    // compile for this type.
    return norvel::request();
}

TEST_F(CxxTest, ReturnedByAFunctionOrHeldInAnOptional)
{
    request("GET", "a=1");
    {
        // One object is built and one destructor runs, at the end of this block. An extra
        // temporary destroyed earlier would have been a clean-up of its own.
        norvel::request req = fresh_request();
        ASSERT_EQ(req.load_env(), norvel::status::success);
        EXPECT_EQ(req.value("a"), "1"sv);
    }
    EXPECT_EQ(CGI_get_query(), nullptr);

    std::optional<norvel::request> held;
    // emplace() constructs the object in place, since assigning a request to the optional would
    // need a move.
    held.emplace();
    ASSERT_EQ(held->load_env(), norvel::status::success);
    // The right-hand side is a std::string, so this compares the characters. Two char pointers
    // would be compared by address.
    EXPECT_EQ(CGI_get_query(), "a=1"s);
    // reset() runs the destructor at once, so the query is gone while the optional itself is still
    // in scope.
    held.reset();
    EXPECT_EQ(CGI_get_query(), nullptr);
}

// Two objects at once are two handles on the one store: the first one
// destroyed empties it for both.
TEST_F(CxxTest, TwoObjectsAliveAtOnceShareTheStore)
{
    request("GET", "a=1");
    norvel::request outer;
    ASSERT_EQ(outer.load_env(), norvel::status::success);
    {
        norvel::request inner;
        // The inner object has loaded nothing itself and still sees the outer one's parameters,
        // because look-ups go to the shared store and not to state in the object.
        EXPECT_EQ(inner.value("a"), "1"sv);
    }
    // The destructor of the inner object emptied the store. The outer one must read as if nothing
    // was loaded and not hand out views of released strings; its own destructor later runs on the
    // emptied store.
    EXPECT_EQ(outer.size(), 0u);
    EXPECT_EQ(outer.query(), std::nullopt);
}

// The text is a std::string and not a char pointer, so that a case can hold NUL bytes at any
// place.
struct EncodeCase {
    const char *label;
    std::string text;
    std::string expected;
};

TEST_F(CxxTest, EncodeGivesTheCEncodingAndNulBytesAsPercent00)
{
    // The expected texts are in form encoding with lower-case hex digits: a space becomes "+", "&"
    // becomes "%26" and "=" becomes "%3d", while "/", "~" and "!" stay. encode_component(), tested
    // further down, writes "%20" and upper-case digits instead.
    const std::vector<EncodeCase> cases = {
        {"the empty text", "", ""},
        {"kept bytes, a space and escapes", "a b&c=d/~!", "a+b%26c%3dd/~!"},
        {"bytes from 0x80 up", "caf\xc3\xa9", "caf%c3%a9"},
        {"a NUL inside", "a\0b"s, "a%00b"},
        {"a NUL alone", "\0"s, "%00"},
        {"NUL bytes first, last and back to back", "\0x\0\0y\0"s, "%00x%00%00y%00"},
        {"a long text with a NUL far in", std::string(5000, ' ') + '\0' + std::string(5000, '&'),
         std::string(5000, '+') + "%00" + [] {
             // Builds the second half of the expected text, three characters for each "&". The
             // whole result is 5000 + 3 + 15000 = 20003 characters.
             std::string amps;
             for (int i = 0; i < 5000; i++)
                 amps += "%26";
             return amps;
         }()},
    };
    for (const EncodeCase &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(norvel::encode(std::string_view(c.text)), c.expected);
        EXPECT_EQ(norvel::encode(c.text), c.expected) << "a std::string keeps its NUL bytes";
        // The C string form stops at the first NUL, as CGI_encode() does.
        char *c_encoded = CGI_encode(c.text.c_str());
        ASSERT_NE(c_encoded, nullptr);
        // With the text "a\0b" both sides give "a" here, against "a%00b" for the view form two
        // checks earlier.
        EXPECT_EQ(norvel::encode(c.text.c_str()), std::string(c_encoded));
        // CGI_encode() hands its string over to the caller, who has to free it. The C++ form
        // returns a std::string, which needs no such step.
        free(c_encoded);
    }
    EXPECT_EQ(norvel::encode("a b\0c d"), "a+b") << "a literal is a C string";
}

TEST_F(CxxTest, EscapedWriterDropsNulBytesAndWritesTheTextAfterThem)
{
    struct Case {
        const char *label;
        std::string text;
        std::string expected;
    };
    // The last case splits a CR LF pair with a NUL and still expects a single break, so the two
    // bytes must be treated as neighbours once the NUL is dropped.
    const std::vector<Case> cases = {
        {"the empty view", "", ""},
        {"markup", "a<b>&c", "a&lt;b&gt;&amp;c"},
        {"a NUL between two escapes", "a<b\0c>d"s, "a&lt;bc&gt;d"},
        {"NUL bytes only", "\0\0\0"s, ""},
        {"a NUL first and last", "\0'x\"\0"s, "&#x27;x&quot;"},
        {"CR LF around a NUL", "one\r\0\ntwo"s, "one<br/>\ntwo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(written_escaped(c.text), c.expected);
    }
    // A default view has a null data() as well as a length of zero, unlike the empty std::string
    // in the table.
    EXPECT_EQ(written_escaped(std::string_view()), "");

    // The C string form is CGI_print_html_escaped() itself.
    EXPECT_EQ(captured_stdout([] {
                  // The literal goes in as a pointer, so the "b" after the NUL is not written. The
                  // null pointer on the next line adds nothing, which leaves "a&lt;" as the whole
                  // output.
                  norvel::write_html_escaped("a<\0b");
                  norvel::write_html_escaped(static_cast<const char *>(nullptr));
                  fflush(stdout);
              }),
              "a&lt;");
    // Neither form flushes.
    EXPECT_EQ(captured_stdout([] {
                  // There is no flush in this callback on purpose: the empty result shows that
                  // both texts stayed in the stdio buffer.
                  norvel::write_html_escaped("a<b");
                  norvel::write_html_escaped("c<d"sv);
              }),
              "");
}

// The view form hands the C function pieces of at most 1023 bytes: NUL
// bytes and special bytes at and around the piece boundaries, long runs
// and random texts, against the C escaper on the same text without NULs.
TEST_F(CxxTest, EscapedWriterAcrossItsPieceBoundaries)
{
    std::vector<std::string> texts;
    for (char odd : {'\0', '<', '\n', '\r'}) {
        // With pieces of 1023 bytes, index 1022 is the last byte of the first piece and 1023 the
        // first of the second; the next boundary lies at 2046. The positions cover both boundaries
        // and their neighbours on either side.
        for (std::size_t at : {1021u, 1022u, 1023u, 1024u, 1025u, 2045u, 2046u, 2047u, 2048u}) {
            std::string text(3000, 'p');
            text[at] = odd;
            texts.push_back(text);
            // The second variant puts a NUL just before the odd byte, so a special byte also
            // appears as the first one after a dropped NUL. Where the odd byte is itself a NUL,
            // this makes two in a row.
            text[at - 1] = '\0';
            texts.push_back(text);
        }
    }
    texts.push_back(std::string(5000, '\0'));
    texts.push_back(std::string(1023, 'p'));
    texts.push_back(std::string(1023, 'p') + '\0');
    // Two full pieces exactly, of bytes that each grow to the five characters of "&amp;", so the
    // output is 10230 characters long.
    texts.push_back(std::string(2046, '&'));

    RandomText random("<>&\"'\n\r\b", "abc \t\x7f\xc3\xa9\xff", 6000, 20240601u);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int i = 0; i < 40; i++) {
        std::string text = random.next();
        for (char &c : text) {
            // A draw from 0 to 99 turns about 2 in 100 bytes into NULs in the texts with an even
            // number and about 30 in 100 in the others. This gives both long and very short runs
            // between NULs.
            if (percent(random.rng()) < (i % 2 == 0 ? 2 : 30))
                c = '\0';
        }
        texts.push_back(text);
    }

    int mismatches = 0;
    for (const std::string &text : texts) {
        // The counter goes up just when the two outputs differ, since the right side of && is not
        // evaluated otherwise. The first five differences are reported one by one, and the check
        // after the loop still gives the full count.
        if (written_escaped(text) != escaped_without_nuls(text) && ++mismatches <= 5)
            ADD_FAILURE() << "a text of " << text.size() << " bytes is escaped wrongly";
    }
    EXPECT_EQ(mismatches, 0);
}

// The C++ example of the guide's C++ chapter (docs/guide/10-cxx.md), on the request that the C example is shown
// with.
TEST_F(CxxTest, TypicalFormPost)
{
    // The length of 13 is the size of the body below: "user=ann%21" has 11 bytes and "&x" has 2.
    request("POST", "lang=en", "13", "application/x-www-form-urlencoded");
    stdin_file("user=ann%21&x");
    std::string page = captured_stdout([] {
        norvel::request req;
        ASSERT_EQ(req.load_query_and_body(), norvel::status::success);
        // After this load the query text is the query string and the body joined by "&", still
        // encoded. The decoded "ann!" comes from the table.
        EXPECT_EQ(req.query(), "lang=en&user=ann%21&x"sv);
        // The fallback would be used if the form had no "user" field, or one without a value.
        norvel::write_html_escaped(req.value("user").value_or("stranger"));
        for (auto [name, value] : req.parameters()) {
            fputc('|', stdout);
            norvel::write_html_escaped(name);
            // "x" was sent without "=" and so has no value. It is shown as a bare name, where an
            // empty value would have given "x=".
            if (value) {
                fputc('=', stdout);
                norvel::write_html_escaped(*value);
            }
        }
    });
    EXPECT_EQ(page, "ann!|lang=en|user=ann!|x");
}

// Each view form of a header writer writes what its C function writes for
// the same text, and refuses a view with a NUL byte, writing nothing.
TEST_F(CxxTest, HeaderWritersInViewFormsAgreeWithTheCFunctions)
{
    const std::string name = "X-Name";
    const std::string cut = "X-A\0b"s;
    // Each case pairs a C++ call with the C call that must give the same result. For text holding
    // a NUL there is no such C call, as a C string would end early, so that side just returns
    // CGI_ERR_HEADER and writes nothing.
    struct Case {
        std::string what;
        std::function<int()> cxx;
        std::function<int()> c;
    };
    const std::vector<Case> cases = {
        {"header", [&] { return norvel::header(name, "v w"sv); },
         [] { return CGI_header("X-Name", "v w"); }},
        {"header, C strings", [] { return norvel::header("X-A", "1"); },
         [] { return CGI_header("X-A", "1"); }},
        {"header with a NUL in the name", [&] { return norvel::header(cut, "v"sv); },
         [] { return CGI_ERR_HEADER; }},
        {"header with a NUL in the value", [] { return norvel::header("X-A"sv, "a\0b"sv); },
         [] { return CGI_ERR_HEADER; }},
        {"header with a CR in the value", [] { return norvel::header("X-A"sv, "a\rb"sv); },
         [] { return CGI_header("X-A", "a\rb"); }},
        {"status with its standard phrase", [] { return norvel::write_status(404); },
         [] { return CGI_status(404, nullptr); }},
        {"status with a view", [] { return norvel::write_status(404, "Gone Away"sv); },
         [] { return CGI_status(404, "Gone Away"); }},
        {"status with a NUL", [] { return norvel::write_status(404, "a\0"sv); },
         [] { return CGI_ERR_HEADER; }},
        {"redirect", [] { return norvel::redirect(303, "/book"sv); },
         [] { return CGI_redirect(303, "/book"); }},
        {"redirect with a NUL", [] { return norvel::redirect(303, "/a\0/b"sv); },
         [] { return CGI_ERR_HEADER; }},
        {"cookie", [] { return norvel::set_cookie("n"sv, "v"sv); },
         [] { return CGI_set_cookie("n", "v", nullptr); }},
        {"cookie with attributes", [] { return norvel::set_cookie("n"sv, "v"sv, "Path=/"sv); },
         [] { return CGI_set_cookie("n", "v", "Path=/"); }},
        {"cookie, C strings", [] { return norvel::set_cookie("n", "v", "Secure"); },
         [] { return CGI_set_cookie("n", "v", "Secure"); }},
        {"cookie with a NUL in its value", [] { return norvel::set_cookie("n"sv, "v\0"sv); },
         [] { return CGI_ERR_HEADER; }},
        {"content type", [] { return norvel::content_setup("text/csv"sv); },
         [] { return CGI_content_setup("text/csv"); }},
        {"content type with a NUL", [] { return norvel::content_setup("text/\0csv"sv); },
         [] { return CGI_ERR_HEADER; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int cxx_result = -1;
        int c_result = -1;
        std::string cxx_written = captured_stdout([&] {
            cxx_result = c.cxx();
            // Called on both sides, so the two outputs stay comparable. For a refused header each
            // capture then holds what CGI_end_headers() writes and nothing more, which is how a
            // partly written header would show up.
            CGI_end_headers();
        });
        std::string c_written = captured_stdout([&] {
            c_result = c.c();
            CGI_end_headers();
        });
        EXPECT_EQ(cxx_result, c_result);
        EXPECT_EQ(cxx_written, c_written);
    }
}

TEST_F(CxxTest, AttributeAndJsonWritersInViewForms)
{
    auto written = [](const std::function<void()> &write) {
        return captured_stdout([&] {
            write();
            fflush(stdout);
        });
    };
    // The line feed passes through unchanged here, whereas the HTML text escaper turns a line end
    // into "<br/>" and a line feed. The NUL is dropped in the same way by both.
    EXPECT_EQ(written([] { norvel::write_attr_escaped("a\"\0<b\n"sv); }), "a&quot;&lt;b\n");
    EXPECT_EQ(written([] { norvel::write_attr_escaped(static_cast<const char *>(nullptr)); }), "");
    EXPECT_EQ(written([] { norvel::write_json_string("a<\"\n"sv); }), "\"a\\u003c\\\"\\n\"");
    // A NUL becomes U+FFFD, the bytes ef bf bd. The expected literal is split before the "b"
    // because a hex escape takes in as many hex digits as follow, and "\xbdb" would be read as one
    // escape.
    EXPECT_EQ(written([] { norvel::write_json_string("a\0b"sv); }), "\"a\xef\xbf\xbd" "b\"");
    EXPECT_EQ(written([] { norvel::write_json_string(""sv); }), "\"\"");
    EXPECT_EQ(written([] { norvel::write_json_string(static_cast<const char *>(nullptr)); }),
              "null");
    // Longer than the attribute form's pieces, with NUL bytes between them.
    std::string long_text;
    // Each step adds two bytes, and a step whose number divides by 7 starts with a NUL: 6000 bytes
    // in all, 429 of them NULs. The s suffix keeps the NUL, which appending the plain literal
    // would lose along with the quote.
    for (int i = 0; i < 3000; i++)
        long_text += i % 7 == 0 ? "\0'"s : "x&"s;
    std::string kept;
    for (char c : long_text) {
        if (c != '\0')
            kept += c;
    }
    EXPECT_EQ(written([&] { norvel::write_attr_escaped(std::string_view(long_text)); }),
              written([&] { CGI_print_attr_escaped(kept.c_str()); }));
}

TEST_F(CxxTest, CookiesAsOptionalViewsReleasedWithTheRequest)
{
    // Cookies are looked up without any load, straight from the header. By name the first "a" wins
    // and gives "1", while the second one can still be reached by its position, 2.
    set_env("HTTP_COOKIE", "a=1; b=; a=2");
    {
        norvel::request req;
        EXPECT_EQ(req.cookie("a"), "1"sv);
        // A cookie with an empty value is present and gives an empty view; the unknown "c" on the
        // next line gives std::nullopt.
        EXPECT_EQ(req.cookie("b"sv), ""sv);
        EXPECT_EQ(req.cookie("c"), std::nullopt);
        EXPECT_EQ(req.cookie(static_cast<const char *>(nullptr)), std::nullopt);
        EXPECT_EQ(req.cookie("a\0"sv), std::nullopt);
        EXPECT_EQ(req.cookie_count(), 3u);
        EXPECT_EQ(req.cookie_at(2), std::make_pair("a"sv, "2"sv));
        EXPECT_EQ(req.cookie_at(3), std::nullopt);
    }
    // The request's end released them: the next one reads the header anew.
    set_env("HTTP_COOKIE", "z=9");
    norvel::request next;
    EXPECT_EQ(next.cookie_count(), 1u);
    EXPECT_EQ(next.cookie("z"sv), "9"sv);
}

// The form load and its files: views of the C records' bytes, NUL bytes
// and all, and the limit.
TEST_F(CxxTest, FormLoadAndItsFiles)
{
    // Adjacent literals are joined before the s suffix is applied, so the string keeps the NUL in
    // the file's data and everything after it.
    const std::string body = "--b\r\nContent-Disposition: form-data; name=t\r\n\r\nx\r\n"
                             "--b\r\nContent-Disposition: form-data; name=f; filename=a.bin\r\n"
                             "Content-Type: image/png\r\n\r\n\0\1\r\n--b--"s;
    {
        norvel::request form;
        // The length is taken from body.size(), which counts the NUL byte, where strlen() would
        // stop at it.
        request("POST", "q=1", std::to_string(body.size()).c_str(),
                "multipart/form-data; boundary=b");
        stdin_file(body);
        ASSERT_EQ(form.load_form(), norvel::status::success);
        EXPECT_EQ(form.value("t"), "x"sv);
        // A file field also appears in the parameter table, with its file name as the value. Its
        // contents are reached through file() and file_at().
        EXPECT_EQ(form.value("f"), "a.bin"sv);
        ASSERT_EQ(form.files_size(), 1u);
        std::optional<norvel::file> file = form.file("f");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->name, "f"sv);
        EXPECT_EQ(file->filename, "a.bin"sv);
        EXPECT_EQ(file->content_type, "image/png"sv);
        EXPECT_EQ(file->data, "\0\1"sv);
        // The view starts at the C record's own buffer, so the data is not copied and must not be
        // used after the request ends.
        EXPECT_EQ(file->data.data(), CGI_get_file_at(0)->data);
        EXPECT_EQ(form.file_at(0)->data.data(), file->data.data());
        EXPECT_FALSE(form.file_at(1));
        // "t" is a text field, so it is found by value() but not by file(). The name with a NUL on
        // the next line matches nothing, although the part before the NUL names a file.
        EXPECT_FALSE(form.file("t"));
        EXPECT_FALSE(form.file("f\0"sv));
    }
    EXPECT_EQ(CGI_number_of_files(), 0);
    norvel::set_body_limit(4);
    norvel::request form;
    request("POST", nullptr, "5", "application/x-www-form-urlencoded");
    // The declared length of 5 is over the limit of 4, so the load is refused. No new body is set
    // up for this request.
    EXPECT_EQ(form.load_form(), norvel::status::too_large);
    // The limit is set by a free function and does not end with the request object, so it is
    // raised to 64 MiB again (64 * 1024 * 1024) for the tests that follow.
    norvel::set_body_limit(67108864);
}

// The request load of 1.2 and its look-ups, each the C function beneath.
TEST_F(CxxTest, RequestLoadBodyValuesAndQuerySize)
{
    {
        norvel::request req;
        // load() accepts PUT, which load_env() refuses with status::method. The length of 5 counts
        // the bytes of the body below: two braces, a NUL, a line feed and a tab.
        request("PUT", "tag=a&tag=&n=5&tag", "5", "application/json");
        set_env("HTTP_X_TRACE", "t1");
        set_env("HTTP_COOKIE", "c=a%20b");
        stdin_file("{\0}\n\t"sv);
        ASSERT_EQ(req.load(), norvel::status::success);
        EXPECT_EQ(req.body(), "{\0}\n\t"sv);
        EXPECT_EQ(req.body().data(), CGI_get_body(nullptr));
        // The four parameters of the query string are "tag" three times and "n" once. The JSON
        // body adds none.
        EXPECT_EQ(req.query_size(), 4u);
        std::vector<std::string_view> tags;
        for (std::string_view tag : req.values("tag"))
            tags.push_back(tag);
        // values() gives plain views, so "tag=" and the bare "tag" both read as "". A caller who
        // must tell them apart needs parameters() or value_at(), which keep the missing value.
        EXPECT_EQ(tags, (std::vector<std::string_view>{"a", "", ""}));
        EXPECT_EQ(req.values("tag").begin().operator*().data(), cgidata[0].value);
        EXPECT_TRUE(req.values("none").empty());
        // The name is matched to HTTP_X_TRACE without regard to case and with "-" standing for
        // "_".
        EXPECT_EQ(req.header("x-trace"), View("t1"));
        EXPECT_EQ(req.header("X-Other"), View());
        EXPECT_TRUE(req.content_type_is("Application/JSON"));
        EXPECT_FALSE(req.content_type_is("text/plain"));
        EXPECT_FALSE(req.cross_origin());
        // Set after the load and still seen by the next call, so cross_origin() looks at the
        // environment at the time it is called.
        set_env("HTTP_SEC_FETCH_SITE", "cross-site");
        EXPECT_TRUE(req.cross_origin());
        // cookie_text() decodes the percent escapes of the stored "a%20b".
        EXPECT_EQ(req.cookie_text("c"), View("a b"));
        EXPECT_EQ(req.cookie_text("d"), View());
        unsetenv("HTTP_X_TRACE");
    }
    // The destructor released the body with the rest.
    EXPECT_EQ(CGI_get_body(nullptr), nullptr);
    norvel::request form;
    request("POST", nullptr, "3", "application/x-www-form-urlencoded");
    stdin_file("a=1");
    ASSERT_EQ(form.load(), norvel::status::success);
    // A form body ends up in the parameter table, so body() gives a view with null data.
    // query_size() is 0 below because "a" came from the body and not from the query string.
    EXPECT_EQ(form.body().data(), nullptr);
    EXPECT_TRUE(form.body().empty());
    EXPECT_EQ(form.query_size(), 0u);
}

TEST_F(CxxTest, CheckedGettersGiveTheValueOrTheStatus)
{
    norvel::request req;
    request("GET", "n=42&x=1.5e1&bad=4x&big=99999999999999999999&s=desc&t=caf%C3%A9&c=%01");
    ASSERT_EQ(req.load(), norvel::status::success);

    norvel::result<long> n = req.get<long>("n", 1, 100);
    ASSERT_TRUE(n);
    EXPECT_EQ(n.value, 42);
    EXPECT_EQ(req.get<long>("n", 1, 10).status, norvel::status::range);
    // The text starts with a number inside the bounds, but the "x" after it makes the whole value
    // invalid.
    EXPECT_EQ(req.get<long>("bad", 1, 10).status, norvel::status::invalid);
    // The bounds allow any long, so status::range here comes from the twenty digits not fitting
    // the type. An overflow is reported as out of range and not as invalid text.
    EXPECT_EQ(req.get<long>("big", LONG_MIN, LONG_MAX).status, norvel::status::range);
    EXPECT_EQ(req.get<long>("none", 1, 10).status, norvel::status::missing);
    EXPECT_EQ(req.get<long>("none", 1, 10).value_or(7), 7);
    EXPECT_FALSE(req.get<long>("none", 1, 10));

    norvel::result<double> x = req.get<double>("x", 0, 100);
    ASSERT_TRUE(x);
    EXPECT_EQ(x.value, 15.0);
    EXPECT_EQ(req.get<double>("bad", 0, 100).status, norvel::status::invalid);

    norvel::result<std::string_view> t = req.get<std::string_view>("t", 1, 5);
    ASSERT_TRUE(t);
    EXPECT_EQ(t.value, "caf\xC3\xA9"sv);
    EXPECT_EQ(t.value.data(), CGI_get_value("t"));
    // For text the bounds are a length in bytes. The value has four characters, but the last one
    // takes two bytes in UTF-8, so its length of 5 fits 1 to 5 and not 1 to 4.
    EXPECT_EQ(req.get<std::string_view>("t", 1, 4).status, norvel::status::range);
    // The value decodes to the single byte 0x01. Its length is within the bounds, so it is the
    // control character that gets it refused.
    EXPECT_EQ(req.get<std::string_view>("c", 0, 9).status, norvel::status::invalid);

    norvel::result<int> s = req.choice("s", {"asc", "desc"});
    ASSERT_TRUE(s);
    // choice() gives the position in the list, and "desc" is the second entry, at index 1.
    EXPECT_EQ(s.value, 1);
    EXPECT_EQ(req.choice("s", {"up", "down"}).status, norvel::status::invalid);
    // With an empty list nothing can match, so a value that is present is invalid and not missing.
    EXPECT_EQ(req.choice("s", {}).status, norvel::status::invalid);
}

TEST_F(CxxTest, SetCookieTextInBothForms)
{
    EXPECT_EQ(captured_stdout([] {
                  norvel::set_cookie_text("a", "x y");
                  norvel::set_cookie_text("b"sv, "1,2"sv, "Path=/"sv);
                  // The refused cookie leaves no trace in the expected output, which goes straight
                  // from the second header to the blank line.
                  EXPECT_EQ(norvel::set_cookie_text("c"sv, "a\0b"sv), CGI_ERR_HEADER);
                  CGI_end_headers();
              }),
              "Set-Cookie: a=x%20y\r\nSet-Cookie: b=1%2C2; Path=/\r\n\r\n");
}

// The spool from C++: set_spool() as a status, and a spooled file saved
// with file_write() and named with label(), the load's own label.
TEST_F(CxxTest, SpooledFilesSavedAndLabelled)
{
    SpoolDirectory spool;
    EXPECT_EQ(norvel::set_spool("", 0), norvel::status::spool);
    // With a size of 0 even the three-byte file below goes to the spool, as the open-file count of
    // 1 shows.
    ASSERT_EQ(norvel::set_spool(spool.path(), 0), norvel::status::success);
    const std::string body = "--b\r\nContent-Disposition: form-data; name=f; "
                             "filename=\"C:\\docs\\%22x%22.bin\"\r\n\r\n\0\1\2\r\n--b--"s;
    {
        norvel::request form;
        request("POST", nullptr, std::to_string(body.size()).c_str(),
                "multipart/form-data; boundary=b");
        stdin_file(body);
        ASSERT_EQ(form.load_form(), norvel::status::success);
        EXPECT_EQ(spool.files_open(), 1);
        std::optional<norvel::file> file = form.file("f");
        ASSERT_TRUE(file);
        // The label drops the directory part up to the last backslash and turns each %22 back into
        // a quote, so "C:\docs\%22x%22.bin" becomes "x".bin with the quotes included.
        EXPECT_EQ(norvel::label(*file), "\"x\".bin"sv);
        EXPECT_EQ(norvel::label(*file).data(), CGI_file_label(CGI_get_file_at(0)));
        // O_TMPFILE is a Linux flag that takes a directory and opens a file without a name in it.
        // The file disappears when its descriptor is closed, so there is nothing to remove
        // afterwards.
        int fd = open(spool.path(), O_TMPFILE | O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(norvel::file_write(*file, fd), 0);
        char saved[8] = {};
        // Asks for eight bytes although three are expected, so that surplus data would be noticed.
        // pread() takes its own offset and is not affected by where the write left the file
        // position.
        EXPECT_EQ(pread(fd, saved, sizeof saved, 0), 3);
        EXPECT_EQ(std::string_view(saved, 3), "\0\1\2"sv);
        close(fd);
    }
    EXPECT_EQ(spool.files_open(), 0);
    // A null path is accepted, unlike the empty one at the top. The call replaces the test's
    // directory in the library's setting, which would otherwise stay in force after this test.
    EXPECT_EQ(norvel::set_spool(nullptr, SIZE_MAX), norvel::status::success);
}

// accept() under plain CGI, in a process of its own since its second call
// ends the library's single pass: true once, then false.
TEST(CxxAccept, OnceUnderPlainCgi)
{
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);  // standard input is no listening socket
        bool first = norvel::accept();
        bool second = norvel::accept();
        // The child has to end here. Returning would carry on with the test program in a second
        // process, and exit() would write out stdio buffers inherited from the parent.
        _exit(first && !second ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning just for a process that ended by itself, so WIFEXITED comes first.
    // A child killed by a signal then fails the test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
} // namespace norvel_test

namespace norvel_test {
namespace {

// Version 1.2: the JSON writer object, the download header and the
// component encoder in their C++ forms.
TEST_F(CxxTest, JsonWriterObjectTakesEveryValueType)
{
    std::string written = captured_stdout([] {
        norvel::json out;
        EXPECT_EQ(out.obj(), 0);
        EXPECT_EQ(out.key("s"), 0);
        EXPECT_EQ(out.value("a\0b"sv), 0);
        EXPECT_EQ(out.key("c"sv), 0);
        // A char pointer converts to bool by a built-in conversion, which overload resolution
        // prefers to building a std::string_view. Without a form for C strings this call would
        // write true.
        EXPECT_EQ(out.value("c-string"), 0);
        EXPECT_EQ(out.key(std::string("std")), 0);
        EXPECT_EQ(out.value(std::string("x")), 0);
        EXPECT_EQ(out.key("n"), 0);
        EXPECT_EQ(out.arr(), 0);
        EXPECT_EQ(out.value(static_cast<const char *>(nullptr)), 0);
        EXPECT_EQ(out.value(nullptr), 0);
        EXPECT_EQ(out.value(true), 0);
        // A literal 0 is also a null pointer constant, so it must reach the integer form and come
        // out as 0 and not as null.
        EXPECT_EQ(out.value(0), 0);
        // A character type goes out as a number: 200, and not the byte itself.
        EXPECT_EQ(out.value(static_cast<unsigned char>(200)), 0);
        EXPECT_EQ(out.value(static_cast<short>(-5)), 0);
        // The value is above LLONG_MAX and is refused. The writer stays usable and writes no stray
        // comma: in the expected text -5 is followed directly by the next accepted number.
        EXPECT_EQ(out.value(ULLONG_MAX), CGI_ERR_JSON);
        EXPECT_EQ(out.value(static_cast<unsigned long long>(LLONG_MAX)), 0);
        EXPECT_EQ(out.value(0.25), 0);
        EXPECT_EQ(out.value(1.5f), 0);
        // The division gives infinity, which JSON has no notation for.
        EXPECT_EQ(out.value(1.0 / 0.0), CGI_ERR_JSON);
        EXPECT_EQ(out.end_obj(), CGI_ERR_JSON) << "an array is open";
        EXPECT_EQ(out.end_arr(), 0);
        EXPECT_EQ(out.key("a\0b"sv), CGI_ERR_JSON);
        EXPECT_EQ(out.end_obj(), 0);
    });
    EXPECT_EQ(written, R"({"s":"a\u0000b","c":"c-string","std":"x",)"
                       R"("n":[null,null,true,0,200,-5,9223372036854775807,0.25,1.5]})");
}

TEST_F(CxxTest, DownloadSetupAndComponentEncoderInViewForms)
{
    auto setup = [](const std::function<int()> &call, int *result) {
        return captured_stdout([&] { *result = call(); });
    };
    int c_result = -1, view_result = -1;
    // Each call stores its result in a variable of its own, so neither can hide the other's.
    EXPECT_EQ(setup([] { return norvel::download_setup("text/csv"sv, "r\xc3\xa9.csv"sv, 3); },
                    &view_result),
              setup([] { return CGI_download_setup("text/csv", "r\xc3\xa9.csv", 3); },
                    &c_result));
    EXPECT_EQ(view_result, 0);
    EXPECT_EQ(c_result, 0);
    // Without a file name and a size, the content type is the one header written.
    EXPECT_EQ(setup([] { return norvel::download_setup("text/csv"sv, std::nullopt); },
                    &view_result),
              "Content-type: text/csv\r\n\r\n");
    // The unary plus turns each lambda into a plain function pointer. Two lambdas have different
    // types, and the loop's list needs a single one.
    for (auto call : {+[] { return norvel::download_setup("text/csv\0x"sv, "a"sv); },
                      +[] { return norvel::download_setup("text/csv"sv, "a\0b"sv); }}) {
        EXPECT_EQ(setup(call, &view_result), "");
        EXPECT_EQ(view_result, CGI_ERR_HEADER);
    }

    EXPECT_EQ(norvel::encode_component("a b/\xc3\xa9"), "a%20b%2F%C3%A9");
    EXPECT_EQ(norvel::encode_component("a\0b~"sv), "a%00b~");
    // The result is an optional string, so a null pointer can be told from an empty text.
    EXPECT_EQ(norvel::encode_component(static_cast<const char *>(nullptr)), std::nullopt);
}

TEST_F(CxxTest, EtagMatchesInBothForms)
{
    set_env("HTTP_IF_NONE_MATCH", "\"a\", W/\"b\"");
    // The comparison is the weak one: "b" matches the header's W/"b", and in the next line W/"a"
    // matches the header's plain "a".
    EXPECT_TRUE(norvel::etag_matches("\"b\""));
    EXPECT_TRUE(norvel::etag_matches("W/\"a\""sv));
    EXPECT_FALSE(norvel::etag_matches("\"c\""sv));
    EXPECT_FALSE(norvel::etag_matches("\"a\"\0x"sv));
    EXPECT_FALSE(norvel::etag_matches(static_cast<const char *>(nullptr)));
}

TEST_F(CxxTest, ServeFileInBothForms)
{
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    fputs("0123456789", file);
    // serve_file() reads through the descriptor, so the digits must have left the stdio buffer
    // before it runs.
    fflush(file);
    int fd = fileno(file);
    set_env("REQUEST_METHOD", "GET");
    set_env("HTTP_RANGE", "bytes=2-4");
    int c_result = -1, view_result = -1;
    std::string c_written = captured_stdout(
        [&] { c_result = CGI_serve_file(fd, "text/plain", "\"a\"", "n.txt", 0); });
    EXPECT_EQ(captured_stdout([&] {
                  view_result = norvel::serve_file(fd, "text/plain"sv, "\"a\""sv, "n.txt"sv, false);
              }),
              c_written);
    EXPECT_EQ(c_result, 0);
    EXPECT_EQ(view_result, 0);
    // Both ends of a byte range are included, so bytes=2-4 gives three digits.
    EXPECT_EQ(c_written.substr(c_written.size() - 3), "234");
    // The first 29 characters are the whole status line with its CR LF. The rest of the output is
    // not compared in this shorter call.
    EXPECT_EQ(captured_stdout([&] { view_result = norvel::serve_file(fd, "text/plain"); }).substr(0, 29),
              "Status: 206 Partial Content\r\n");
    for (auto call : {+[](int f) { return norvel::serve_file(f, "text/plain\0x"sv, std::nullopt, std::nullopt); },
                      +[](int f) { return norvel::serve_file(f, "text/plain"sv, "\"a\0\""sv, std::nullopt); },
                      +[](int f) { return norvel::serve_file(f, "text/plain"sv, std::nullopt, "a\0b"sv); }}) {
        EXPECT_EQ(captured_stdout([&] { view_result = call(fd); }), "");
        EXPECT_EQ(view_result, CGI_ERR_HEADER);
    }
    // Takes an offset and a length, not two positions: 2 bytes from offset 8. The HTTP_RANGE
    // variable is still set and does not change the result.
    EXPECT_EQ(captured_stdout([&] { view_result = norvel::print_file_range(fd, 8, 2); }), "89");
    EXPECT_EQ(view_result, 0);
    // Closes the descriptor as well, which belongs to the stream, and lets the temporary file go.
    fclose(file);
}

} // namespace
} // namespace norvel_test

namespace norvel_test {
namespace {

// Version 1.3 from C++: the route table as an array, path values as
// views, parse<T> with the getters' statuses, error() and end_headers().
TEST_F(CxxTest, RoutesParseAndErrorsInCxx)
{
    static const CGI_route routes[] = {{"GET", "/n"}, {"GET", "/n/{id}"}, {"PUT", "/n/{id}"}};
    set_env("REQUEST_METHOD", "GET");
    set_env("PATH_INFO", "/n/42");
    // The result is the row's index in the table. Row 0 has the path without an id, and row 2 has
    // the right path but another method.
    ASSERT_EQ(norvel::route(routes), 1);
    EXPECT_EQ(norvel::path_value("id"), std::optional<std::string_view>("42"));
    EXPECT_EQ(norvel::path_value("x"), std::nullopt);
    auto id = norvel::parse<long>(*norvel::path_value("id"), 1, 99);
    EXPECT_TRUE(id);
    EXPECT_EQ(id.value, 42);
    EXPECT_EQ(norvel::parse<long>("100", 1, 99).status, norvel::status::range);
    EXPECT_EQ(norvel::parse<long>("4\0"sv, 1, 99).status, norvel::status::invalid);
    // Empty text counts as missing, whereas text with a NUL after a good number, as on the line
    // above, is invalid.
    EXPECT_EQ(norvel::parse<long>(""sv, 1, 99).status, norvel::status::missing);
    EXPECT_EQ(norvel::parse<double>("2.5", 0, 3).value, 2.5);
    EXPECT_EQ(norvel::parse<std::string_view>("ab\0"sv, 0, 9).status, norvel::status::invalid);
    EXPECT_EQ(norvel::parse<std::string_view>("abc"sv, 0, 9).value, "abc");
    EXPECT_EQ(norvel::parse_choice("b", {"a", "b"}).value, 1);
    set_env("REQUEST_METHOD", "DELETE");
    // The path fits rows 1 and 2 but neither takes DELETE, which is reported apart from an unknown
    // path. This call passes the length itself, where the one above takes it from the array.
    ASSERT_EQ(norvel::route(routes, 3), norvel::route_not_allowed);
    set_env("HTTP_ACCEPT", "*/*");
    // The Allow header draws on the route() call just made: GET and PUT from the rows that fit the
    // path, and HEAD along with GET. The detail ends at the view's NUL, so "more" is left out.
    EXPECT_EQ(captured_stdout([] { norvel::error(405, "no \0more"sv); }),
              "Status: 405 Method Not Allowed\r\nAllow: GET, HEAD, PUT\r\n"
              "Content-type: application/problem+json\r\n\r\n{\"type\":\"about:blank\","
              "\"title\":\"Method Not Allowed\",\"status\":405,\"detail\":\"no \"}\n");
    EXPECT_EQ(captured_stdout([] {
                  norvel::write_status(204);
                  norvel::end_headers();
              }),
              "Status: 204 No Content\r\n\r\n");
}

} // namespace
} // namespace norvel_test
