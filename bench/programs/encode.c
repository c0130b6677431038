/* SPDX-License-Identifier: MIT */
/*
 * Percent-encoding: reads all of standard input into memory, encodes it
 * with CGI_encode(), frees the result and exits.
 */
#include <stdio.h>
#include <stdlib.h>

#include "read_all.h"

#include "norvel.h"

int main(void)
{
    size_t length;
    char *text = read_all(&length);
    if (text == NULL) {
        fputs("encode: cannot read standard input\n", stderr);
        return 1;
    }
    char *encoded = CGI_encode(text);
    if (encoded == NULL) {
        fputs("encode: CGI_encode() returned NULL\n", stderr);
        return 1;
    }
    free(encoded);
    free(text);
    return 0;
}
