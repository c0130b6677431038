/* SPDX-License-Identifier: MIT */
/*
 * Writes the download header block for each file name read from standard
 * input (a 4-byte little-endian length, then the name's bytes), one block
 * after the other.
 */
#include <stdio.h>
#include <stdlib.h>

#include "norvel.h"

int main(void)
{
    unsigned char b[4];
    while (fread(b, 1, 4, stdin) == 4) {
        size_t length = (size_t)b[0] | (size_t)b[1] << 8 | (size_t)b[2] << 16 | (size_t)b[3] << 24;
        char *name = malloc(length + 1);
        if (name == NULL || fread(name, 1, length, stdin) != length)
            return 2;
        name[length] = '\0';
        if (CGI_download_setup("application/octet-stream", name, -1) != 0)
            return 1;
        free(name);
    }
    return 0;
}
