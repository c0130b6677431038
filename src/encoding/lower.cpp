// SPDX-License-Identifier: MIT
// Lower-casing in place, under the current locale.
#include <ctype.h>

#include "export.h"

extern "C" void CGI_tolower(char *string)
{
    // tolower() is defined for the values of unsigned char (and EOF): a
    // byte from 0x80 up must not reach it as a negative char.
    for (unsigned char *c = reinterpret_cast<unsigned char *>(string); *c != 0; c++)
        *c = static_cast<unsigned char>(tolower(*c));
}
