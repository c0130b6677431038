// SPDX-License-Identifier: MIT
#include "text.h"

#include <stdio.h>
#include <string.h>

namespace norvel_run {
namespace {

// The characters an HTTP token may hold besides letters and digits.
bool is_token_char(unsigned char c)
{
    // strchr() also matches the terminating NUL, so without the check before it a zero byte would
    // pass as a token character.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != '\0' && strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// Unlike tolower(), this ignores the locale and leaves bytes from 0x80 up alone.
char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string visible(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        // Taken as unsigned so that bytes from 0x80 up pass unchanged.
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\\') {
            // Doubling the backslash keeps the output unambiguous: a backslash followed by "n"
            // cannot be mistaken for an escaped newline.
            shown += "\\\\";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else {
            shown += c;
        }
    }
    return shown;
}

bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (lower_ascii(a[i]) != lower_ascii(b[i]))
            return false;
    }
    return true;
}

std::string_view trim_blanks(std::string_view text)
{
    size_t first = text.find_first_not_of(" \t");
    // Text of nothing but blanks, or no text at all, gives an empty view.
    if (first == std::string_view::npos)
        return text.substr(text.size());
    size_t last = text.find_last_not_of(" \t");
    // The result points into the caller's bytes, so it must not outlive them. For " a b " first is
    // 1 and last is 3, so three characters remain and the inner blank stays.
    return text.substr(first, last - first + 1);
}

bool is_token(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (!is_token_char(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

bool is_variable_name(std::string_view text)
{
    if (text.empty() || (text[0] >= '0' && text[0] <= '9'))
        return false;
    for (char c : text) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '_')
            return false;
    }
    return true;
}

bool is_port(std::string_view text)
{
    // At most five digits keeps the sum below at 99999 or less, so it cannot overflow. Leading
    // zeros count towards the five: "00080" is port 80, but "000080" is refused.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != text.npos)
        return false;
    long port = 0;
    for (char c : text)
        port = port * 10 + (c - '0');
    return port >= 1 && port <= 65535;
}

} // namespace norvel_run
