/* SPDX-License-Identifier: MIT */
// Form-encoded text split and decoded in place, for the form load.
#ifndef NORVEL_INTAKE_URLENCODED_H
#define NORVEL_INTAKE_URLENCODED_H

#include <stddef.h>

#include "export.h"
#include "intake/files.h"

namespace norvel {

// The number of records that splitting the LENGTH bytes at TEXT gives: one
// more than the number of "&" in them, or 0 when LENGTH is 0.
size_t count_pairs(const char *text, size_t length);

// Splits the LENGTH bytes at TEXT, which hold no NUL and are followed by one,
// into COUNT records as CGI_split_namval() does, with COUNT from
// count_pairs(), but decodes each name and value where it lies: the records
// point into TEXT.  A value whose decoded bytes hold a NUL has its position,
// counted from FIRST for the first record, added to NUL_VALUES.  False
// when memory for that runs short.
bool split_in_place(char *text, size_t length, CGI_namval *records, size_t count, size_t first,
                    position_list *nul_values);

} // namespace norvel

#endif
