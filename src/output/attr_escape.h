/* SPDX-License-Identifier: MIT */
// Escaping of text written into an attribute value or a textarea.
#ifndef NORVEL_OUTPUT_ATTR_ESCAPE_H
#define NORVEL_OUTPUT_ATTR_ESCAPE_H

#include <stddef.h>

namespace norvel {

class escaped_output;

// Appends the LENGTH bytes at TEXT to OUT, escaped as
// CGI_print_attr_escaped() escapes them.
void escape_attr_into(escaped_output &out, const char *text, size_t length);

// The same, for a TEXT that can be read for block_size bytes from its
// start whatever LENGTH is: a short text without special bytes, as most
// values are, is then found so in one step and copied in one.
void escape_attr_padded_into(escaped_output &out, const char *text, size_t length);

// Writes TEXT to standard output as CGI_print_attr_escaped() does; a null
// TEXT writes nothing.  False when a write failed.  Does not flush.
bool write_attr_escaped(const char *text);

} // namespace norvel

#endif
