// SPDX-License-Identifier: MIT
// The look-ups of every value of a name, and the checked getters.
#include <stddef.h>

#include "export.h"

extern "C" {

int CGI_find_value(const char *, int, char **value)
{
    if (value != nullptr)
        *value = nullptr;
    return -1;
}

int CGI_get_long(const char *, long, long, long *)
{
    return CGI_ERR_MISSING;
}

int CGI_get_double(const char *, double, double, double *)
{
    return CGI_ERR_MISSING;
}

int CGI_get_choice(const char *, const char *const *, int, int *)
{
    return CGI_ERR_MISSING;
}

int CGI_get_text(const char *, size_t, size_t, const char **)
{
    return CGI_ERR_MISSING;
}

} // extern "C"
