/* SPDX-License-Identifier: MIT */
// Writing to standard output, remembering whether every write succeeded.
#ifndef NORVEL_OUTPUT_STREAM_H
#define NORVEL_OUTPUT_STREAM_H

#include <stddef.h>

namespace norvel {

// Writes LENGTH bytes to standard output; false when not all of them could
// be written.  A failure does not stop later writes.
bool write_bytes(const char *bytes, size_t length);

// Writes a string literal, without its NUL.
template <size_t size> bool write_literal(const char (&literal)[size])
{
    return write_bytes(literal, size - 1);
}

// Writes the NUL-terminated TEXT; a null TEXT writes nothing.
bool write_text(const char *text);

// Flushes standard output, as every writer does last, and gives the
// writer's result: 0 when WRITTEN holds and the flush succeeded, else EOF.
int flush_output(bool written);

} // namespace norvel

#endif
