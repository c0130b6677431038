// SPDX-License-Identifier: MIT
// Fuzz target: CGI_error() with a fuzzed Accept header, body type, method,
// code and detail.  The answer must be whole and well formed: a problem
// document whose detail reads back as the detail with each invalid UTF-8
// subpart replaced by U+FFFD, or a page in which nothing of the detail is
// unescaped and which reads back as the same text; no body for HEAD; for
// a code without an error reason, nothing at all.
//
// Input: NUL-separated fields: HTTP_ACCEPT ("~unset" leaves it unset),
// CONTENT_TYPE, REQUEST_METHOD, the code as decimal text, then the detail
// ("~null" for NULL; it ends at its first NUL).
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "norvel.h"
#include "support/check.h"
#include "support/environment.h"
#include "support/memory_stdio.h"

namespace {

// TEXT with each maximal subpart of an invalid UTF-8 sequence replaced by
// U+FFFD, read by Unicode's table of well-formed sequences.
std::string repaired(const std::string &text)
{
    std::string out;
    const unsigned char *at = reinterpret_cast<const unsigned char *>(text.data());
    const unsigned char *end = at + text.size();
    while (at < end) {
        unsigned char c = *at;
        size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                                   : c >= 0xF0 && c <= 0xF4   ? 4
                                                              : 0;
        if (length == 1) {
            out += static_cast<char>(c);
            at++;
            continue;
        }
        unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
        size_t taken = 1;
        while (length != 0 && taken < length && at + taken < end) {
            unsigned char next = at[taken];
            bool fits = taken == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
            if (!fits)
                break;
            taken++;
        }
        if (length != 0 && taken == length)
            out.append(reinterpret_cast<const char *>(at), length);
        else
            out += "\xEF\xBF\xBD";
        at += taken;
    }
    return out;
}

void put_utf8(std::string *out, unsigned cp)
{
    if (cp < 0x80) {
        *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out += static_cast<char>(0xC0 | cp >> 6);
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | cp >> 12);
        *out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads the JSON string at TEXT[*AT] (its opening quote) strictly: no raw
// control byte, only JSON's escapes, valid UTF-8 (surrogates do not occur
// in what the library writes).
std::string read_json_string(const std::string &text, size_t *at)
{
    FUZZ_CHECK(text[*at] == '"');
    std::string value;
    size_t i = *at + 1;
    for (;;) {
        FUZZ_CHECK(i < text.size());
        unsigned char c = static_cast<unsigned char>(text[i]);
        FUZZ_CHECK(c >= 0x20);
        if (c == '"')
            break;
        if (c != '\\') {
            value += static_cast<char>(c);
            i++;
            continue;
        }
        FUZZ_CHECK(i + 1 < text.size());
        char e = text[i + 1];
        const char *simple = strchr("\"\\/bfnrt", e);
        FUZZ_CHECK(e != '\0' && (simple != nullptr || e == 'u'));
        if (e != 'u') {
            value += "\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"];
            i += 2;
            continue;
        }
        FUZZ_CHECK(i + 6 <= text.size());
        unsigned cp = static_cast<unsigned>(strtoul(text.substr(i + 2, 4).c_str(), nullptr, 16));
        FUZZ_CHECK(cp < 0xD800 || cp > 0xDFFF);
        put_utf8(&value, cp);
        i += 6;
    }
    FUZZ_CHECK(repaired(value) == value);
    *at = i + 1;
    return value;
}

void check_problem(const std::string &body, int code, const char *detail)
{
    std::string start = "{\"type\":\"about:blank\",\"title\":";
    FUZZ_CHECK(body.compare(0, start.size(), start) == 0);
    size_t at = start.size();
    read_json_string(body, &at);
    std::string status = ",\"status\":" + std::to_string(code);
    FUZZ_CHECK(body.compare(at, status.size(), status) == 0);
    at += status.size();
    if (detail != nullptr) {
        std::string key = ",\"detail\":";
        FUZZ_CHECK(body.compare(at, key.size(), key) == 0);
        at += key.size();
        FUZZ_CHECK(read_json_string(body, &at) == repaired(detail));
    }
    FUZZ_CHECK(body.substr(at) == "}\n");
}

// The page's text between START and END, read back after checking that it
// holds no markup of its own.
std::string page_text(const std::string &body, size_t start, size_t end)
{
    std::string text;
    for (size_t i = start; i < end;) {
        char c = body[i];
        FUZZ_CHECK(c != '<' && c != '>' && c != '"' && c != '\'');
        if (c != '&') {
            text += c;
            i++;
            continue;
        }
        bool known = false;
        for (const char *entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&#x27;"}) {
            if (body.compare(i, strlen(entity), entity) == 0) {
                text += entity[1] == 'a' ? '&' : entity[1] == 'l' ? '<' : entity[1] == 'g' ? '>'
                        : entity[1] == 'q' ? '"' : '\'';
                i += strlen(entity);
                known = true;
                break;
            }
        }
        FUZZ_CHECK(known);
    }
    return text;
}

void check_page(const std::string &body, int code, const char *detail)
{
    std::string head = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                       std::to_string(code) + " ";
    FUZZ_CHECK(body.compare(0, head.size(), head) == 0);
    size_t p = body.find("</h1>\n");
    FUZZ_CHECK(p != std::string::npos);
    p += strlen("</h1>\n");
    std::string end = "</body></html>\n";
    if (detail == nullptr) {
        FUZZ_CHECK(body.substr(p) == end);
        return;
    }
    FUZZ_CHECK(body.compare(p, 3, "<p>") == 0);
    std::string close = "</p>\n" + end;
    FUZZ_CHECK(body.size() >= p + 3 + close.size());
    FUZZ_CHECK(body.compare(body.size() - close.size(), close.size(), close) == 0);
    FUZZ_CHECK(page_text(body, p + 3, body.size() - close.size()) == repaired(detail));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> f = norvel_fuzz::nul_separated_fields(data, size, 5);
    f.resize(5);
    norvel_fuzz::Environment environment;
    if (f[0] != "~unset")
        environment.set("HTTP_ACCEPT", f[0]);
    if (!f[1].empty())
        environment.set("CONTENT_TYPE", f[1]);
    if (!f[2].empty())
        environment.set("REQUEST_METHOD", f[2]);
    environment.install();
    int code = atoi(f[3].substr(0, 6).c_str());
    std::string detail_text(f[4].c_str());
    char *detail = f[4] == "~null" ? nullptr : norvel_fuzz::exact_copy(detail_text);

    norvel_fuzz::capture_stdout();
    int result = CGI_error(code, detail);
    std::string written = norvel_fuzz::take_stdout();
    if (result != 0) {
        FUZZ_CHECK(result == CGI_ERR_HEADER && written.empty());
        // Every code from 400 to 505 with a reason of HTTP's is written.
        for (int known : {400, 401, 403, 404, 405, 409, 410, 422, 429, 500, 503})
            FUZZ_CHECK(code != known);
    } else {
        FUZZ_CHECK(code >= 400 && code <= 599);
        std::string status = "Status: " + std::to_string(code) + " ";
        FUZZ_CHECK(written.compare(0, status.size(), status) == 0);
        size_t line_end = written.find("\r\n");
        std::string json_type = "Content-type: application/problem+json\r\n\r\n";
        std::string page_type = "Content-type: text/html; charset=utf-8\r\n\r\n";
        bool json = written.compare(line_end + 2, json_type.size(), json_type) == 0;
        FUZZ_CHECK(json || written.compare(line_end + 2, page_type.size(), page_type) == 0);
        std::string body = written.substr(line_end + 2 + (json ? json_type : page_type).size());
        if (f[0] == "*/*" || f[0] == "application/json")
            FUZZ_CHECK(json);
        if (f[0] == "text/html")
            FUZZ_CHECK(!json);
        if (f[2] == "HEAD")
            FUZZ_CHECK(body.empty());
        else if (json)
            check_problem(body, code, detail);
        else
            check_page(body, code, detail);
    }
    free(detail);
    CGI_cleanup();
    return 0;
}
