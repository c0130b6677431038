/* SPDX-License-Identifier: MIT */
/*
 * The limit for encoding, without the library: reads all of standard input
 * into memory as the encoder's program does, then fills a new block of
 * SIZE bytes (argv[1], the size of the encoded text) with copies of the
 * input made by memcpy(), and exits.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "read_all.h"

/* The filled block goes here, so that the copies cannot be left out. */
char *volatile kept_block;

int main(int argc, char **argv)
{
    char *end;
    unsigned long long value = argc == 2 ? strtoull(argv[1], &end, 10) : 0;
    if (argc != 2 || end == argv[1] || *end != '\0' || value > (size_t)-1 - 1) {
        fputs("usage: memcpy SIZE < INPUT\n", stderr);
        return 2;
    }
    size_t size = (size_t)value;

    size_t length;
    char *text = read_all(&length);
    if (text == NULL) {
        fputs("memcpy: cannot read standard input\n", stderr);
        return 1;
    }
    if (length == 0 && size > 0) {
        fputs("memcpy: nothing to copy\n", stderr);
        return 1;
    }
    char *block = malloc(size + 1);
    if (block == NULL) {
        fputs("memcpy: out of memory\n", stderr);
        return 1;
    }
    for (size_t filled = 0; filled < size;) {
        size_t piece = size - filled < length ? size - filled : length;
        memcpy(block + filled, text, piece);
        filled += piece;
    }
    block[size] = '\0';
    kept_block = block;
    free(text);
    return 0;
}
