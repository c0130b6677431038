/* SPDX-License-Identifier: MIT */
/*
 * The limit for escaping, without the library: reads all of standard input
 * into memory as the escaper's program does, writes the bytes to standard
 * output with one fwrite() and flushes.
 */
#include <stdio.h>
#include <stdlib.h>

#include "read_all.h"

int main(void)
{
    size_t length;
    char *text = read_all(&length);
    if (text == NULL) {
        fputs("fwrite: cannot read standard input\n", stderr);
        return 1;
    }
    if (fwrite(text, 1, length, stdout) != length || fflush(stdout) != 0) {
        fputs("fwrite: cannot write standard output\n", stderr);
        return 1;
    }
    free(text);
    return 0;
}
