/* SPDX-License-Identifier: MIT */
// The process-wide state of the current request.
#ifndef NORVEL_INTAKE_STORE_H
#define NORVEL_INTAKE_STORE_H

#include <stddef.h>

#include "export.h"

namespace norvel {

// The method in force: the literal "GET" from CGI_set_query(), or the value
// of REQUEST_METHOD captured by a load.  Borrowed, never released.
extern const char *cgi_method;

// The query text in force: the caller's string from CGI_set_query(), or the
// value of QUERY_STRING captured by a load.  Borrowed, never released.
extern const char *cgi_query_source;

// The raw parameter string of the last load; owned by the store.
extern char *cgi_query_buffer;

// The number of records in cgidata; 0 when there is none.
extern int cgi_param_count;

// How many of cgidata's first records came from the query text.
extern int cgi_query_count;

// A new NUL-terminated copy of the LENGTH bytes at TEXT, or NULL when it
// cannot be allocated.
char *copy_text(const char *text, size_t length);

// A load's block: the table of the current load and, after it, the string
// area that holds its names and values.  It is one malloc block, the one
// cgidata points to, and release_table() frees it whole, so a load costs one
// allocation for its table and strings however many pairs it has.
//
// open_load_block() allocates it for RECORDS records and STRING_BYTES bytes
// of strings, installs the table as cgidata with RECORDS records, points
// cgi_load_strings at the area and returns the table.  The records are not
// initialised: the caller fills every one.  Returns NULL, with nothing
// allocated and the store unchanged, when the block cannot be had or
// RECORDS is beyond the range of the record count.
CGI_namval *open_load_block(size_t records, size_t string_bytes);

// The unused part of the current load's string area, filled from the front.
struct string_area {
    char *next; // where the next string goes
    char *end;  // one past the area
};
extern string_area cgi_load_strings;

// Forgets the table and the raw string (and a form load's block and files)
// without releasing them, as every load does before it starts.
void forget_table();

// Releases the load's block (the table with every name and value in it),
// the raw string (and a form load's block and files), and forgets them.
void release_table();

} // namespace norvel

#endif
