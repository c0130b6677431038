/* SPDX-License-Identifier: MIT */
// The splitter, for callers that already know the string's length.
#ifndef NORVEL_INTAKE_SPLIT_H
#define NORVEL_INTAKE_SPLIT_H

#include <stddef.h>

#include "export.h"

namespace norvel {

// CGI_split_namval() on STRING, whose NUL is at LENGTH.
int split_pairs(const char *string, size_t length, CGI_namval *table, int count);

// The same into the table of the current load, with the names and values
// kept in its string area (see open_load_block()); every field of the COUNT
// records is set.  The area must hold LENGTH + 1 bytes, which the decoded
// names and values never exceed: each takes at most the bytes it is
// decoded from plus one for the "=", "&", LF or NUL that ends it.
int split_into_load(const char *string, size_t length, CGI_namval *table, int count);

} // namespace norvel

#endif
