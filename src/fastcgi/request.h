/* SPDX-License-Identifier: MIT */
// The request in hand: where it came from, how far its input has been read,
// and whether it can still be answered.
#ifndef NORVEL_FASTCGI_REQUEST_H
#define NORVEL_FASTCGI_REQUEST_H

#include <stddef.h>
#include <stdint.h>

#include "fastcgi/connection.h"

namespace norvel {
namespace fastcgi {

struct request_state {
    bool active = false;
    connection *conn = nullptr;
    uint16_t id = 0;
    bool keep_connection = false;
    bool stdin_ended = false;
    bool aborted = false;     // the client sent ABORT_REQUEST
    bool broken = false;      // the connection failed or closed
    bool input_failed = false; // the input stopped coming: the request can
                               // be answered, its connection not reused
    // Set while the request is being ended: standard output from then on
    // goes out with the end of the request, in one send.
    bool ending = false;
    // The end of the request has been sent: nothing more can follow.
    bool end_sent = false;
    // A HEAD request: what the program writes after the header block is
    // dropped.  HEADER_SCAN is how far the search for the empty line that
    // ends the block has come (see streams.cpp).
    bool head = false;
    unsigned char header_scan = 0;
    // The unread part of the STDIN record last received; it lies in the
    // connection's buffer.
    const unsigned char *stdin_bytes = nullptr;
    size_t stdin_left = 0;
};

extern request_state current;

// The time-out of every wait for the client, in milliseconds.
extern int timeout_ms;

// Whether the request in hand can still send output.
bool can_answer();

// Answers a record that belongs to no request being read: GET_VALUES, an
// unknown type, and a BEGIN_REQUEST while the request ACTIVE_ID is in hand
// on this connection.  Anything else is ignored, as records of requests
// that are not active are.
void answer_other_record(connection *conn, const record_header &header,
                         const unsigned char *content, uint16_t active_id);

// Receives the next record of the request in hand and takes what is for
// it: STDIN content, the end of STDIN, ABORT_REQUEST.
void receive_for_request();

} // namespace fastcgi
} // namespace norvel

#endif
