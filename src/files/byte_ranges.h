// SPDX-License-Identifier: MIT
// The Range header of a request for a file of known size: which bytes it
// asks for, as RFC 9110 reads "bytes=" and its list of ranges.
#ifndef NORVEL_FILES_BYTE_RANGES_H
#define NORVEL_FILES_BYTE_RANGES_H

namespace norvel {

// One range of bytes, FIRST to LAST, both included.
struct byte_range {
    long long first;
    long long last;
};

// Ranges as sent beyond this many make the request a flood: it gets the
// whole file.
constexpr int most_ranges = 16;

struct byte_ranges {
    // whole: no Range applies (none, one that does not parse, another
    // unit, a number beyond 64 bits, or a flood); unsatisfiable: none of
    // its ranges holds a byte of the file; partial: COUNT ranges, sorted
    // and coalesced where they overlap or touch.
    enum { whole, unsatisfiable, partial } answer;
    int count;
    byte_range ranges[most_ranges];
};

// Reads HEADER, the Range header's value, for a file of SIZE bytes.  More
// than most_ranges ranges, or ranges that together hold more bytes than
// the file, give whole.
byte_ranges parse_byte_ranges(const char *header, long long size);

} // namespace norvel

#endif
