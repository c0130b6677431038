// SPDX-License-Identifier: MIT
// A stored file served as a file server serves it: the request's
// preconditions, then Range and If-Range, decide between 200, 206, 304,
// 412 and 416, and the bytes go out through the download sender.
//
// Everything the answer depends on is checked before the first byte is
// written, so that a refused call leaves the response to the program, its
// held header lines included.  Every answer's block starts with
// write_held_block(): the Status line, then the program's held lines.
// fstat(), fcntl() and clock_gettime() are called through syscall(): the
// C library's would make every program that loads the library bind them.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "export.h"
#include "files/byte_ranges.h"
#include "files/conditions.h"
#include "files/http_date.h"
#include "files/multipart_ranges.h"
#include "intake/etag_list.h"
#include "output/download.h"
#include "output/header_value.h"
#include "output/held_block.h"
#include "output/stream.h"

namespace norvel {
namespace {

// What the answer is made of.
struct served_file {
    int fd;
    long long size;
    const char *content_type;
    const char *etag;
    const char *filename;
    const char *disposition;
    char last_modified[imf_fixdate_size];
};

// FD's validators and size, when FD is a regular file open for reading.
bool read_file(int fd, served_file *file, file_validators *validators)
{
    struct stat facts;
    if (syscall(SYS_fstat, fd, &facts) != 0 || !S_ISREG(facts.st_mode))
        return false;
    long flags = syscall(SYS_fcntl, fd, F_GETFL);
    if (flags < 0 || (flags & O_PATH) != 0 || (flags & O_ACCMODE) == O_WRONLY)
        return false;
    struct timespec now = {0, 0};
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &now);
    file->fd = fd;
    file->size = facts.st_size;
    validators->modified = facts.st_mtim.tv_sec;
    validators->modified_nanoseconds = facts.st_mtim.tv_nsec;
    validators->now = now.tv_sec;
    validators->now_nanoseconds = now.tv_nsec;
    format_imf_fixdate(validators->modified, file->last_modified);
    return true;
}

request_conditions conditions_of_request()
{
    return request_conditions{getenv("HTTP_IF_MATCH"), getenv("HTTP_IF_UNMODIFIED_SINCE"),
                              getenv("HTTP_IF_NONE_MATCH"), getenv("HTTP_IF_MODIFIED_SINCE"),
                              getenv("HTTP_IF_RANGE")};
}

bool write_line(const char *name, const char *value)
{
    bool written = write_text(name);
    written &= write_literal(": ");
    written &= write_text(value);
    return written & write_literal("\r\n");
}

bool write_validators(const served_file &file)
{
    bool written = write_line("Last-Modified", file.last_modified);
    if (file.etag != nullptr)
        written &= write_line("ETag", file.etag);
    return written;
}

// The lines that every answer with the file's bytes has, CONTENT_TYPE
// first.
bool write_entity_lines(const served_file &file, const char *content_type, const char *boundary)
{
    bool written = write_literal("Content-type: ");
    written &= write_text(content_type);
    if (boundary != nullptr) {
        written &= write_literal("; boundary=");
        written &= write_text(boundary);
    }
    written &= write_literal("\r\n");
    if (file.filename != nullptr)
        written &= write_disposition(file.disposition, file.filename);
    return written;
}

bool write_range_lines(const served_file &file)
{
    bool written = write_validators(file);
    return written & write_literal("Accept-Ranges: bytes\r\n\r\n");
}

// Sends LENGTH bytes from OFFSET once the header block is out.
int send_body(const served_file &file, bool written, long long offset, long long length)
{
    if (flush_output(written) != 0)
        return EOF;
    return send_file_range(file.fd, offset, length) ? 0 : EOF;
}

int answer_whole(const served_file &file, bool head)
{
    bool written = write_held_block(0);
    written &= write_entity_lines(file, file.content_type, nullptr);
    written &= write_length(file.size);
    written &= write_range_lines(file);
    if (head)
        return flush_output(written);
    return send_body(file, written, 0, file.size);
}

bool write_content_range(const byte_range &range, long long size)
{
    char line[96];
    int length = snprintf(line, sizeof line, "Content-Range: bytes %lld-%lld/%lld\r\n", range.first,
                          range.last, size);
    return write_bytes(line, static_cast<size_t>(length));
}

int answer_one_range(const served_file &file, const byte_range &range)
{
    long long length = range.last - range.first + 1;
    bool written = write_held_block(206);
    written &= write_entity_lines(file, file.content_type, nullptr);
    written &= write_content_range(range, file.size);
    written &= write_length(length);
    written &= write_range_lines(file);
    return send_body(file, written, range.first, length);
}

int answer_ranges(const served_file &file, const byte_ranges &ranges)
{
    multipart_file parts{file.fd, file.size, file.content_type, {}};
    // Bytes that hold every boundary tried are sent whole.
    if (!choose_boundary(&parts, ranges))
        return answer_whole(file, false);
    bool written = write_held_block(206);
    written &= write_entity_lines(file, "multipart/byteranges", parts.boundary);
    written &= write_length(multipart_length(parts, ranges));
    written &= write_range_lines(file);
    if (flush_output(written) != 0)
        return EOF;
    return write_multipart_body(parts, ranges) ? 0 : EOF;
}

int answer_unsatisfiable(const served_file &file)
{
    char line[64];
    int length = snprintf(line, sizeof line, "Content-Range: bytes */%lld\r\n", file.size);
    bool written = write_held_block(416);
    written &= write_bytes(line, static_cast<size_t>(length));
    written &= write_literal("Content-Length: 0\r\n\r\n");
    return flush_output(written);
}

int answer_not_modified(const served_file &file)
{
    bool written = write_held_block(304);
    written &= write_validators(file);
    written &= write_literal("\r\n");
    return flush_output(written);
}

int answer_failed()
{
    bool written = write_held_block(412);
    return flush_output(written & write_literal("Content-Length: 0\r\n\r\n"));
}

// A GET's answer once the preconditions hold: Range decides, unless
// If-Range says the client's copy is another.
int answer_get(const served_file &file, const file_validators &validators)
{
    const char *range = getenv("HTTP_RANGE");
    if (range == nullptr || !range_applies(getenv("HTTP_IF_RANGE"), validators))
        return answer_whole(file, false);
    byte_ranges ranges = parse_byte_ranges(range, file.size);
    if (ranges.answer == byte_ranges::unsatisfiable)
        return answer_unsatisfiable(file);
    if (ranges.answer == byte_ranges::whole)
        return answer_whole(file, false);
    if (ranges.count == 1)
        return answer_one_range(file, ranges.ranges[0]);
    return answer_ranges(file, ranges);
}

enum class method { get, head, other };

method request_method()
{
    const char *name = getenv("REQUEST_METHOD");
    if (name != nullptr && strcmp(name, "GET") == 0)
        return method::get;
    if (name != nullptr && strcmp(name, "HEAD") == 0)
        return method::head;
    return method::other;
}

} // namespace
} // namespace norvel

