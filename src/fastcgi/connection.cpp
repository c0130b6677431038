// SPDX-License-Identifier: MIT
#include "fastcgi/connection.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norvel {
namespace fastcgi {
namespace {

// Room for a whole record behind the bytes of a partial one.
constexpr size_t buffer_size = max_record_size + header_size;

// A record counted here may already have been handed out only up to START; bytes before START are
// spent and can be overwritten by the next receive.
size_t buffered(const connection *conn)
{
    return conn->end - conn->start;
}

// Waits until the socket is readable; false on a time-out or an error.  A
// signal does not end the wait early: the request in hand is finished.
bool wait_readable(int fd, int timeout_ms)
{
    struct pollfd entry = {fd, POLLIN, 0};
    for (;;) {
        int ready = poll(&entry, 1, timeout_ms);
        // A hang-up or socket error also makes poll() return above 0, so the caller goes back to
        // recv(), which reports what happened.
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Waits until the socket takes more, within the connection's time-out.
bool wait_writable(const connection *conn)
{
    struct pollfd entry = {conn->fd, POLLOUT, 0};
    for (;;) {
        int ready = poll(&entry, 1, conn->timeout_ms);
        // poll() can also wake for an error or hang-up alone; without POLLOUT the send is given
        // up.
        if (ready > 0)
            return (entry.revents & POLLOUT) != 0;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// ERROR includes a non-blocking receive that found nothing, so callers look at errno, which
// receive_once() leaves as recv() set it.
enum class receive_result { data, eof, error };

// Makes one successful recv() at most and appends its bytes at END. It may move or overwrite
// buffered bytes, so content handed out by read_record() is no longer valid after it.
receive_result receive_once(connection *conn, int flags)
{
    if (conn->start > 0 && conn->start == conn->end)
        conn->start = conn->end = 0;
    // Slides the unread bytes to the front once the tail is too short. With a partial record
    // buffered this leaves room, so recv() is not asked for 0 bytes, whose result of 0 would pass
    // for end of file.
    if (buffer_size - conn->end < max_record_size) {
        memmove(conn->buffer, conn->buffer + conn->start, buffered(conn));
        conn->end -= conn->start;
        conn->start = 0;
    }
    for (;;) {
        ssize_t got = recv(conn->fd, conn->buffer + conn->end, buffer_size - conn->end, flags);
        if (got > 0) {
            conn->end += static_cast<size_t>(got);
            return receive_result::data;
        }
        if (got == 0)
            return receive_result::eof;
        if (errno != EINTR)
            return receive_result::error;
    }
}

// Whether a whole record is buffered; a header with a version other than
// 1 makes the stream unreadable.
enum class framing { whole, partial, broken };

// Takes nothing from the buffer. HEADER is filled in as soon as the header bytes are there, even
// if the result is partial or broken.
framing buffered_framing(const connection *conn, record_header *header)
{
    if (buffered(conn) < header_size)
        return framing::partial;
    *header = parse_header(conn->buffer + conn->start);
    if (header->version != protocol_version)
        return framing::broken;
    // Padding counts too: 5 bytes of content and 3 of padding after the 8-byte header make 16, so
    // 15 buffered bytes are still partial.
    size_t size = header_size + header->content_length + header->padding_length;
    return buffered(conn) >= size ? framing::whole : framing::partial;
}

} // namespace

bool open_connection(connection *conn, int fd, int timeout_ms)
{
    conn->buffer = static_cast<unsigned char *>(malloc(buffer_size));
    if (conn->buffer == nullptr) {
        close(fd);
        return false;
    }
    conn->fd = fd;
    conn->timeout_ms = timeout_ms;
    conn->start = conn->end = 0;
    return true;
}

void close_connection(connection *conn)
{
    if (conn->fd >= 0)
        close(conn->fd);
    // Resetting to the defaults leaves fd at -1 and the buffer null, so closing again does
    // nothing.
    free(conn->buffer);
    *conn = connection();
}

bool receive_available(connection *conn)
{
    switch (receive_once(conn, MSG_DONTWAIT)) {
    case receive_result::data:
        return true;
    case receive_result::eof:
        return false;
    case receive_result::error:
        break;
    }
    // An empty socket is still an open one, hence true; other errors mean the connection failed.
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

read_status read_record(connection *conn, bool wait, int timeout_ms, record_header *header,
                        const unsigned char **content)
{
    for (;;) {
        switch (buffered_framing(conn, header)) {
        case framing::whole:
            *content = conn->buffer + conn->start + header_size;
            // Only START moves, so the content stays in place until the next receive, and records
            // behind this one are found without touching the socket.
            conn->start += header_size + header->content_length + header->padding_length;
            return read_status::record;
        case framing::broken:
            return read_status::failed;
        case framing::partial:
            break;
        }
        if (!wait)
            return read_status::none;
        // What has come is taken first; the wait is for when nothing has.
        switch (receive_once(conn, MSG_DONTWAIT)) {
        case receive_result::data:
            break;
        case receive_result::eof:
            // Leftover bytes at the end of the stream are a record cut short.
            return buffered(conn) == 0 ? read_status::closed : read_status::failed;
        case receive_result::error:
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return read_status::failed;
            if (!wait_readable(conn->fd, timeout_ms))
                return read_status::timed_out;
            break;
        }
    }
}

// After false, part of the data may already have gone out, possibly ending in the middle of a
// record.
bool send_all(connection *conn, struct iovec *pieces, int count)
{
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_iov = pieces;
    message.msg_iovlen = static_cast<size_t>(count);
    while (message.msg_iovlen > 0) {
        // No SIGPIPE when the client has gone: the send fails instead.  A
        // full socket is waited on, within the time-out.
        ssize_t sent = sendmsg(conn->fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(conn))
                continue;
            return false;
        }
        size_t left = static_cast<size_t>(sent);
        // Skips the pieces sent in full, empty ones included, then trims the one cut short: with
        // pieces of 8 and 100 bytes and 50 sent, 42 remain after the first, so the second resumes
        // 42 bytes in with 58 to go.
        while (message.msg_iovlen > 0 && left >= message.msg_iov->iov_len) {
            left -= message.msg_iov->iov_len;
            message.msg_iov++;
            message.msg_iovlen--;
        }
        if (message.msg_iovlen > 0) {
            message.msg_iov->iov_base = static_cast<char *>(message.msg_iov->iov_base) + left;
            message.msg_iov->iov_len -= left;
        }
    }
    return true;
}

bool send_record(connection *conn, unsigned char type, uint16_t request_id,
                 const void *content, size_t length)
{
    unsigned char header[header_size];
    // The header carries the length in 16 bits; a larger LENGTH would be cut here while all its
    // bytes were still sent, and the client would lose the record boundaries.
    put_header(header, type, request_id, static_cast<uint16_t>(length));
    struct iovec pieces[2] = {{header, header_size}, {const_cast<void *>(content), length}};
    // Without content the record is the header alone, and CONTENT is not read.
    return send_all(conn, pieces, length > 0 ? 2 : 1);
}

} // namespace fastcgi
} // namespace norvel
