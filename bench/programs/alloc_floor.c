/* SPDX-License-Identifier: MIT */
/*
 * The allocation floor of a load with many tiny pairs, without the
 * library: reads CONTENT_LENGTH bytes of standard input with one fread(),
 * then for each "&"-separated pair makes the malloc() calls that
 * separately allocated copies of its name and value need (name length + 1
 * and value length + 1; one call of pair length + 1 for a pair without
 * "="), keeps the pointers, and frees them all at the end.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The number of blocks goes here, so that the work cannot be left out. */
volatile size_t allocated_blocks;

int main(void)
{
    const char *text = getenv("CONTENT_LENGTH");
    char *end;
    unsigned long long value = text != NULL ? strtoull(text, &end, 10) : 0;
    if (text == NULL || end == text || *end != '\0' || value > (size_t)-1 - 1) {
        fputs("alloc_floor: CONTENT_LENGTH is missing or not a length\n", stderr);
        return 1;
    }
    size_t length = (size_t)value;

    char *body = malloc(length + 1);
    if (body == NULL || fread(body, 1, length, stdin) != length) {
        fputs("alloc_floor: cannot read the body\n", stderr);
        return 1;
    }
    body[length] = '\0';
    const char *limit = body + length;

    /* One pair per "&", plus one; an empty body has none. */
    size_t pairs = 0;
    if (length > 0) {
        pairs = 1;
        for (const char *at = body; (at = memchr(at, '&', (size_t)(limit - at))) != NULL; at++)
            pairs++;
    }
    char **blocks = calloc(pairs * 2 + 1, sizeof *blocks);
    if (blocks == NULL) {
        fputs("alloc_floor: out of memory\n", stderr);
        return 1;
    }

    size_t count = 0;
    const char *at = body;
    for (size_t i = 0; i < pairs; i++) {
        const char *ampersand = memchr(at, '&', (size_t)(limit - at));
        const char *pair_end = ampersand != NULL ? ampersand : limit;
        size_t pair_length = (size_t)(pair_end - at);
        const char *equals = memchr(at, '=', pair_length);
        if (equals != NULL) {
            size_t name_length = (size_t)(equals - at);
            blocks[count++] = malloc(name_length + 1);
            blocks[count++] = malloc(pair_length - name_length - 1 + 1);
        } else {
            blocks[count++] = malloc(pair_length + 1);
        }
        if (blocks[count - 1] == NULL || (equals != NULL && blocks[count - 2] == NULL)) {
            fputs("alloc_floor: out of memory\n", stderr);
            return 1;
        }
        at = pair_end + 1;
    }
    allocated_blocks = count;

    for (size_t i = 0; i < count; i++)
        free(blocks[i]);
    free(blocks);
    free(body);
    return 0;
}
