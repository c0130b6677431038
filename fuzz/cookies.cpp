// SPDX-License-Identifier: MIT
// Fuzz target: the cookie parser, and the cookie writer against it.
//
// Input: NUL-separated fields: the value of HTTP_COOKIE, then a name, a
// value and attributes for CGI_set_cookie().
//
// The cookies received must be those that a plain model of the parser
// finds (split at ";", cut at the first "=", blanks then one pair of quotes
// removed, pairs without "=" skipped), through every look-up; after
// CGI_cleanup() the header is read again.  A cookie that CGI_set_cookie()
// accepts must be written as one line and read back as it was set; a
// refused one must write nothing.
#include <utility>

#include "norvel.h"
#include "support/check.h"
#include "support/environment.h"
#include "support/memory_stdio.h"

namespace {

using Cookies = std::vector<std::pair<std::string, std::string>>;

std::string without_blanks(const std::string &text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

Cookies model_cookies(const std::string &header)
{
    Cookies cookies;
    size_t start = 0;
    for (;;) {
        size_t end = header.find(';', start);
        std::string pair = header.substr(start, end == std::string::npos ? end : end - start);
        size_t equals = pair.find('=');
        if (equals != std::string::npos) {
            std::string value = without_blanks(pair.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            cookies.push_back({without_blanks(pair.substr(0, equals)), value});
        }
        if (end == std::string::npos)
            return cookies;
        start = end + 1;
    }
}

Cookies received_cookies()
{
    Cookies cookies;
    int count = CGI_number_of_cookies();
    FUZZ_CHECK(count >= 0);
    for (int i = 0; i < count; i++) {
        const char *name = nullptr;
        const char *value = nullptr;
        FUZZ_CHECK(CGI_get_cookie_pair(i, &name, &value) == value);
        FUZZ_CHECK(name != nullptr && value != nullptr);
        cookies.push_back({name, value});
    }
    const char *name = "x";
    const char *value = "y";
    FUZZ_CHECK(CGI_get_cookie_pair(count, &name, &value) == nullptr);
    FUZZ_CHECK(name == nullptr && value == nullptr);
    return cookies;
}

void check_look_ups(const Cookies &expected)
{
    FUZZ_CHECK(received_cookies() == expected);
    for (size_t i = 0; i < expected.size(); i++) {
        size_t first = 0;
        while (expected[first].first != expected[i].first)
            first++;
        const char *value = CGI_get_cookie(expected[i].first.c_str());
        FUZZ_CHECK(value != nullptr && value == expected[first].second);
    }
}

bool is_token_byte(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c != '\0' && strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool is_cookie_octet(unsigned char c)
{
    return c > 0x20 && c < 0x7f && c != '"' && c != ',' && c != ';' && c != '\\';
}

bool is_value_byte(unsigned char c)
{
    return c == '\t' || (c >= 0x20 && c != 0x7f);
}

template <class Test> bool all_of(const std::string &text, Test test, bool empty_allowed)
{
    if (text.empty())
        return empty_allowed;
    for (char c : text) {
        if (!test(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

void check_set_cookie(const std::string &name, const std::string &value,
                      const std::string &attributes)
{
    std::string pair = name + "=" + value;
    std::string line = "Set-Cookie: " + pair + (attributes.empty() ? "" : "; " + attributes) + "\r\n";
    // The header lines are held in a block of 64 KiB until it ends.
    bool valid = all_of(name, is_token_byte, false) && all_of(value, is_cookie_octet, true) &&
                 all_of(attributes, is_value_byte, true) && line.size() <= 65536;
    int result = CGI_set_cookie(name.c_str(), value.c_str(), attributes.c_str());
    CGI_end_headers();
    std::string written = norvel_fuzz::take_stdout();
    if (!valid) {
        FUZZ_CHECK(result == CGI_ERR_HEADER);
        FUZZ_CHECK(written == "\r\n");
        return;
    }
    FUZZ_CHECK(result == 0);
    FUZZ_CHECK(written == line + "\r\n");

    // What a browser would send back.
    norvel_fuzz::Environment environment;
    environment.set("HTTP_COOKIE", pair);
    environment.install();
    CGI_cleanup();
    FUZZ_CHECK(received_cookies() == (Cookies{{name, value}}));
    CGI_cleanup();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> fields = norvel_fuzz::nul_separated_fields(data, size, 5);
    fields.resize(4);
    const std::string &header = fields[0];
    norvel_fuzz::capture_stdout();
    {
        norvel_fuzz::Environment environment;
        environment.set("HTTP_COOKIE", header);
        environment.install();
        Cookies expected = model_cookies(header);
        check_look_ups(expected);
        CGI_cleanup();
        check_look_ups(expected);
        CGI_cleanup();
    }
    // Without the variable there are none.
    FUZZ_CHECK(CGI_number_of_cookies() == 0);
    CGI_cleanup();

    check_set_cookie(fields[1], fields[2], fields[3]);
    return 0;
}
