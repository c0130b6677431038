/* SPDX-License-Identifier: MIT */
// The form load: the query and a body of either form type, in one block.
#ifndef NORVEL_INTAKE_FORM_LOAD_H
#define NORVEL_INTAKE_FORM_LOAD_H

#include <stddef.h>

namespace norvel {

// The largest body the form load reads, 64 MiB until a program sets another.
extern size_t cgi_body_limit;

// Which load runs: CGI_save_form() reads a form body of a POST request;
// CGI_save_request() reads the body of a request of any method but GET and
// HEAD, and keeps one of another type whole.
enum class load_kind { form, request };

// Runs the load, leaving the table, the files and the body in the store;
// after a failure, none of them.  Returns a status code.
int run_form_load(load_kind kind);

} // namespace norvel

#endif
