/* SPDX-License-Identifier: MIT */
// Writing one value in the context the parser fixed for it.
#ifndef NORVEL_TEMPLATE_VALUE_WRITERS_H
#define NORVEL_TEMPLATE_VALUE_WRITERS_H

#include <stddef.h>

#include "template/context.h"

namespace norvel {

class escaped_output;

namespace tmpl {

// A value's text: a view's text, an integer in decimal, or "true" or
// "false".  A missing value has no text and is not a JSON value.  TEXT
// can be read for block_size bytes from its start, whatever LENGTH is.
struct value_text {
    const char *text;
    size_t length;
    enum { missing, string, number, boolean } json;
};

// Appends V to OUT as CONTEXT writes it.
void write_value(escaped_output &out, value_context context, const value_text &v);

// Whether the URL TEXT (LENGTH bytes) has no scheme, or http, https or
// mailto, read as browsers read one.
bool is_allowed_url(const char *text, size_t length);

} // namespace tmpl
} // namespace norvel

#endif
