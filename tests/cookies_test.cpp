// SPDX-License-Identifier: MIT
// The cookies that a request carries: how HTTP_COOKIE is cut into pairs,
// the look-ups, and when the header is read and forgotten.
#include "support/cgi_fixture.h"

#include <string>
#include <utility>
#include <vector>

namespace norvel_test {
namespace {

using Cookies = std::vector<std::pair<std::string, std::string>>;

// Every cookie, through CGI_get_cookie_pair().
Cookies received_cookies()
{
    Cookies cookies;
    // Count and pairs come from the same parsed table, so indexes 0 to count - 1 must all be
    // filled.
    int count = CGI_number_of_cookies();
    for (int i = 0; i < count; i++) {
        const char *name = nullptr;
        const char *value = nullptr;
        const char *returned = CGI_get_cookie_pair(i, &name, &value);
        // The returned pointer has to be the very one stored in value, not just equal text. A null
        // must not reach push_back() below, since building a std::string from null is undefined,
        // so the loop stops and the shortened list fails the caller's comparison too.
        if (name == nullptr || value == nullptr || returned != value) {
            ADD_FAILURE() << "cookie " << i << " of " << count << " is incomplete";
            break;
        }
        // Copies the text, so the list stays valid after CGI_cleanup() forgets the cookies.
        cookies.push_back({name, value});
    }
    return cookies;
}

class CookiesTest : public CgiTest {};

struct ParseCase {
    std::string what;
    std::string header;
    Cookies expected;
};

// The rows fix an order of steps: cut at each ";", split at the first "=", trim blanks, then
// remove one pair of quotes. Thus `a= "q" ` is trimmed to `"q"` and ends as q, while `a="; b=x"`
// is cut inside its quotes and gives a lone quote and `x"`.
TEST_F(CookiesTest, HeaderIsCutIntoPairs)
{
    const std::string big(4096, 'v');
    const std::vector<ParseCase> cases = {
        {"one", "a=1", {{"a", "1"}}},
        {"as browsers send them", "a=1; b=2; c=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"without spaces", "a=1;b=2", {{"a", "1"}, {"b", "2"}}},
        {"blanks around names and values", "  a =\t1 ;\tb= 2  ", {{"a", "1"}, {"b", "2"}}},
        {"blanks inside a value stay", "a=x  y", {{"a", "x  y"}}},
        {"one pair of quotes is removed", "a=\"x y\"; b=\"\"", {{"a", "x y"}, {"b", ""}}},
        {"quotes inside blanks", "a= \"q\" ", {{"a", "q"}}},
        {"only one pair of quotes", "a=\"\"q\"\"", {{"a", "\"q\""}}},
        {"a lone quote stays", "a=\"; b=x\"", {{"a", "\""}, {"b", "x\""}}},
        {"the name ends at the first =", "a=b=c; d==", {{"a", "b=c"}, {"d", "="}}},
        {"empty values", "a=; b=", {{"a", ""}, {"b", ""}}},
        {"an empty name", "=v; a=1", {{"", "v"}, {"a", "1"}}},
        {"pairs without = are skipped", "flag; a=1; ;; other ", {{"a", "1"}}},
        {"duplicates are kept in order", "a=1; a=2", {{"a", "1"}, {"a", "2"}}},
        {"nothing is decoded", "n=%41+b%3B", {{"n", "%41+b%3B"}}},
        {"names are kept in their case", "A=1; a=2", {{"A", "1"}, {"a", "2"}}},
        {"bytes from 0x80 up and control bytes stay", "\xc3\xa9=\x01\xff", {{"\xc3\xa9", "\x01\xff"}}},
        {"empty", "", {}},
        {"only separators", ";;; ;", {}},
        {"a 4 KB cookie", "big=" + big + "; small=1", {{"big", big}, {"small", "1"}}},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.what);
        set_env("HTTP_COOKIE", c.header.c_str());
        EXPECT_EQ(received_cookies(), c.expected);
        // Without this the next row would still see this row's cookies, as the header is read once
        // and then kept.
        CGI_cleanup();
    }
}

TEST_F(CookiesTest, ManyCookies)
{
    std::string header;
    Cookies expected;
    // Each value is seven times its index, so a pair that is lost, swapped or joined to the wrong
    // name shows up in the comparison.
    for (int i = 0; i < 2000; i++) {
        std::string name = "c" + std::to_string(i);
        header += (i > 0 ? "; " : "") + name + "=" + std::to_string(i * 7);
        expected.push_back({name, std::to_string(i * 7)});
    }
    set_env("HTTP_COOKIE", header.c_str());
    EXPECT_EQ(received_cookies(), expected);
    // The last cookie, 1999 * 7 = 13993: the look-up has to get through the whole table.
    EXPECT_STREQ(CGI_get_cookie("c1999"), "13993");
}

TEST_F(CookiesTest, GetCookieFindsTheFirstOfItsName)
{
    set_env("HTTP_COOKIE", "a=1; b=; a=2; B=3");
    EXPECT_STREQ(CGI_get_cookie("a"), "1");
    EXPECT_STREQ(CGI_get_cookie("b"), "");
    EXPECT_STREQ(CGI_get_cookie("B"), "3");
    EXPECT_EQ(CGI_get_cookie("c"), nullptr);
    // Blanks are trimmed from names in the header but not from the name asked for, so "a " does
    // not find a.
    EXPECT_EQ(CGI_get_cookie("a "), nullptr);
    EXPECT_EQ(CGI_get_cookie(""), nullptr);
    EXPECT_EQ(CGI_get_cookie(nullptr), nullptr);
}

TEST_F(CookiesTest, NoHeaderMeansNoCookies)
{
    // Nothing is set up here: the test relies on starting without HTTP_COOKIE and without cookies
    // kept from an earlier test.
    EXPECT_EQ(CGI_number_of_cookies(), 0);
    EXPECT_EQ(CGI_get_cookie("a"), nullptr);
    // Non-null beforehand, so the checks below prove that a failed call overwrites both outputs
    // with null.
    const char *name = "x";
    const char *value = "y";
    EXPECT_EQ(CGI_get_cookie_pair(0, &name, &value), nullptr);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(value, nullptr);
}

TEST_F(CookiesTest, PairOutsideTheTableIsNull)
{
    set_env("HTTP_COOKIE", "a=1");
    // With one cookie only index 0 is valid. 1 is the first index past the end, and the two
    // extremes would expose arithmetic on the index that overflows.
    for (int index : {-1, 1, 2, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        const char *name = "x";
        const char *value = "y";
        EXPECT_EQ(CGI_get_cookie_pair(index, &name, &value), nullptr);
        EXPECT_EQ(name, nullptr);
        EXPECT_EQ(value, nullptr);
    }
}

TEST_F(CookiesTest, HeaderIsReadOnceUntilCleanup)
{
    set_env("HTTP_COOKIE", "a=1");
    EXPECT_STREQ(CGI_get_cookie("a"), "1");
    // Neither a change of the variable nor a load reads it again.
    set_env("HTTP_COOKIE", "a=2; b=3");
    request("GET", "q=1");
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    EXPECT_STREQ(CGI_get_cookie("a"), "1");
    // Still 1, although the variable now holds two pairs.
    EXPECT_EQ(CGI_number_of_cookies(), 1);

    // CGI_cleanup() forgets them; the next look-up reads the header anew,
    // as a server that runs one process for many requests needs.
    CGI_cleanup();
    EXPECT_EQ(received_cookies(), (Cookies{{"a", "2"}, {"b", "3"}}));
    CGI_cleanup();
    set_env("HTTP_COOKIE", nullptr);
    EXPECT_EQ(CGI_number_of_cookies(), 0);
    EXPECT_EQ(CGI_get_cookie("a"), nullptr);
}

TEST_F(CookiesTest, HeaderIsReadOnlyWhenACookieIsAskedFor)
{
    set_env("HTTP_COOKIE", "a=1");
    // No cookie has been asked for yet. If setting the variable or cleaning up had already read
    // the header, the look-up below would give 1.
    CGI_cleanup();
    set_env("HTTP_COOKIE", "a=2");
    EXPECT_STREQ(CGI_get_cookie("a"), "2");
}

TEST_F(CookiesTest, TextIsPercentDecoded)
{
    // The header is cut before anything is decoded, so "%3B" in a yields a ";" without ending the
    // pair. Decoding is a single pass: in d, "%25" becomes "%" and the "00" after it is left
    // alone, giving "%00". The second a shows that the first of a name wins here too.
    set_env("HTTP_COOKIE", "a=%41%2c%3B+%; b=%4; c=%zz%4g; d=%00x%2500; e=\"%22q%22\"; a=2");
    struct Case {
        const char *name;
        Text text;
    };
    const std::vector<Case> cases = {
        {"a", "A,;+%"},           // either case of digit; "+" and a lone "%" stay
        {"b", "%4"},              // an escape cut short by the end
        {"c", "%zz%4g"},          // not hexadecimal
        {"d", "%00x%00"},         // "%00" stays, so the text never ends early
        {"e", "\"q\""},           // the quotes around a value go first
        {"f", {}},
        {nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "null");
        EXPECT_EQ(text(CGI_get_cookie_text(c.name)), c.text);
    }
    // The raw values are still there, and the decoded ones are kept.
    EXPECT_STREQ(CGI_get_cookie("a"), "%41%2c%3B+%");
    // Compares addresses, not text: the second call must return the string decoded by the first.
    EXPECT_EQ(CGI_get_cookie_text("a"), CGI_get_cookie_text("a"));
    CGI_cleanup();
    set_env("HTTP_COOKIE", nullptr);
    EXPECT_EQ(CGI_get_cookie_text("a"), nullptr);
}

// The value that a Set-Cookie line written for NAME carries.
std::string written_cookie_value(const std::string &line)
{
    // The first "=" ends the cookie's name; later ones belong to the value. The value runs to the
    // ";" before the attributes or, without attributes, to the CR that ends the line.
    size_t start = line.find('=') + 1;
    size_t end = line.find_first_of(";\r", start);
    return line.substr(start, end - start);
}

TEST_F(CookiesTest, WhatSetCookieTextWritesGetCookieTextReadsBack)
{
    std::vector<std::string> texts = {"", "plain", "a b,c;d\\e\"f%g+h=i", "caf\xC3\xA9 \xFF\x7F\t"};
    std::string every_byte;
    // Starts at 1 because a NUL would end the C string passed to CGI_set_cookie_text().
    for (int c = 1; c < 256; c++)
        every_byte += static_cast<char>(c);
    texts.push_back(every_byte);
    for (const std::string &original : texts) {
        SCOPED_TRACE(::testing::PrintToString(original));
        // Not the success value, so the assertion below fails if the call never sets it.
        int status = -1;
        std::string line = captured_stdout([&] {
            status = CGI_set_cookie_text("t", original.c_str(), "Path=/");
            CGI_end_headers();
        });
        ASSERT_EQ(status, 0);
        std::string value = written_cookie_value(line);
        // With the value cut out of the line itself, this pins everything around it: the name, the
        // "; " before the attributes, one header line and the empty line that ends the headers.
        EXPECT_EQ(line, "Set-Cookie: t=" + value + "; Path=/\r\n\r\n");
        // The written value is cookie octets alone; "%" only begins escapes
        // with upper-case digits.
        for (size_t i = 0; i < value.size(); i++) {
            unsigned char c = static_cast<unsigned char>(value[i]);
            EXPECT_TRUE(c > 0x20 && c < 0x7F && c != '"' && c != ',' && c != ';' && c != '\\')
                << "byte " << i;
            if (c == '%') {
                // The size test comes first so that both digits are known to exist: with "%2" at
                // the end, i + 2 equals the size and the check fails.
                EXPECT_TRUE(i + 2 < value.size() && isxdigit(value[i + 1]) &&
                            !islower(value[i + 1]) && isxdigit(value[i + 2]) &&
                            !islower(value[i + 2]));
            }
        }
        CGI_cleanup();
        // The pair in front makes the look-up pass over another cookie before it reaches t.
        set_env("HTTP_COOKIE", ("x=1; t=" + value).c_str());
        EXPECT_EQ(text(CGI_get_cookie_text("t")), original);
        CGI_cleanup();
    }
    // Null attributes add no "; ". A literal "%" is written as "%25"; otherwise a text such as
    // "%41" would be read back as "A".
    EXPECT_EQ(captured_stdout([] {
                  CGI_set_cookie_text("t", "a%b c", nullptr);
                  CGI_end_headers();
              }),
              "Set-Cookie: t=a%25b%20c\r\n\r\n");
}

TEST_F(CookiesTest, SetCookieTextRefusesWhatSetCookieRefuses)
{
    struct Case {
        const char *name;
        const char *text;
        const char *attributes;
    };
    // A name with a blank, an empty name, a null name, a null text, and attributes whose CR LF
    // would begin a second header line.
    const std::vector<Case> cases = {
        {"a b", "x", nullptr},
        {"", "x", nullptr},
        {nullptr, "x", nullptr},
        {"a", nullptr, nullptr},
        {"a", "x", "Path=/\r\nX: 1"},
    };
    for (const Case &c : cases) {
        int status = 0;
        EXPECT_EQ(captured_stdout([&] {
                      status = CGI_set_cookie_text(c.name, c.text, c.attributes);
                      // Pushes out whatever the call left in the stdio buffer while the capture is
                      // on, so an empty result means that nothing was written.
                      fflush(stdout);
                  }),
                  "");
        EXPECT_EQ(status, CGI_ERR_HEADER);
    }
}

} // namespace
} // namespace norvel_test
