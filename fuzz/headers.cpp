// SPDX-License-Identifier: MIT
// Fuzz target: what the library reads from request headers other than the
// body's: CGI_cross_origin(), CGI_etag_matches(), CGI_get_header() and
// CGI_get_cookie_text().
//
// Input: NUL-separated fields: REQUEST_METHOD, HTTP_HOST, HTTP_ORIGIN,
// HTTP_SEC_FETCH_SITE, HTTP_IF_NONE_MATCH, an entity tag, HTTP_COOKIE, a
// cookie name and a header name.  An empty field leaves its variable unset.
//
// Each answer must be the one a plain model gives where the rule is plain:
// safe methods and a Sec-Fetch-Site of "same-origin" or "none" are never
// refused, any other Sec-Fetch-Site on an unsafe method is; an If-None-Match
// of exactly a valid entity tag matches it; a header name of letters,
// digits and "-" reads HTTP_ with it upper-cased; a cookie's text is its
// value with "%" and two hexadecimal digits decoded, "%00" kept.
#include <stdlib.h>
#include <string.h>

#include "norvel.h"
#include "support/check.h"
#include "support/environment.h"

namespace {

enum { method, host, origin, fetch_site, if_none_match, etag, cookie, cookie_name, header_name,
       field_count };

const char *const variables[] = {"REQUEST_METHOD",      "HTTP_HOST",          "HTTP_ORIGIN",
                                 "HTTP_SEC_FETCH_SITE", "HTTP_IF_NONE_MATCH", nullptr,
                                 "HTTP_COOKIE",         nullptr,              nullptr};

bool is_safe_method(const std::string &m)
{
    return m == "GET" || m == "HEAD" || m == "OPTIONS";
}

void check_cross_origin(const std::vector<std::string> &f)
{
    int refused = CGI_cross_origin();
    if (f[method].empty() || is_safe_method(f[method]))
        FUZZ_CHECK(refused == 0);
    else if (!f[fetch_site].empty())
        FUZZ_CHECK((refused != 0) == (f[fetch_site] != "same-origin" && f[fetch_site] != "none"));
}

bool is_entity_tag(const std::string &tag)
{
    size_t at = tag.compare(0, 2, "W/") == 0 ? 2 : 0;
    if (tag.size() < at + 2 || tag[at] != '"' || tag.back() != '"')
        return false;
    for (size_t i = at + 1; i + 1 < tag.size(); i++) {
        unsigned char c = static_cast<unsigned char>(tag[i]);
        if (c == '"' || c < 0x21 || c == 0x7F)
            return false;
    }
    return true;
}

void check_etag(const std::vector<std::string> &f)
{
    FUZZ_CHECK(CGI_etag_matches(nullptr) == 0);
    int matches = CGI_etag_matches(f[etag].c_str());
    if (!is_entity_tag(f[etag]))
        FUZZ_CHECK(matches == 0);
    else if (f[if_none_match] == f[etag] || f[if_none_match] == "*")
        FUZZ_CHECK(matches != 0);
    else if (f[if_none_match].empty())
        FUZZ_CHECK(matches == 0);
}

void check_header(const std::vector<std::string> &f)
{
    const std::string &name = f[header_name];
    const char *value = CGI_get_header(name.c_str());
    std::string variable = "HTTP_";
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-';
        if (!plain)
            return;
        variable += c == '-' ? '_' : (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    }
    if (name.empty() || variable == "HTTP_CONTENT_TYPE" || variable == "HTTP_CONTENT_LENGTH") {
        if (name.empty())
            FUZZ_CHECK(value == nullptr);
        return;
    }
    const char *expected = getenv(variable.c_str());
    FUZZ_CHECK((value == nullptr) == (expected == nullptr));
    if (value != nullptr)
        FUZZ_CHECK(strcmp(value, expected) == 0);
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string decoded_model(const char *raw)
{
    std::string out;
    for (const char *c = raw; *c != '\0'; c++) {
        int high = c[0] == '%' ? hex_digit(c[1]) : -1;
        int low = high >= 0 ? hex_digit(c[2]) : -1;
        if (low >= 0 && (high | low) != 0) {
            out += static_cast<char>(high * 16 + low);
            c += 2;
        } else {
            out += *c;
        }
    }
    return out;
}

void check_cookie_text(const std::vector<std::string> &f)
{
    const char *raw = CGI_get_cookie(f[cookie_name].c_str());
    const char *text = CGI_get_cookie_text(f[cookie_name].c_str());
    if (raw == nullptr) {
        FUZZ_CHECK(text == nullptr);
        return;
    }
    FUZZ_CHECK(text != nullptr);
    FUZZ_CHECK(text == decoded_model(raw));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> f = norvel_fuzz::nul_separated_fields(data, size, field_count);
    f.resize(field_count);
    norvel_fuzz::Environment environment;
    for (int i = 0; i < field_count; i++) {
        if (variables[i] != nullptr && !f[i].empty())
            environment.set(variables[i], f[i]);
    }
    environment.install();
    check_cross_origin(f);
    check_etag(f);
    check_header(f);
    check_cookie_text(f);
    CGI_cleanup();
    return 0;
}
