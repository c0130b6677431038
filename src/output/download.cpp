// SPDX-License-Identifier: MIT
// Downloads: the header block of a file sent as an attachment, and the
// sender of a file's bytes.
//
// The file name goes out twice, as RFC 6266 advises: a quoted ASCII
// fallback for old clients, in which every byte that a client could read
// in more than one way becomes "_", and filename* in RFC 8187's UTF-8
// encoding, which current browsers prefer.
//
// The sender lets the kernel move the bytes where it can: sendfile() from
// a file, splice() through a pipe.  Where standard output is no descriptor
// (a FastCGI responder's stream of records), the bytes go through stdio.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "export.h"
#include "output/download.h"
#include "output/header_value.h"
#include "output/held_block.h"
#include "output/json_escape.h"
#include "output/stream.h"

namespace norvel {
namespace {

// FILENAME's bytes, each written as TRANSLATE gives it (at most three
// bytes), in pieces of a bounded buffer.
template <class Translate> bool write_translated(const char *filename, Translate translate)
{
    char piece[768];
    size_t used = 0;
    bool written = true;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(filename); *c != 0;
         c++) {
        if (used > sizeof piece - 3) {
            written &= write_bytes(piece, used);
            used = 0;
        }
        used += translate(*c, piece + used);
    }
    return written & write_bytes(piece, used);
}

size_t fallback_byte(unsigned char c, char *target)
{
    bool plain = c >= 0x20 && c <= 0x7E && strchr("\"\\%/;", c) == nullptr;
    *target = plain ? static_cast<char>(c) : '_';
    return 1;
}

// RFC 8187's attr-char: what filename* may hold as it is.
bool is_attr_char(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c != 0 && strchr("!#$&+-.^_`|~", c) != nullptr);
}

size_t encoded_byte(unsigned char c, char *target)
{
    static const char hex_digits[] = "0123456789ABCDEF";
    if (c == '/' || c == '\\')
        c = '_';
    if (is_attr_char(c)) {
        *target = static_cast<char>(c);
        return 1;
    }
    target[0] = '%';
    target[1] = hex_digits[c >> 4];
    target[2] = hex_digits[c & 0xF];
    return 3;
}

// Waits until descriptor OUT takes more, for a standard output that the
// server left non-blocking.
bool wait_writable(int out)
{
    struct pollfd p = {out, POLLOUT, 0};
    return poll(&p, 1, -1) >= 0 || errno == EINTR;
}

enum class moved { all, unsupported, failed };

// Largest amount one sendfile() or splice() call is asked to move.
constexpr size_t kernel_chunk = size_t{1} << 30;

// What a transfer reads: from *POSITION when POSITION is not null (the
// descriptor's offset is then left alone), else from the descriptor's
// offset; LEFT bytes, or up to the file's end when LEFT is negative.
struct source {
    int fd;
    off_t *position;
    long long left;
};

size_t next_count(const source &from, size_t most)
{
    return from.left >= 0 && static_cast<unsigned long long>(from.left) < most
               ? static_cast<size_t>(from.left)
               : most;
}

// Counts COUNT bytes moved; true when the transfer is complete.
bool took(source &from, size_t count)
{
    if (from.left < 0)
        return false;
    from.left -= static_cast<long long>(count);
    return from.left == 0;
}

// Moves FROM to OUT with MOVE (sendfile or splice), which returns what one
// call moved; unsupported when the kernel cannot do it for these
// descriptors and nothing was moved yet.  A file that ends before a
// transfer of a given length is complete has failed it.
template <class Move> moved move_in_kernel(source &from, int out, Move move)
{
    bool started = false;
    if (from.left == 0)
        return moved::all;
    for (;;) {
        ssize_t count = move(from, out, next_count(from, kernel_chunk));
        if (count > 0) {
            started = true;
            if (took(from, static_cast<size_t>(count)))
                return moved::all;
            continue;
        }
        if (count == 0)
            return from.left < 0 ? moved::all : moved::failed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN && wait_writable(out))
            continue;
        if (!started && (errno == EINVAL || errno == ENOSYS || errno == EBADF))
            return moved::unsupported;
        return moved::failed;
    }
}