using namespace norvel;

extern "C" {

int CGI_serve_file(int fd, const char *content_type, const char *etag, const char *filename,
                   int as_attachment)
{
    entity_tag tag;
    if (!is_header_value(content_type) || *content_type == '\0')
        return CGI_ERR_HEADER;
    if (etag != nullptr && !is_whole_etag(etag, &tag))
        return CGI_ERR_HEADER;
    method asked = request_method();
    if (asked == method::other)
        return CGI_ERR_METHOD;
    served_file file{};
    file_validators validators{};
    if (!read_file(fd, &file, &validators))
        return CGI_ERR_FILE;
    file.content_type = content_type;
    file.etag = etag;
    file.filename = filename;
    file.disposition = as_attachment != 0 ? "attachment" : "inline";
    validators.etag = etag != nullptr ? &tag : nullptr;
    switch (evaluate_preconditions(conditions_of_request(), validators)) {
    case precondition::failed: return answer_failed();
    case precondition::not_modified: return answer_not_modified(file);
    case precondition::proceed: break;
    }
    return asked == method::head ? answer_whole(file, true) : answer_get(file, validators);
}

int CGI_print_file_range(int fd, long long offset, long long length)
{
    if (offset < 0 || length < 0)
        return EOF;
    if (end_writer_output() != 0)
        return EOF;
    return send_file_range(fd, offset, length) ? 0 : EOF;
}

} // extern "C"
