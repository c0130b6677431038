// SPDX-License-Identifier: MIT
// The request's headers: the look-up by name, the body's media type, and
// the check that refuses a state-changing request from another site.
#include "support/cgi_fixture.h"

#include <string>
#include <vector>

namespace norvel_test {
namespace {

// Sets the CGI variables a server would pass and checks three questions a program can ask about
// its request: what a header holds, whether the body has a given media type, and whether the
// request came from another site. Each test is a table whose rows are written into the environment
// or looked up in it one after the other. A null entry stands for a missing variable or argument,
// which is kept apart from an empty one.
class RequestHeadersTest : public CgiTest {};

TEST_F(RequestHeadersTest, HeaderByName)
{
    set_env("CONTENT_TYPE", "application/json");
    set_env("CONTENT_LENGTH", "12");
    set_env("HTTP_X_REQUESTED_WITH", "fetch");
    set_env("HTTP_ACCEPT", "");
    // This and the next variable are decoys. The body's type has to come from CONTENT_TYPE itself,
    // and a variable without the HTTP_ prefix must not be found as a header.
    set_env("HTTP_CONTENT_TYPE", "not the body's");
    set_env("X_REQUESTED_WITH", "not a header");
    // With its prefix the variable's name is 305 bytes long, so a look-up that built the name in a
    // small fixed buffer would miss it.
    const std::string long_name(300, 'L');
    set_env(("HTTP_" + long_name).c_str(), "long");
    struct Case {
        const char *name;
        Text value;
    };
    // A name matches without regard to case and with - and _ as equals. Accept is set but empty
    // and gives an empty text, while Accept-Language is not set and gives null. Names with a
    // blank, a colon or a byte above 0x7F give null too.
    const std::vector<Case> cases = {
        {"Content-Type", "application/json"},
        {"content-TYPE", "application/json"},
        {"Content-Length", "12"},
        {"X-Requested-With", "fetch"},
        {"x-requested-with", "fetch"},
        {"X_Requested_With", "fetch"}, // the server's name is the same
        {"Accept", ""},
        {"Accept-Language", {}},
        {long_name.c_str(), "long"},
        {"", {}},
        {"X Requested", {}},
        {"X-Requested-With:", {}},
        {"Cont\xC3\xA9nt-Type", {}},
        {nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "null");
        EXPECT_EQ(text(CGI_get_header(c.name)), c.value);
    }
    // The environment belongs to the whole process, so headers left here would be visible to later
    // tests.
    unsetenv("HTTP_X_REQUESTED_WITH");
    unsetenv("HTTP_ACCEPT");
    unsetenv("HTTP_CONTENT_TYPE");
    unsetenv("X_REQUESTED_WITH");
    unsetenv(("HTTP_" + long_name).c_str());
}

TEST_F(RequestHeadersTest, ContentTypeIs)
{
    struct Case {
        const char *content_type;
        const char *media_type;
        bool is;
    };
    // Only the variable's side is tidied: blanks and tabs around the type and anything from the
    // semicolon on are ignored, but a blank in the argument makes it differ. The whole type must
    // match, so neither jso nor jsonx passes for json. An empty type equals nothing, not even an
    // empty argument.
    const std::vector<Case> cases = {
        {"application/json", "application/json", true},
        {"Application/JSON; charset=utf-8", "application/json", true},
        {" application/json ;charset=utf-8", "APPLICATION/json", true},
        {"\tapplication/json\t", "application/json", true},
        {"application/json", "application/jso", false},
        {"application/jsonx", "application/json", false},
        {"application/json", " application/json", false},
        {"text/plain; x=application/json", "application/json", false},
        {"", "", false},
        {" ; charset=utf-8", "", false},
        {nullptr, "application/json", false},
        {"application/json", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.content_type ? c.content_type : "unset") + " is " +
                     (c.media_type ? c.media_type : "null"));
        set_env("CONTENT_TYPE", c.content_type);
        EXPECT_EQ(CGI_content_type_is(c.media_type) != 0, c.is);
    }
}

TEST_F(RequestHeadersTest, CrossOrigin)
{
    struct Case {
        const char *label;
        const char *method;
        const char *sec_fetch_site;
        const char *origin;
        const char *host;
        bool refused;
    };
    const char *host = "example.org:8080";
    const std::vector<Case> cases = {
        {"neither header: curl and scripts pass", "POST", nullptr, nullptr, host, false},
        {"same-origin", "POST", "same-origin", "http://elsewhere", host, false},
        {"none: typed by the user", "POST", "none", nullptr, host, false},
        {"same-site is another origin", "POST", "same-site", nullptr, host, true},
        {"cross-site", "PUT", "cross-site", "http://example.org:8080", host, true},
        {"an unknown value", "POST", "Same-Origin", nullptr, host, true},
        {"an empty value", "POST", "", nullptr, host, true},
        {"safe methods pass", "GET", "cross-site", nullptr, host, false},
        {"HEAD", "HEAD", "cross-site", nullptr, host, false},
        {"OPTIONS", "OPTIONS", "cross-site", nullptr, host, false},
        {"DELETE", "DELETE", "cross-site", nullptr, host, true},
        {"a method in lower case is another", "get", "cross-site", nullptr, host, true},
        {"no method", nullptr, "cross-site", nullptr, host, false},
        {"Origin equal to Host", "POST", nullptr, "http://example.org:8080", host, false},
        {"in another case", "POST", nullptr, "https://Example.ORG:8080", host, false},
        {"another port", "POST", nullptr, "http://example.org:8081", host, true},
        {"no port for Host's", "POST", nullptr, "http://example.org", host, true},
        {"an implicit port is not filled in", "POST", nullptr, "http://example.org",
         "example.org:80", true},
        {"another host", "POST", nullptr, "http://evil.example:8080", host, true},
        {"a host that only ends like it", "POST", nullptr, "http://xexample.org:8080", host, true},
        {"IPv6", "POST", nullptr, "http://[::1]:8080", "[::1]:8080", false},
        {"null", "POST", nullptr, "null", host, true},
        {"no scheme", "POST", nullptr, "example.org:8080", host, true},
        {"a path after the host", "POST", nullptr, "http://example.org:8080/", host, true},
        {"user information", "POST", nullptr, "http://a@example.org:8080", host, true},
        {"an empty host", "POST", nullptr, "http://", "", true},
        {"no Host", "POST", nullptr, "http://example.org:8080", nullptr, true},
        {"an empty Origin", "POST", nullptr, "", host, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // All four variables are written for each row, so a null entry clears what the row before
        // it had set.
        set_env("REQUEST_METHOD", c.method);
        set_env("HTTP_SEC_FETCH_SITE", c.sec_fetch_site);
        set_env("HTTP_ORIGIN", c.origin);
        set_env("HTTP_HOST", c.host);
        EXPECT_EQ(CGI_cross_origin() != 0, c.refused);
    }
}

} // namespace
} // namespace norvel_test
