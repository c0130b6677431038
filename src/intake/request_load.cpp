// SPDX-License-Identifier: MIT
// The request load: CGI_save_request() runs the form load for any method,
// and keeps a body of another type whole; the body, and where the query's
// records end.
#include <stddef.h>

#include "export.h"
#include "intake/files.h"
#include "intake/form_load.h"
#include "intake/store.h"

using namespace norvel;

extern "C" {

int CGI_save_request(void)
{
    return run_form_load(load_kind::request);
}

const char *CGI_get_body(size_t *length)
{
    if (length != nullptr)
        *length = cgi_body != nullptr ? cgi_body_length : 0;
    return cgi_body;
}

int CGI_number_of_query_parameters(void)
{
    return cgi_query_count;
}

} // extern "C"
