// SPDX-License-Identifier: MIT
// The request load: CGI_save_request() and the body it keeps.
#include <stddef.h>

#include "export.h"

extern "C" {

int CGI_save_request(void)
{
    return CGI_ERR_METHOD;
}

const char *CGI_get_body(size_t *length)
{
    if (length != nullptr)
        *length = 0;
    return nullptr;
}

int CGI_number_of_query_parameters(void)
{
    return 0;
}

} // extern "C"
