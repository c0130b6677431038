// SPDX-License-Identifier: MIT
// Fuzz target: CGI_serve_file() with the request's condition headers and
// Range of the fuzzer's choosing.
//
// Input: NUL-separated fields: the method ("GET", "HEAD" or another), the
// program's entity tag (empty for none), HTTP_RANGE, HTTP_IF_RANGE,
// HTTP_IF_MATCH, HTTP_IF_UNMODIFIED_SINCE, HTTP_IF_NONE_MATCH,
// HTTP_IF_MODIFIED_SINCE (an empty field leaves its variable unset), and
// the file's bytes.  The file's time is Sun, 06 Nov 1994 08:49:37 GMT.
//
// The status must be the one a model of the preconditions gives (its own
// reader of entity-tag lists; dates and ranges read by the readers that
// their own targets check), and the answer must hold together: a length
// that is the body's, a 200 with the whole file, a 206 with the bytes its
// Content-Range names or parts whose boundary the bytes never hold, and no
// body on 304, 412, 416 or HEAD.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "export.h"
#include "files/byte_ranges.h"
#include "files/http_date.h"
#include "support/check.h"
#include "support/environment.h"
#include "support/memory_stdio.h"

namespace {

enum {
    method,
    etag,
    range,
    if_range,
    if_match,
    if_unmodified_since,
    if_none_match,
    if_modified_since,
    content,
    field_count
};

const char *const variables[] = {nullptr,
                                 nullptr,
                                 "HTTP_RANGE",
                                 "HTTP_IF_RANGE",
                                 "HTTP_IF_MATCH",
                                 "HTTP_IF_UNMODIFIED_SINCE",
                                 "HTTP_IF_NONE_MATCH",
                                 "HTTP_IF_MODIFIED_SINCE"};

constexpr long long file_time = 784111777;

struct tag {
    bool weak;
    std::string opaque;
};

// An entity tag that is the whole of TEXT.
bool whole_tag(const std::string &text, tag *t)
{
    size_t at = text.compare(0, 2, "W/") == 0 ? 2 : 0;
    if (text.size() < at + 2 || text[at] != '"' || text.back() != '"')
        return false;
    for (size_t i = at + 1; i + 1 < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c < 0x21 || c == 0x7F)
            return false;
    }
    *t = {at == 2, text.substr(at)};
    return true;
}

