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

// Ends a writer's output, as every writer does last: flushes standard
// output, or, when a responder holds output back (hold_writer_flushes()),
// only asks it whether the output can still reach the client.  0, or EOF
// when it cannot.
int end_writer_output();

// The writer's result: 0 when WRITTEN holds and end_writer_output()
// succeeded, else EOF.
int flush_output(bool written);

// From now on the writers do not flush: end_writer_output() gives
// STILL_ANSWERABLE()'s verdict instead (0 or EOF).  A null function puts
// the flushes back.  The FastCGI responder holds a request's output back
// until the request ends, its buffer fills or the program flushes.
void hold_writer_flushes(int (*still_answerable)());

} // namespace norvel

#endif
