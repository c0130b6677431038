// SPDX-License-Identifier: MIT
// The header lines held until the block ends.
//
// CGI_status(), CGI_header() and the cookie writers keep their lines here
// rather than writing them, so that a program may call them in any order:
// the writer that ends the block writes the Status line first, then the
// held lines in the order they were given, then an Allow line when the
// routing asked for one, then its own lines.  Every writer that ends a
// header block does so through write_held_block(), and nothing else.
//
// All of it lies in one fixed block of held_block_limit bytes, CR LF
// included; nothing is allocated.
#ifndef NORVEL_OUTPUT_HELD_BLOCK_H
#define NORVEL_OUTPUT_HELD_BLOCK_H

#include <stddef.h>

namespace norvel {

constexpr size_t held_block_limit = 65536;

// A header line built at the end of the held lines, piece by piece, and
// kept only when keep() is called and the whole line fits: a line that
// is dropped, or does not fit, leaves the held lines as they were.
class held_line {
public:
    held_line();
    void add(const char *bytes, size_t length);
    void add(const char *text);
    template <size_t size> void add_literal(const char (&literal)[size]) { add(literal, size - 1); }
    // Ends the line with CR LF and keeps it; false when it did not fit.
    bool keep();

private:
    size_t start_;
    size_t end_;
    bool fits_;
};

// Holds "Status: CODE REASON" in place of any held before; false (and the
// one held before kept) when it does not fit.
bool hold_status(int code, const char *reason);

// The code of the held Status line, or 0 when none is held.
int held_status_code();

// Adds METHOD, a token, to the Allow line written at the block's end;
// false when it does not fit.  forget_allow() drops the line.
bool allow_method(const char *method);
void forget_allow();

// Writes the Status line, the held lines, the Allow line and, when
// LOCATION is not null, a Location line to standard output, and forgets
// them.  The Status line is CODE's with its standard reason phrase when
// CODE is not 0 (a writer with a status of its own, such as a redirect),
// else the held one, if any.  Under plain CGI the Status line comes first
// (busybox httpd takes a status from the first line only); under FastCGI
// (status_after_locations()) it comes after the others, since HAProxy
// takes the later of Status and Location.  Whether every write succeeded;
// does not flush.  The caller then writes its own lines and the empty
// line.
bool write_held_block(int code, const char *location = nullptr);

// From now on, while AFTER holds, write_held_block() writes the Status
// line after the held lines and the Location line.  The FastCGI responder
// sets it while it serves requests: every FastCGI front end tested honours
// that order, and HAProxy only that one.
void status_after_locations(bool after);

} // namespace norvel

#endif
