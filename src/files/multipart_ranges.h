// SPDX-License-Identifier: MIT
// A 206 answer of several ranges, as multipart/byteranges: its boundary,
// its exact length and its parts.
#ifndef NORVEL_FILES_MULTIPART_RANGES_H
#define NORVEL_FILES_MULTIPART_RANGES_H

#include <stddef.h>

#include "files/byte_ranges.h"

namespace norvel {

// What the parts are made of.
struct multipart_file {
    int fd;
    long long size;
    const char *content_type;
    char boundary[40];
};

// Chooses FILE's boundary: random, and occurring in none of the bytes the
// ranges send.  False when no such boundary was found in a few tries.
bool choose_boundary(multipart_file *file, const byte_ranges &ranges);

// The body's length in bytes.
long long multipart_length(const multipart_file &file, const byte_ranges &ranges);

// Writes the body, each range's bytes after its part's header; false when
// a write or a read failed, or the file ended early.
bool write_multipart_body(const multipart_file &file, const byte_ranges &ranges);

} // namespace norvel

#endif
