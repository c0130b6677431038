/* SPDX-License-Identifier: MIT */
// One transport connection from a FastCGI client: buffered reading of whole
// records, and sending, each bounded by a time-out.
#ifndef NORVEL_FASTCGI_CONNECTION_H
#define NORVEL_FASTCGI_CONNECTION_H

#include <stddef.h>
#include <sys/uio.h>

#include "fastcgi/records.h"

namespace norvel {
namespace fastcgi {

struct connection {
    int fd = -1;
    // Received bytes not yet taken: buffer[start, end).  The buffer holds
    // the largest record there can be, so a whole record always fits.
    unsigned char *buffer = nullptr;
    size_t start = 0;
    size_t end = 0;
    // When it last brought a request, to pick the one to drop when the
    // descriptors run out.
    unsigned long long last_used = 0;
    // Whether it has brought a request yet: a server that has just opened a
    // connection sends its first request at once.
    bool brought_request = false;
    // Where the connection set keeps it.
    size_t slot = 0;
    // The bound of a wait for the socket to take more output.
    int timeout_ms = 0;
};

enum class read_status {
    record,    // *HEADER and *CONTENT describe the next record
    none,      // no whole record is buffered (when not waiting)
    closed,    // the client closed the connection between records
    failed,    // a broken record, a read error, or the end of the
               // connection in the middle of a record
    timed_out, // no whole record within the time-out
};

// Takes over FD, a connected socket: allocates its buffer and keeps the
// time-out for sends.  False (and FD closed) when that fails.
bool open_connection(connection *conn, int fd, int timeout_ms);
void close_connection(connection *conn);

// Reads what the socket has now without waiting; false when the client
// closed it or it failed.
bool receive_available(connection *conn);

// The next record.  With WAIT, receives until a whole record is there, each
// wait bounded by TIMEOUT_MS; without, only looks at what is buffered.
// CONTENT points into the buffer and stays valid until the next call.
read_status read_record(connection *conn, bool wait, int timeout_ms, record_header *header,
                        const unsigned char **content);

// Sends every byte of the COUNT pieces; false on an error or a time-out.
// PIECES may be changed.
bool send_all(connection *conn, struct iovec *pieces, int count);

// Sends one record of TYPE with the LENGTH bytes of CONTENT (at most
// max_content_length).
bool send_record(connection *conn, unsigned char type, uint16_t request_id,
                 const void *content, size_t length);

} // namespace fastcgi
} // namespace norvel

#endif
