/* SPDX-License-Identifier: MIT */
// Writing text as a JSON string.
#ifndef NORVEL_OUTPUT_JSON_ESCAPE_H
#define NORVEL_OUTPUT_JSON_ESCAPE_H

#include <stddef.h>

namespace norvel {

class escaped_output;

// Appends the LENGTH bytes at TEXT to OUT as the inside of a JSON string,
// without its quotes, escaped as CGI_print_json_string() escapes them; a
// NUL byte becomes \u0000.
void escape_json_into(escaped_output &out, const char *text, size_t length);

// The longest text that copy_if_plain() takes: room() always has room for
// it.
constexpr size_t max_plain_copy = 127;

// Copies the LENGTH bytes at TEXT, at most max_plain_copy, to TARGET when
// none of them needs escaping in a JSON string; whether it did.  Writes
// nothing outside the LENGTH bytes at TARGET, and reads nothing outside
// those at TEXT.
bool copy_if_plain(const char *text, size_t length, char *target);

// The same for the NUL-terminated TEXT, in one pass that finds its length
// too: its length when it was copied, SIZE_MAX when it is longer than
// max_plain_copy or a byte of it needs escaping (TARGET then holds a part
// of it).  For keys and short values, most of which are plain, one pass
// costs less than strlen() and a check after it.
size_t copy_text_if_plain(const char *text, char *target);

// Whether the LENGTH bytes at TEXT are valid UTF-8 throughout.
bool is_utf8(const char *text, size_t length);

// Writes TEXT to standard output as one JSON string, quotes included, as
// CGI_print_json_string() does; a null TEXT writes null.  False when a write
// failed.  Does not flush.
bool write_json_string(const char *text);

} // namespace norvel

#endif
