// SPDX-License-Identifier: MIT
// The writers of each context, all built on the library's escapers: the
// attribute escaper, the percent-encoders and the JSON string escaper.
// The percent-encoders' output is letters, digits, "-", ".", "_", "~",
// "%" and "/", which the attribute escaper would leave as they are, so it
// is not escaped a second time.
#include "template/value_writers.h"

#include <string.h>

#include "encoding/encode.h"
#include "output/attr_escape.h"
#include "output/escaper.h"
#include "output/json_escape.h"

namespace norvel {
namespace tmpl {
namespace {

constexpr char blocked[] = "#blocked";

bool is_alpha(unsigned char c)
{
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

bool is_scheme_byte(unsigned char c)
{
    return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

template <size_t size> void append_literal(escaped_output &out, const char (&literal)[size])
{
    out.append(literal, size - 1);
}

void write_json(escaped_output &out, const value_text &v)
{
    switch (v.json) {
    case value_text::missing:
        append_literal(out, "null");
        break;
    case value_text::string:
        out.put('"');
        escape_json_into(out, v.text, v.length);
        out.put('"');
        break;
    default:
        out.append(v.text, v.length);
        break;
    }
}

} // namespace

bool is_allowed_url(const char *text, size_t length)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t at = 0;
    while (at < length && bytes[at] <= 0x20)
        at++;
    // The scheme, lower case, its tabs and line breaks left out.
    char scheme[8];
    size_t scheme_length = 0;
    for (; at < length; at++) {
        unsigned char c = bytes[at];
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == ':')
            break;
        if (!is_scheme_byte(c) || (scheme_length == 0 && !is_alpha(c)))
            return true; // no scheme: a relative reference
        if (scheme_length < sizeof scheme)
            scheme[scheme_length] = static_cast<char>(is_alpha(c) ? (c | 0x20) : c);
        scheme_length++;
    }
    if (at == length)
        return true;
    return (scheme_length == 4 && memcmp(scheme, "http", 4) == 0) ||
           (scheme_length == 5 && memcmp(scheme, "https", 5) == 0) ||
           (scheme_length == 6 && memcmp(scheme, "mailto", 6) == 0);
}

void write_value(escaped_output &out, value_context context, const value_text &v)
{
    switch (context) {
    case value_context::text:
        escape_attr_padded_into(out, v.text, v.length);
        break;
    case value_context::url_start:
        if (is_allowed_url(v.text, v.length))
            escape_attr_padded_into(out, v.text, v.length);
        else
            append_literal(out, blocked);
        break;
    case value_context::url_path:
        encode_path_into(out, v.text, v.length);
        break;
    case value_context::url_after_slash:
        // The URL's "/" and an empty value would make "//", which names a
        // host: "." keeps the path on this host ("/./x" is "/x").
        if (v.length == 0) {
            out.put('.');
        } else if (v.text[0] == '/') {
            append_literal(out, "%2F");
            encode_path_into(out, v.text + 1, v.length - 1);
        } else {
            encode_path_into(out, v.text, v.length);
        }
        break;
    case value_context::url_component:
        encode_component_into(out, v.text, v.length);
        break;
    case value_context::json:
        write_json(out, v);
        break;
    }
}

} // namespace tmpl
} // namespace norvel
