/* SPDX-License-Identifier: MIT */
/*
 * The memory-copy limit of a load, without the library: reads
 * CONTENT_LENGTH bytes of standard input into memory with one fread(),
 * makes one memchr() pass over them (for the NUL, which form data does not
 * hold, so every byte is scanned), makes one memcpy() of them into a
 * second block, and exits.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The results go here, so that none of the work can be left out. */
const char *volatile found;
char *volatile kept_copy;

int main(void)
{
    const char *text = getenv("CONTENT_LENGTH");
    char *end;
    unsigned long long value = text != NULL ? strtoull(text, &end, 10) : 0;
    if (text == NULL || end == text || *end != '\0' || value > (size_t)-1 - 1) {
        fputs("base_copy: CONTENT_LENGTH is missing or not a length\n", stderr);
        return 1;
    }
    size_t length = (size_t)value;

    char *body = malloc(length + 1);
    if (body == NULL || fread(body, 1, length, stdin) != length) {
        fputs("base_copy: cannot read the body\n", stderr);
        return 1;
    }
    found = memchr(body, '\0', length);

    char *copy = malloc(length + 1);
    if (copy == NULL) {
        fputs("base_copy: out of memory\n", stderr);
        return 1;
    }
    memcpy(copy, body, length);
    copy[length] = '\0';
    kept_copy = copy;
    return 0;
}
