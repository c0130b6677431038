/* SPDX-License-Identifier: MIT */
/*
 * Writes each text that standard input holds as a JSON string on a line of
 * its own.  Each text comes as four bytes of length, least significant
 * first, and that many bytes (no NUL among them).
 */
#include <stdio.h>
#include <stdlib.h>

#include "norvel.h"

static int read_length(size_t *length)
{
    unsigned char bytes[4];
    if (fread(bytes, 1, 4, stdin) != 4)
        return 0;
    *length = (size_t)bytes[0] | (size_t)bytes[1] << 8 | (size_t)bytes[2] << 16 |
              (size_t)bytes[3] << 24;
    return 1;
}

int main(void)
{
    size_t length;
    while (read_length(&length)) {
        char *text = malloc(length + 1);
        if (text == NULL || fread(text, 1, length, stdin) != length) {
            fputs("json_strings: a text is cut short\n", stderr);
            return 1;
        }
        text[length] = '\0';
        CGI_print_json_string(text);
        putchar('\n');
        free(text);
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
