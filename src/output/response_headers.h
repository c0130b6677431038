// What the header writers accept.  One set of checks serves every writer,
// so that nothing a caller gives can end a header line early, start a new
// one or end the header block.
#ifndef NORVEL_OUTPUT_RESPONSE_HEADERS_H
#define NORVEL_OUTPUT_RESPONSE_HEADERS_H

namespace norvel {

// Whether NAME is a header field name: one or more token characters.
bool is_token(const char *name);

// Whether VALUE may stand after a header's colon: any byte but the
// control bytes (0x00 to 0x1F and 0x7F), a horizontal tab excepted.
bool is_header_value(const char *value);

// Whether VALUE is zero or more cookie octets: printable ASCII without
// space, double quote, comma, semicolon and backslash.
bool is_cookie_value(const char *value);

} // namespace norvel

#endif
