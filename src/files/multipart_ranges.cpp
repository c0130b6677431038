// SPDX-License-Identifier: MIT
// multipart/byteranges: the body starts with the first delimiter (no
// preamble), each part has its Content-type and Content-Range, and the
// close delimiter ends it.  The boundary is 64 random bits in hexadecimal,
// and the bytes to be sent are searched for it first, so that no part can
// hold a line that ends the part early.
#include "files/multipart_ranges.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "output/download.h"
#include "output/stream.h"
#include "random_bits.h"

namespace norvel {
namespace {

constexpr int boundary_tries = 4;

void make_boundary(char *target)
{
    static const char hex_digits[] = "0123456789abcdef";
    uint64_t bits = random_bits();
    memcpy(target, "byteranges-", 11);
    for (int i = 0; i < 16; i++)
        target[11 + i] = hex_digits[(bits >> (60 - 4 * i)) & 15];
    target[27] = '\0';
}

ssize_t read_at(int fd, char *buffer, size_t count, long long offset)
{
    for (;;) {
        long got = syscall(SYS_pread64, fd, buffer, count, offset);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// Whether the bytes of RANGE hold NEEDLE; a range that cannot be read is
// taken as not holding it, and fails when it is sent.
bool range_holds(int fd, const byte_range &range, const char *needle)
{
    char buffer[65536];
    size_t needle_length = strlen(needle);
    size_t kept = 0;
    long long at = range.first;
    while (at <= range.last) {
        size_t room = sizeof buffer - kept;
        unsigned long long left = static_cast<unsigned long long>(range.last - at + 1);
        ssize_t got = read_at(fd, buffer + kept, left < room ? left : room, at);
        if (got <= 0)
            return false;
        at += got;
        size_t filled = kept + static_cast<size_t>(got);
        if (memmem(buffer, filled, needle, needle_length) != nullptr)
            return true;
        // The end is kept, so that a boundary across two reads is seen.
        kept = filled < needle_length - 1 ? filled : needle_length - 1;
        memmove(buffer, buffer + filled - kept, kept);
    }
    return false;
}

bool ranges_hold(int fd, const byte_ranges &ranges, const char *needle)
{
    for (int i = 0; i < ranges.count; i++) {
        if (range_holds(fd, ranges.ranges[i], needle))
            return true;
    }
    return false;
}

// The end of a part's header: its Content-Range line and the empty line.
size_t range_lines(const multipart_file &file, const byte_range &range, char (&target)[96])
{
    int length = snprintf(target, sizeof target, "\r\nContent-Range: bytes %lld-%lld/%lld\r\n\r\n",
                          range.first, range.last, file.size);
    return static_cast<size_t>(length);
}

// The delimiter (after a CR LF but for the first part's) and the start of
// the Content-type line.
const char *delimiter_start(bool first)
{
    return first ? "--" : "\r\n--";
}

long long part_header_length(const multipart_file &file, const byte_range &range, bool first)
{
    char lines[96];
    size_t length = strlen(delimiter_start(first)) + strlen(file.boundary) +
                    strlen("\r\nContent-type: ") + strlen(file.content_type) +
                    range_lines(file, range, lines);
    return static_cast<long long>(length);
}

bool write_part_header(const multipart_file &file, const byte_range &range, bool first)
{
    char lines[96];
    size_t lines_length = range_lines(file, range, lines);
    bool written = write_text(delimiter_start(first));
    written &= write_text(file.boundary);
    written &= write_literal("\r\nContent-type: ");
    written &= write_text(file.content_type);
    return written & write_bytes(lines, lines_length);
}

// "\r\n--BOUNDARY--\r\n"
long long close_delimiter_length(const multipart_file &file)
{
    return static_cast<long long>(strlen(file.boundary)) + 8;
}

} // namespace

bool choose_boundary(multipart_file *file, const byte_ranges &ranges)
{
    for (int i = 0; i < boundary_tries; i++) {
        make_boundary(file->boundary);
        if (!ranges_hold(file->fd, ranges, file->boundary))
            return true;
    }
    return false;
}

long long multipart_length(const multipart_file &file, const byte_ranges &ranges)
{
    long long length = close_delimiter_length(file);
    for (int i = 0; i < ranges.count; i++) {
        const byte_range &range = ranges.ranges[i];
        length += part_header_length(file, range, i == 0) + range.last - range.first + 1;
    }
    return length;
}

bool write_multipart_body(const multipart_file &file, const byte_ranges &ranges)
{
    for (int i = 0; i < ranges.count; i++) {
        const byte_range &range = ranges.ranges[i];
        if (!write_part_header(file, range, i == 0) || end_writer_output() != 0)
            return false;
        if (!send_file_range(file.fd, range.first, range.last - range.first + 1))
            return false;
    }
    bool written = write_literal("\r\n--");
    written &= write_text(file.boundary);
    written &= write_literal("--\r\n");
    return flush_output(written) == 0;
}

} // namespace norvel
