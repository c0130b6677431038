// SPDX-License-Identifier: MIT
// The request's headers: look-up by name, the media type, the cross-origin
// check.
#include "export.h"

extern "C" {

const char *CGI_get_header(const char *)
{
    return nullptr;
}

int CGI_content_type_is(const char *)
{
    return 0;
}

int CGI_cross_origin(void)
{
    return 0;
}

const char *CGI_get_cookie_text(const char *)
{
    return nullptr;
}

int CGI_set_cookie_text(const char *, const char *, const char *)
{
    return CGI_ERR_HEADER;
}

} // extern "C"
