// SPDX-License-Identifier: MIT
// Finding a multipart body's delimiter lines while the body streams past,
// a piece at a time, so that the parser need not read the body again.
#ifndef NORVEL_INTAKE_DELIMITER_SCAN_H
#define NORVEL_INTAKE_DELIMITER_SCAN_H

#include <stddef.h>

#include "intake/multipart.h"

namespace norvel {

// The scan of one body.  Its pieces go to scan_piece() in order, each one
// in a buffer with delimiter_scan_room bytes of room before it, which the
// scan fills with the end of the piece before; then finish_scan() is
// called, and the lines are in INDEX, which the caller then owns.
struct delimiter_scan {
    char delimiter[max_boundary_bytes + 4]; // "\r\n--BOUNDARY"
    size_t length;
    // The last bytes of the stream, where a delimiter may begin that the
    // next piece completes.
    char carry[max_boundary_bytes + 4];
    size_t carry_length;
    size_t scanned; // the bytes of the stream seen so far
    // The delimiter whose line is still being read: where it begins, and
    // how far its line has got.
    bool pending;
    size_t pending_start;
    int pending_state;
    bool pending_closing;
    bool done; // the closing line, or the index's bound, has been reached
    delimiter_index index;
};

// The room a piece must have before it in its buffer.
constexpr size_t delimiter_scan_room = max_boundary_bytes + 4;

// Starts the scan of a body delimited by BOUNDARY.
void start_scan(delimiter_scan *scan, text_span boundary);

// Scans the SIZE bytes at PIECE, the next ones of the body.  False when the
// index cannot grow for want of memory.
bool scan_piece(delimiter_scan *scan, char *piece, size_t size);

// Ends the scan at the end of the body.  False for want of memory.
bool finish_scan(delimiter_scan *scan);

} // namespace norvel

#endif
