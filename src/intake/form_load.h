/* SPDX-License-Identifier: MIT */
// The form load: the query and a body of either form type, in one block.
#ifndef NORVEL_INTAKE_FORM_LOAD_H
#define NORVEL_INTAKE_FORM_LOAD_H

#include <stddef.h>

namespace norvel {

// The largest body the form load reads, 64 MiB until a program sets another.
extern size_t cgi_body_limit;

} // namespace norvel

#endif
