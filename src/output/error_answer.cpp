// SPDX-License-Identifier: MIT
// A whole error answer: the status, the held lines, and a body in the form
// the request prefers, a problem document (RFC 9457) or a small HTML page.
// The caller's detail is any text: escaped for the form written, and each
// maximal subpart of an invalid UTF-8 sequence replaced by U+FFFD, so that
// nothing of it goes out raw.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "export.h"
#include "intake/media_preference.h"
#include "output/held_block.h"
#include "output/json_escape.h"
#include "output/status_reason.h"
#include "output/stream.h"
#include "utf8.h"

namespace norvel {
namespace {

// What an HTML text byte below 0x80 becomes, or null for itself.
const char *html_entity(char c)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#x27;";
    default: return nullptr;
    }
}

// Writes TEXT as HTML text, through a buffer on the stack.
bool write_html_text(const char *text)
{
    char buffer[512];
    size_t used = 0;
    bool written = true;
    const unsigned char *at = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = at + strlen(text);
    while (at < end) {
        if (sizeof buffer - used < 8) {
            written &= write_bytes(buffer, used);
            used = 0;
        }
        if (*at < 0x80) {
            const char *entity = html_entity(static_cast<char>(*at));
            size_t length = entity != nullptr ? strlen(entity) : 1;
            memcpy(buffer + used, entity != nullptr ? entity : reinterpret_cast<const char *>(at),
                   length);
            used += length;
            at++;
            continue;
        }
        bool valid;
        size_t size = utf8_sequence(at, end, &valid);
        memcpy(buffer + used, valid ? reinterpret_cast<const char *>(at) : "\xEF\xBF\xBD",
               valid ? size : 3);
        used += valid ? size : 3;
        at += size;
    }
    return written & write_bytes(buffer, used);
}

bool write_page(int code, const char *reason, const char *detail)
{
    char heading[16];
    int size = snprintf(heading, sizeof heading, "%d ", code);
    bool written = write_literal("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>");
    written &= write_bytes(heading, static_cast<size_t>(size));
    written &= write_text(reason);
    written &= write_literal("</title></head><body>\n<h1>");
    written &= write_bytes(heading, static_cast<size_t>(size));
    written &= write_text(reason);
    written &= write_literal("</h1>\n");
    if (detail != nullptr) {
        written &= write_literal("<p>");
        written &= write_html_text(detail);
        written &= write_literal("</p>\n");
    }
    return written & write_literal("</body></html>\n");
}

bool write_problem(int code, const char *reason, const char *detail)
{
    char status[32];
    int size = snprintf(status, sizeof status, ",\"status\":%d", code);
    bool written = write_literal("{\"type\":\"about:blank\",\"title\":");
    written &= write_json_string(reason);
    written &= write_bytes(status, static_cast<size_t>(size));
    if (detail != nullptr) {
        written &= write_literal(",\"detail\":");
        written &= write_json_string(detail);
    }
    return written & write_literal("}\n");
}

bool is_head_request()
{
    const char *method = getenv("REQUEST_METHOD");
    return method != nullptr && strcmp(method, "HEAD") == 0;
}

} // namespace
} // namespace norvel

using namespace norvel;

extern "C" {

int CGI_error(int code, const char *detail)
{
    const char *reason = code >= 400 && code <= 599 ? standard_reason(code) : nullptr;
    if (reason == nullptr)
        return CGI_ERR_HEADER;
    bool json = prefers_json(getenv("HTTP_ACCEPT"), getenv("CONTENT_TYPE"));
    bool written = write_held_block(code);
    written &= json ? write_literal("Content-type: application/problem+json\r\n\r\n")
                    : write_literal("Content-type: text/html; charset=utf-8\r\n\r\n");
    if (!is_head_request())
        written &= json ? write_problem(code, reason, detail) : write_page(code, reason, detail);
    return flush_output(written);
}

} // extern "C"
