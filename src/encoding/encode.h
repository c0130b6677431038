/* SPDX-License-Identifier: MIT */
// Percent-encoding into an escaped output, for writers that must not
// allocate.
#ifndef NORVEL_ENCODING_ENCODE_H
#define NORVEL_ENCODING_ENCODE_H

#include <stddef.h>

namespace norvel {

class escaped_output;

// Appends the LENGTH bytes at TEXT to OUT as CGI_encode_component()
// encodes them: every byte but RFC 3986's unreserved characters as "%XX".
void encode_component_into(escaped_output &out, const char *text, size_t length);

// The same, but "/" stays as it is: for a value in a URL's path.
void encode_path_into(escaped_output &out, const char *text, size_t length);

} // namespace norvel

#endif
