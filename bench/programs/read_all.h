/* SPDX-License-Identifier: MIT */
/*
 * Reading a whole workload from standard input, the same way in every
 * program that is timed against another, so that the reading cancels out
 * of their ratio.
 */
#ifndef NORVEL_BENCH_READ_ALL_H
#define NORVEL_BENCH_READ_ALL_H

#include <stdio.h>
#include <stdlib.h>

/* Reads all of standard input into a new NUL-terminated block and stores its
 * length in *LENGTH; NULL when it cannot. */
static inline char *read_all(size_t *length)
{
    size_t size = 1 << 16;
    size_t used = 0;
    char *text = malloc(size);
    while (text != NULL) {
        used += fread(text + used, 1, size - 1 - used, stdin);
        if (used < size - 1)
            break;
        char *bigger = realloc(text, size * 2);
        if (bigger == NULL)
            free(text);
        text = bigger;
        size *= 2;
    }
    if (text == NULL || ferror(stdin)) {
        free(text);
        return NULL;
    }
    text[used] = '\0';
    *length = used;
    return text;
}

#endif