ssize_t sendfile_chunk(const source &from, int out, size_t count)
{
    return sendfile(out, from.fd, from.position, count);
}

ssize_t splice_chunk(const source &from, int out, size_t count)
{
    loff_t *position = from.position;
    return splice(from.fd, position, out, nullptr, count, SPLICE_F_MORE);
}

// Writes all LENGTH bytes at BYTES to descriptor OUT.
bool write_all(int out, const char *bytes, size_t length)
{
    while (length > 0) {
        ssize_t count = write(out, bytes, length);
        if (count < 0) {
            if (errno == EINTR || (errno == EAGAIN && wait_writable(out)))
                continue;
            return false;
        }
        bytes += count;
        length -= static_cast<size_t>(count);
    }
    return true;
}

// One read of FROM; pread() is called through syscall(): glibc's would
// make every program that loads the library bind one more symbol.
ssize_t read_chunk(const source &from, char *buffer, size_t count)
{
    if (from.position == nullptr)
        return read(from.fd, buffer, count);
    return syscall(SYS_pread64, from.fd, buffer, count, *from.position);
}

// Copies FROM through a buffer, to descriptor OUT, or to the stdio stream
// when OUT is -1.
bool copy_through_buffer(source &from, int out)
{
    char buffer[65536];
    if (from.left == 0)
        return true;
    for (;;) {
        ssize_t count = read_chunk(from, buffer, next_count(from, sizeof buffer));
        if (count == 0)
            return from.left < 0;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        size_t length = static_cast<size_t>(count);
        bool written = out >= 0 ? write_all(out, buffer, length)
                                : fwrite(buffer, 1, length, stdout) == length;
        if (!written)
            return false;
        if (from.position != nullptr)
            *from.position += count;
        if (took(from, length))
            return true;
    }
}

bool send_from(source from)
{
    int out = fileno(stdout);
    if (out >= 0) {
        moved result = move_in_kernel(from, out, sendfile_chunk);
        if (result == moved::unsupported)
            result = move_in_kernel(from, out, splice_chunk);
        if (result != moved::unsupported)
            return result == moved::all;
    }
    if (!copy_through_buffer(from, out))
        return false;
    // What went through the stream goes out now, as the kernel's copy would.
    return out >= 0 || end_writer_output() == 0;
}

} // namespace

bool write_disposition(const char *kind, const char *filename)
{
    bool written = write_literal("Content-Disposition: ");
    written &= write_text(kind);
    written &= write_literal("; filename=\"");
    written &= write_translated(filename, fallback_byte);
    written &= write_literal("\"");
    if (*filename != '\0' && is_utf8(filename, strlen(filename))) {
        written &= write_literal("; filename*=UTF-8''");
        written &= write_translated(filename, encoded_byte);
    }
    return written & write_literal("\r\n");
}

bool write_length(long long length)
{
    char line[48];
    int size = snprintf(line, sizeof line, "Content-Length: %lld\r\n", length);
    return write_bytes(line, static_cast<size_t>(size));
}

bool send_file_range(int fd, long long offset, long long length)
{
    off_t position = offset;
    return send_from(source{fd, &position, length});
}

} // namespace norvel

using namespace norvel;

extern "C" {

int CGI_download_setup(const char *content_type, const char *filename, long long length)
{
    if (!is_header_value(content_type) || *content_type == '\0')
        return CGI_ERR_HEADER;
    bool written = write_held_block(0);
    written &= write_literal("Content-type: ");
    written &= write_text(content_type);
    written &= write_literal("\r\n");
    if (filename != nullptr)
        written &= write_disposition("attachment", filename);
    if (length >= 0)
        written &= write_length(length);
    written &= write_literal("\r\n");
    return flush_output(written);
}

int CGI_print_file(int fd)
{
    if (end_writer_output() != 0)
        return EOF;
    return send_from(source{fd, nullptr, -1}) ? 0 : EOF;
}

} // extern "C"
