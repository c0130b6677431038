/* SPDX-License-Identifier: MIT */
// Writing text as a JSON string.
#ifndef NORVEL_OUTPUT_JSON_ESCAPE_H
#define NORVEL_OUTPUT_JSON_ESCAPE_H

namespace norvel {

// Writes TEXT to standard output as one JSON string, quotes included, as
// CGI_print_json_string() does; a null TEXT writes null.  False when a write
// failed.  Does not flush.
bool write_json_string(const char *text);

} // namespace norvel

#endif
