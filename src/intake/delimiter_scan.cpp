// SPDX-License-Identifier: MIT
// The delimiter scan.  A delimiter line is "\r\n--BOUNDARY", then "--" for
// the closing one, blanks, and a CR LF (or, for the closing one, the end of
// the body): the same lines the parser finds in a body held whole.  A
// delimiter is searched for in each piece with the end of the one before
// in front of it, and the rest of its line is followed byte by byte, across
// pieces when it must be.  Only one line at a time can be in the middle of
// being read: another delimiter could only begin at its final CR, which
// settles the first line with the next byte.
#include "intake/delimiter_scan.h"

#include <stdlib.h>
#include <string.h>

namespace norvel {
namespace {

// How far the rest of a delimiter's line has got.
enum line_state {
    after_boundary, // nothing yet: "-", a blank or a CR may come
    after_dash,     // one "-": only the second makes a closing line
    in_blanks,      // blanks, until the CR
    after_cr,       // only a LF ends the line
};

// What one more byte makes of the line.
enum class line_step { goes_on, ends, fails };

line_step step_line(delimiter_scan *scan, char c)
{
    switch (scan->pending_state) {
    case after_boundary:
        if (c == '-') {
            scan->pending_state = after_dash;
            return line_step::goes_on;
        }
        break;
    case after_dash:
        if (c != '-')
            return line_step::fails;
        scan->pending_closing = true;
        scan->pending_state = in_blanks;
        return line_step::goes_on;
    case after_cr: return c == '\n' ? line_step::ends : line_step::fails;
    default: break;
    }
    if (c == ' ' || c == '\t') {
        scan->pending_state = in_blanks;
        return line_step::goes_on;
    }
    if (c == '\r') {
        scan->pending_state = after_cr;
        return line_step::goes_on;
    }
    return line_step::fails;
}

bool add_line(delimiter_scan *scan, size_t start)
{
    delimiter_index &index = scan->index;
    if (index.count == max_indexed_delimiters) {
        index.overflow = true;
        free(index.starts);
        index.starts = nullptr;
        index.count = index.room = 0;
        scan->done = true;
        return true;
    }
    if (index.count == index.room) {
        size_t room = index.room == 0 ? 64 : index.room * 2;
        void *grown = realloc(index.starts, room * sizeof(size_t));
        if (grown == nullptr)
            return false;
        index.starts = static_cast<size_t *>(grown);
        index.room = room;
    }
    index.starts[index.count++] = start;
    return true;
}

// Keeps the pending line, which has ended.
bool keep_pending(delimiter_scan *scan)
{
    scan->pending = false;
    if (scan->pending_closing)
        scan->done = true;
    return add_line(scan, scan->pending_start);
}

// Follows the pending line over the bytes from AT to END; returns where it
// settled (END when it has not).  False in *KEPT for want of memory.
char *follow_pending(delimiter_scan *scan, char *at, char *end, bool *kept)
{
    *kept = true;
    for (; at < end && scan->pending; at++) {
        line_step step = step_line(scan, *at);
        if (step == line_step::fails)
            scan->pending = false;
        else if (step == line_step::ends)
            *kept = keep_pending(scan);
    }
    return at;
}

} // namespace

void start_scan(delimiter_scan *scan, text_span boundary)
{
    memcpy(scan->delimiter, "\r\n--", 4);
    memcpy(scan->delimiter + 4, boundary.at, boundary.length);
    scan->length = boundary.length + 4;
    scan->carry_length = 0;
    scan->scanned = 0;
    scan->pending = false;
    scan->done = false;
    scan->index = delimiter_index();
}

bool scan_piece(delimiter_scan *scan, char *piece, size_t size)
{
    char *end = piece + size;
    size_t piece_offset = scan->scanned;
    scan->scanned += size;
    if (scan->done)
        return true;
    bool kept;
    // A line that was pending has its next bytes at the piece's start.
    follow_pending(scan, piece, end, &kept);
    if (!kept)
        return false;
    // The carry goes in front, so that a delimiter split between the pieces
    // is found whole.
    char *window = piece - scan->carry_length;
    memcpy(window, scan->carry, scan->carry_length);
    size_t window_offset = piece_offset - scan->carry_length;
    for (char *from = window; !scan->done && !scan->pending;) {
        char *found = find_text(from, end, scan->delimiter, scan->length);
        if (found == nullptr)
            break;
        scan->pending = true;
        scan->pending_start = window_offset + static_cast<size_t>(found - window);
        scan->pending_state = after_boundary;
        scan->pending_closing = false;
        follow_pending(scan, found + scan->length, end, &kept);
        if (!kept)
            return false;
        from = found + 1;
    }
    // What may begin a delimiter that the next piece completes: fewer bytes
    // than a delimiter, from the end of the window.
    size_t window_size = static_cast<size_t>(end - window);
    size_t carry = window_size < scan->length - 1 ? window_size : scan->length - 1;
    memmove(scan->carry, end - carry, carry);
    scan->carry_length = carry;
    return true;
}

bool finish_scan(delimiter_scan *scan)
{
    // At the end of the body a closing line needs no line end.
    if (scan->done || !scan->pending)
        return true;
    bool ends = scan->pending_closing && scan->pending_state == in_blanks;
    scan->pending = false;
    return !ends || keep_pending(scan);
}

} // namespace norvel
