// The splitter, for callers that already know the string's length.
#ifndef NORVEL_INTAKE_SPLIT_H
#define NORVEL_INTAKE_SPLIT_H

#include <stddef.h>

#include "export.h"

namespace norvel {

// CGI_split_namval() on STRING, whose NUL is at LENGTH.
int split_pairs(const char *string, size_t length, CGI_namval *table, int count);

} // namespace norvel

#endif
