// SPDX-License-Identifier: MIT
// Whether If-None-Match names the program's entity tag: RFC 9110's weak
// comparison, its examples, lists, and what does not parse.
#include "support/cgi_fixture.h"

#include <string>
#include <vector>

namespace norvel_test {
namespace {

class ConditionalTest : public CgiTest {};

struct MatchCase {
    const char *header; // null: no If-None-Match
    const char *etag;
    bool matches;
};

TEST_F(ConditionalTest, WeakComparisonOverTheHeadersList)
{
    const std::vector<MatchCase> cases = {
        // RFC 9110's examples of weak comparison.
        {"W/\"1\"", "W/\"1\"", true},
        {"W/\"1\"", "W/\"2\"", false},
        {"W/\"1\"", "\"1\"", true},
        {"\"1\"", "\"1\"", true},
        {"\"1\"", "W/\"1\"", true},
        // Its examples of If-None-Match.
        {"\"xyzzy\"", "\"xyzzy\"", true},
        {"W/\"xyzzy\"", "\"xyzzy\"", true},
        {"\"xyzzy\", \"r2d2xxxx\", \"c3piozzzz\"", "\"r2d2xxxx\"", true},
        {"W/\"xyzzy\", W/\"r2d2xxxx\", W/\"c3piozzzz\"", "\"c3piozzzz\"", true},
        {"\"xyzzy\", \"r2d2xxxx\", \"c3piozzzz\"", "\"other\"", false},
        {"*", "\"anything\"", true},
        {" * ", "W/\"anything\"", true},
        // Lists: blanks, empty elements, commas and bytes beyond ASCII in tags.
        {"\t\"a\" ,,\"b\"\t,", "\"b\"", true},
        {",", "\"a\"", false},
        {"\"a,b\"", "\"a,b\"", true},
        {"\"caf\xc3\xa9\"", "\"caf\xc3\xa9\"", true},
        {"\"\"", "\"\"", true},
        {"\"a\"", "\"A\"", false},
        {"\"ab\"", "\"a\"", false},
        // Nothing counts in a header that does not parse.
        {nullptr, "\"a\"", false},
        {"", "\"a\"", false},
        {"a", "\"a\"", false},
        {"\"a\" \"b\"", "\"a\"", false},
        {"\"a\", b", "\"a\"", false},
        {"\"a", "\"a\"", false},
        {"w/\"a\"", "\"a\"", false},
        {"*, \"a\"", "\"a\"", false},
        {"\"a\"\x01", "\"a\"", false},
        // An ETAG that is no entity tag never matches, not even "*".
        {"*", nullptr, false},
        {"*", "a", false},
        {"*", "\"a\" ", false},
        {"\"a\"", "\"a\"x", false},
        {"*", "\"a\"b\"", false},
        {"*", "W/a", false},
    };
    for (const MatchCase &c : cases) {
        SCOPED_TRACE(std::string(c.header ? c.header : "(none)") + " / " +
                     (c.etag ? c.etag : "(null)"));
        set_env("HTTP_IF_NONE_MATCH", c.header);
        EXPECT_EQ(CGI_etag_matches(c.etag) != 0, c.matches);
    }
}

} // namespace
} // namespace norvel_test
