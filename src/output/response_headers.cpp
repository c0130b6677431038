// SPDX-License-Identifier: MIT
// Header lines of the caller's choosing: any header, the status, a
// redirect, cookies, and the content types that end the header block.
// Every writer checks all it was given before it writes anything, so that a
// refused call leaves the response as it was.  One set of checks serves
// every writer, so that nothing a caller gives can end a header line early,
// start a new one or end the header block.
#include <stdio.h>
#include <string.h>

#include "export.h"
#include "output/attr_escape.h"
#include "output/header_value.h"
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

// Writes TEXT with every byte that is not a cookie octet, and every "%",
// as "%" and two upper-case hexadecimal digits, through a buffer on the
// stack: the text may be long, and nothing is allocated for it.
bool write_cookie_text(const char *text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    char buffer[256];
    size_t used = 0;
    bool written = true;
    for (; *text != '\0'; text++) {
        if (sizeof buffer - used < 3) {
            written &= write_bytes(buffer, used);
            used = 0;
        }
        unsigned char c = static_cast<unsigned char>(*text);
        if (is_cookie_octet(c) && c != '%') {
            buffer[used++] = static_cast<char>(c);
        } else {
            buffer[used++] = '%';
            buffer[used++] = digits[c >> 4];
            buffer[used++] = digits[c & 15];
        }
    }
    return written & write_bytes(buffer, used);
}

// The reason phrases of the status codes from 200 to 599 that HTTP
// defines, and 429's: each entry the code's three digits, a space, the
// phrase and a NUL.  One string, not a table of pointers: the loader has
// nothing to relocate.
constexpr char reason_phrases[] =
    "200 OK\0" "201 Created\0" "202 Accepted\0" "203 Non-Authoritative Information\0"
    "204 No Content\0" "205 Reset Content\0" "206 Partial Content\0" "300 Multiple Choices\0"
    "301 Moved Permanently\0" "302 Found\0" "303 See Other\0" "304 Not Modified\0"
    "305 Use Proxy\0" "307 Temporary Redirect\0" "308 Permanent Redirect\0" "400 Bad Request\0"
    "401 Unauthorized\0" "402 Payment Required\0" "403 Forbidden\0" "404 Not Found\0"
    "405 Method Not Allowed\0" "406 Not Acceptable\0" "407 Proxy Authentication Required\0"
    "408 Request Timeout\0" "409 Conflict\0" "410 Gone\0" "411 Length Required\0"
    "412 Precondition Failed\0" "413 Content Too Large\0" "414 URI Too Long\0"
    "415 Unsupported Media Type\0" "416 Range Not Satisfiable\0" "417 Expectation Failed\0"
    "421 Misdirected Request\0" "422 Unprocessable Content\0" "426 Upgrade Required\0"
    "429 Too Many Requests\0" "500 Internal Server Error\0" "501 Not Implemented\0"
    "502 Bad Gateway\0" "503 Service Unavailable\0" "504 Gateway Timeout\0"
    "505 HTTP Version Not Supported\0";

const char *standard_reason(int code)
{
    const char digits[3] = {static_cast<char>('0' + code / 100),
                            static_cast<char>('0' + code / 10 % 10),
                            static_cast<char>('0' + code % 10)};
    for (const char *entry = reason_phrases; *entry != '\0';) {
        const char *phrase = entry + 4;
        if (entry[0] == digits[0] && entry[1] == digits[1] && entry[2] == digits[2])
            return phrase;
        while (*entry != '\0')
            entry++;
        entry++;
    }
    return nullptr;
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

bool write_status_line(int code, const char *reason)
{
    char line[32];
    int size = snprintf(line, sizeof line, "Status: %d ", code);
    bool written = write_bytes(line, static_cast<size_t>(size));
    written &= write_text(reason);
    written &= write_literal("\r\n");
    return written;
}

int line_result(bool written)
{
    return written ? 0 : EOF;
}

// The Set-Cookie line of both cookie writers, VALUE written by WRITE_VALUE
// once NAME and ATTRIBUTES have been checked.
int write_cookie_line(const char *name, const char *value, bool (*write_value)(const char *),
                      const char *attributes)
{
    if (!is_token(name))
        return CGI_ERR_HEADER;
    bool has_attributes = attributes != nullptr && *attributes != '\0';
    if (has_attributes && !is_header_value(attributes))
        return CGI_ERR_HEADER;
    bool written = write_literal("Set-Cookie: ");
    written &= write_text(name);
    written &= write_literal("=");
    written &= write_value(value);
    if (has_attributes) {
        written &= write_literal("; ");
        written &= write_text(attributes);
    }
    written &= write_literal("\r\n");
    return line_result(written);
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
    return line_result(write_header_line(name, value));
}

int CGI_status(int code, const char *reason)
{
    const char *phrase = status_reason(code, reason);
    if (phrase == nullptr)
        return CGI_ERR_HEADER;
    return line_result(write_status_line(code, phrase));
}

int CGI_redirect(int code, const char *location)
{
    if (!is_redirect_code(code) || !is_header_value(location) || *location == '\0')
        return CGI_ERR_HEADER;
    bool written = write_status_line(code, standard_reason(code));
    written &= write_header_line("Location", location);
    written &= write_literal("\r\n");
    return flush_output(written);
}

int CGI_set_cookie(const char *name, const char *value, const char *attributes)
{
    if (!is_cookie_value(value))
        return CGI_ERR_HEADER;
    return write_cookie_line(name, value, write_text, attributes);
}

int CGI_set_cookie_text(const char *name, const char *text, const char *attributes)
{
    if (text == nullptr)
        return CGI_ERR_HEADER;
    return write_cookie_line(name, text, write_cookie_text, attributes);
}

int CGI_content_setup(const char *content_type)
{
    if (!is_header_value(content_type) || *content_type == '\0')
        return CGI_ERR_HEADER;
    bool written = write_header_line("Content-type", content_type);
    written &= write_literal("\r\n");
    return flush_output(written);
}

int CGI_json_setup(void)
{
    return flush_output(write_literal("Content-type: application/json\r\n\r\n"));
}

int CGI_html5_setup(const char *title)
{
    bool written = write_literal("Content-type: text/html; charset=utf-8\r\n\r\n"
                                 "<!DOCTYPE html>\n"
                                 "<html><head><meta charset=\"utf-8\"><title>");
    written &= write_attr_escaped(title);
    written &= write_literal("</title></head><body>\n");
    return flush_output(written);
}

} // extern "C"
