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

// A new NUL-terminated copy of the LENGTH bytes at TEXT, or NULL when it
// cannot be allocated.
char *copy_text(const char *text, size_t length);

// Forgets the table and the raw string (and a form load's block and files)
// without releasing them, as every load does before it starts.
void forget_table();

// Releases the table with every name and value in it, and the raw string
// (and a form load's block and files), and forgets them.
void release_table();

} // namespace norvel

#endif
