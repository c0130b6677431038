/* SPDX-License-Identifier: MIT */
// The loader: turns the current request into the parameter table.
#ifndef NORVEL_INTAKE_LOADER_H
#define NORVEL_INTAKE_LOADER_H

#include <stdint.h>

namespace norvel {

// Obtains a POST request's parameter string.  Returns 0 and stores a length
// in *LENGTH, or returns a status that the loader passes on.  On 0 with a
// length of 1 or more, cgi_query_buffer holds the NUL-terminated string to
// split; a length below 1 means there is nothing to split.  A reader that
// fails leaves cgi_query_buffer null.
using cgi_post_reader = int (*)(int32_t *length);

// Resets the table, settles the method, and loads a GET request itself or a
// POST request through READER.  Returns a status code.
int cgi_load_params(cgi_post_reader reader);

} // namespace norvel

#endif
