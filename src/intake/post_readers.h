/* SPDX-License-Identifier: MIT */
// The two ways of obtaining a POST request's parameter string.
#ifndef NORVEL_INTAKE_POST_READERS_H
#define NORVEL_INTAKE_POST_READERS_H

#include <stdint.h>

namespace norvel {

// The query string when the request has one, and otherwise exactly
// CONTENT_LENGTH bytes of standard input.
int cgi_read_post_input(int32_t *length);

// The query string and, for a form-encoded body, the body's first line
// joined after it with "&".
int cgi_read_post_query_and_body(int32_t *length);

} // namespace norvel

#endif