std::string trimmed(const std::string &text)
{
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return "";
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// A header of entity tags: -1 when it does not parse, else whether it is
// "*" or holds MINE (when there is one) by the comparison asked for.  A
// tag's quotes may hold commas: the list is read tag by tag.
int list_holds(const std::string &header, const tag *mine, bool strong)
{
    if (trimmed(header) == "*")
        return 1;
    bool found = false;
    size_t at = 0;
    for (;;) {
        at = header.find_first_not_of(" \t,", at);
        if (at == std::string::npos)
            break;
        size_t open = header.compare(at, 2, "W/") == 0 ? at + 2 : at;
        size_t close = open < header.size() && header[open] == '"' ? header.find('"', open + 1)
                                                                   : std::string::npos;
        tag t;
        if (close == std::string::npos || !whole_tag(header.substr(at, close + 1 - at), &t))
            return -1;
        found |=
            mine != nullptr && t.opaque == mine->opaque && (!strong || (!t.weak && !mine->weak));
        at = header.find_first_not_of(" \t", close + 1);
        if (at != std::string::npos && header[at] != ',')
            return -1;
    }
    return found ? 1 : 0;
}

bool date_of(const std::string &text, long long *seconds)
{
    return !text.empty() && norvel::parse_http_date(text.c_str(), 1798848000LL, seconds);
}

int expected_precondition(const std::vector<std::string> &f, const tag *mine)
{
    long long date;
    int match = f[if_match].empty() ? -1 : list_holds(f[if_match], mine, true);
    if (match == 0)
        return 412;
    if (match < 0 && date_of(f[if_unmodified_since], &date) && file_time > date)
        return 412;
    int none_match = f[if_none_match].empty() ? -1 : list_holds(f[if_none_match], mine, false);
    if (none_match == 1)
        return 304;
    if (none_match < 0 && date_of(f[if_modified_since], &date) && file_time <= date)
        return 304;
    return 0;
}

bool range_applies(const std::string &if_range_text, const tag *mine)
{
    if (if_range_text.empty())
        return true;
    tag t;
    std::string value = trimmed(if_range_text);
    if (!value.empty() && (value[0] == '"' || value.compare(0, 2, "W/") == 0))
        return whole_tag(value, &t) && mine != nullptr && !t.weak && !mine->weak &&
               t.opaque == mine->opaque;
    long long date;
    return date_of(if_range_text, &date) && date == file_time;
}

// The status that the model expects for a GET or HEAD.
int expected_status(const std::vector<std::string> &f, const tag *mine, bool head)
{
    int precondition = expected_precondition(f, mine);
    if (precondition != 0 || head || f[range].empty() || !range_applies(f[if_range], mine))
        return precondition != 0 ? precondition : 200;
    norvel::byte_ranges ranges =
        norvel::parse_byte_ranges(f[range].c_str(), static_cast<long long>(f[content].size()));
    if (ranges.answer == norvel::byte_ranges::unsatisfiable)
        return 416;
    return ranges.answer == norvel::byte_ranges::partial ? 206 : 200;
}

struct answer {
    int status = 200;
    std::map<std::string, std::string> lines;
    std::string body;
};

answer parse(const std::string &written)
{
    answer a;
    size_t end = written.find("\r\n\r\n");
    FUZZ_CHECK(end != std::string::npos);
    a.body = written.substr(end + 4);
    for (size_t at = 0; at < end + 2;) {
        size_t line_end = written.find("\r\n", at);
        std::string line = written.substr(at, line_end - at);
        size_t colon = line.find(": ");
        FUZZ_CHECK(colon != std::string::npos);
        std::string name = line.substr(0, colon);
        FUZZ_CHECK(a.lines.count(name) == 0);
        a.lines[name] = line.substr(colon + 2);
        at = line_end + 2;
    }
    if (a.lines.count("Status") != 0)
        a.status = atoi(a.lines["Status"].c_str());
    return a;
}

size_t occurrences(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

// The answer's body for several ranges as the model writes it: each part
// with its header and its bytes, after a delimiter of BOUNDARY.
std::string expected_parts(const norvel::byte_ranges &ranges, const std::string &bytes,
                           const std::string &boundary)
{
    std::string body;
    for (int i = 0; i < ranges.count; i++) {
        const norvel::byte_range &r = ranges.ranges[i];
        body +=
            (i == 0 ? "--" : "\r\n--") + boundary +
            "\r\nContent-type: application/octet-stream\r\nContent-Range: bytes " +
            std::to_string(r.first) + "-" + std::to_string(r.last) + "/" +
            std::to_string(bytes.size()) + "\r\n\r\n" +
            bytes.substr(static_cast<size_t>(r.first), static_cast<size_t>(r.last - r.first + 1));
    }
    return body + "\r\n--" + boundary + "--\r\n";
}

void check_partial(const answer &a, const std::vector<std::string> &f)
{
    const std::string &bytes = f[content];
    norvel::byte_ranges ranges =
        norvel::parse_byte_ranges(f[range].c_str(), static_cast<long long>(bytes.size()));
    FUZZ_CHECK(ranges.answer == norvel::byte_ranges::partial);
    const std::string &type = a.lines.at("Content-type");
    const std::string prefix = "multipart/byteranges; boundary=";
    if (ranges.count == 1) {
        const norvel::byte_range &r = ranges.ranges[0];
        FUZZ_CHECK(a.lines.at("Content-Range") == "bytes " + std::to_string(r.first) + "-" +
                                                      std::to_string(r.last) + "/" +
                                                      std::to_string(bytes.size()));
        FUZZ_CHECK(a.body == bytes.substr(static_cast<size_t>(r.first),
                                          static_cast<size_t>(r.last - r.first + 1)));
        return;
    }
    FUZZ_CHECK(type.compare(0, prefix.size(), prefix) == 0);
    std::string boundary = type.substr(prefix.size());
    FUZZ_CHECK(a.body == expected_parts(ranges, bytes, boundary));
    // Each delimiter once, and the close delimiter: the bytes hold none.
    FUZZ_CHECK(occurrences(a.body, boundary) == static_cast<size_t>(ranges.count) + 1);
}

int memory_file()
{
    static int fd = -1;
    if (fd < 0)
        fd = memfd_create("norvel-fuzz-served", 0);
    FUZZ_CHECK(fd >= 0);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> f = norvel_fuzz::nul_separated_fields(data, size, field_count);
    f.resize(field_count);
    int fd = memory_file();
    FUZZ_CHECK(ftruncate(fd, 0) == 0);
    FUZZ_CHECK(pwrite(fd, f[content].data(), f[content].size(), 0) ==
               static_cast<ssize_t>(f[content].size()));
    struct timespec times[2] = {{file_time, 0}, {file_time, 0}};
    FUZZ_CHECK(futimens(fd, times) == 0);

    norvel_fuzz::Environment environment;
    environment.set("REQUEST_METHOD", f[method]);
    for (int i = range; i < content; i++) {
        if (!f[i].empty())
            environment.set(variables[i], f[i]);
    }
    environment.install();
    norvel_fuzz::capture_stdout();
    const char *program_tag = f[etag].empty() ? nullptr : f[etag].c_str();
    int result = CGI_serve_file(fd, "application/octet-stream", program_tag, nullptr, 0);
    std::string written = norvel_fuzz::take_stdout();

    tag mine;
    bool has_tag = program_tag != nullptr;
    if (has_tag && (!whole_tag(f[etag], &mine) || f[etag].find('\0') != std::string::npos)) {
        FUZZ_CHECK(result == CGI_ERR_HEADER && written.empty());
        return 0;
    }
    bool head = f[method] == "HEAD";
    if (!head && f[method] != "GET") {
        FUZZ_CHECK(result == CGI_ERR_METHOD && written.empty());
        return 0;
    }
    FUZZ_CHECK(result == 0);
    answer a = parse(written);
    FUZZ_CHECK(a.status == expected_status(f, has_tag ? &mine : nullptr, head));
    if (a.status == 200) {
        FUZZ_CHECK(a.body == (head ? "" : f[content]));
        FUZZ_CHECK(a.lines.at("Content-Length") == std::to_string(f[content].size()));
    } else if (a.status == 206) {
        FUZZ_CHECK(a.lines.at("Content-Length") == std::to_string(a.body.size()));
        check_partial(a, f);
    } else {
        FUZZ_CHECK(a.body.empty() && a.lines.count("Content-type") == 0);
    }
    return 0;
}
