// SPDX-License-Identifier: MIT
// Header lines of the caller's choosing: any header, the status, a
// redirect, cookies, and the content types that end the header block.
// The lines are held (output/held_block.h) until a writer ends the block.
// Every writer checks all it was given before it writes anything, so that a
// refused call leaves the response as it was.  One set of checks serves
// every writer, so that nothing a caller gives can end a header line early,
// start a new one or end the header block.
#include <stdio.h>
#include <string.h>

#include "export.h"
#include "output/attr_escape.h"
#include "output/header_value.h"
#include "output/held_block.h"
#include "output/status_reason.h"
#include "output/stream.h"
#include "token.h"

namespace norvel {
namespace {

// Whether C is a cookie octet: printable ASCII but space, double quote,
// comma, semicolon and backslash.
bool is_cookie_octet(unsigned char c)
{
    return c > 0x20 && c < 0x7F && c != '"' && c != ',' && c != ';' && c != '\\';
}

// Whether VALUE is zero or more cookie octets.
bool is_cookie_value(const char *value)
{
    if (value == nullptr)
        return false;
    for (; *value != '\0'; value++) {
        if (!is_cookie_octet(static_cast<unsigned char>(*value)))
            return false;
    }
    return true;
}

// Adds TEXT to LINE with every byte that is not a cookie octet, and every
// "%", as "%" and two upper-case hexadecimal digits.
void add_cookie_text(held_line &line, const char *text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    while (*text != '\0') {
        size_t plain = 0;
        while (text[plain] != '\0' && is_cookie_octet(static_cast<unsigned char>(text[plain])) &&
               text[plain] != '%')
            plain++;
        line.add(text, plain);
        text += plain;
        if (*text == '\0')
            break;
        unsigned char c = static_cast<unsigned char>(*text++);
        const char escape[3] = {'%', digits[c >> 4], digits[c & 15]};
        line.add(escape, 3);
    }
}

void add_cookie_value(held_line &line, const char *value)
{
    line.add(value);
}

// The reason to write for CODE: REASON when the caller gave one, else the
// standard phrase; null when the pair cannot make a status line.
const char *status_reason(int code, const char *reason)
{
    if (code < 200 || code > 599)
        return nullptr;
    if (reason == nullptr || *reason == '\0')
        return standard_reason(code);
    return is_header_value(reason) ? reason : nullptr;
}

bool is_redirect_code(int code)
{
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

bool write_header_line(const char *name, const char *value)
{
    bool written = write_text(name);
    written &= write_literal(": ");
    written &= write_text(value);
    written &= write_literal("\r\n");
    return written;
}

int kept_result(bool kept)
{
    return kept ? 0 : CGI_ERR_HEADER;
}

// Holds the Set-Cookie line of both cookie writers, VALUE added by
// ADD_VALUE once NAME and ATTRIBUTES have been checked.
int hold_cookie_line(const char *name, const char *value,
                     void (*add_value)(held_line &, const char *), const char *attributes)
{
    if (!is_token(name))
        return CGI_ERR_HEADER;
    bool has_attributes = attributes != nullptr && *attributes != '\0';
    if (has_attributes && !is_header_value(attributes))
        return CGI_ERR_HEADER;
    held_line line;
    line.add_literal("Set-Cookie: ");
    line.add(name);
    line.add_literal("=");
    add_value(line, value);
    if (has_attributes) {
        line.add_literal("; ");
        line.add(attributes);
    }
    return kept_result(line.keep());
}

} // namespace

bool is_header_value(const char *value)
{
    if (value == nullptr)
        return false;
    for (; *value != '\0'; value++) {
        unsigned char c = static_cast<unsigned char>(*value);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace norvel

using namespace norvel;

extern "C" {

int CGI_header(const char *name, const char *value)
{
    if (!is_token(name) || !is_header_value(value))
        return CGI_ERR_HEADER;
    held_line line;
    line.add(name);
    line.add_literal(": ");
    line.add(value);
    return kept_result(line.keep());
}

int CGI_status(int code, const char *reason)
{
    const char *phrase = status_reason(code, reason);
    if (phrase == nullptr)
        return CGI_ERR_HEADER;
    return kept_result(hold_status(code, phrase));
}

int CGI_redirect(int code, const char *location)
{
    if (!is_redirect_code(code) || !is_header_value(location) || *location == '\0')
        return CGI_ERR_HEADER;
    bool written = write_held_block(code, location);
    written &= write_literal("\r\n");
    return flush_output(written);
}

int CGI_set_cookie(const char *name, const char *value, const char *attributes)
{
    if (!is_cookie_value(value))
        return CGI_ERR_HEADER;
    return hold_cookie_line(name, value, add_cookie_value, attributes);
}

int CGI_set_cookie_text(const char *name, const char *text, const char *attributes)
{
    if (text == nullptr)
        return CGI_ERR_HEADER;
    return hold_cookie_line(name, text, add_cookie_text, attributes);
}

int CGI_content_setup(const char *content_type)
{
    if (!is_header_value(content_type) || *content_type == '\0')
        return CGI_ERR_HEADER;
    bool written = write_held_block(0);
    written &= write_header_line("Content-type", content_type);
    written &= write_literal("\r\n");
    return flush_output(written);
}

int CGI_end_headers(void)
{
    bool written = write_held_block(0);
    written &= write_literal("\r\n");
    return flush_output(written);
}

int CGI_json_setup(void)
{
    bool written = write_held_block(0);
    written &= write_literal("Content-type: application/json\r\n\r\n");
    return flush_output(written);
}

int CGI_html5_setup(const char *title)
{
    bool written = write_held_block(0);
    written &= write_literal("Content-type: text/html; charset=utf-8\r\n\r\n"
                                 "<!DOCTYPE html>\n"
                                 "<html><head><meta charset=\"utf-8\"><title>");
    written &= write_attr_escaped(title);
    written &= write_literal("</title></head><body>\n");
    return flush_output(written);
}

} // extern "C"
