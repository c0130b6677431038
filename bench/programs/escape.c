/*
 * Escaping a page's text: reads all of standard input into memory, writes
 * it to standard output with CGI_print_html_escaped() and flushes.
 */
#include <stdio.h>
#include <stdlib.h>

#include "norvel.h"

/* Reads all of standard input into a new NUL-terminated block and stores its
 * length in *LENGTH; NULL when it cannot. */
static char *read_all(size_t *length)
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

int main(void)
{
    size_t length;
    char *text = read_all(&length);
    if (text == NULL) {
        fputs("escape: cannot read standard input\n", stderr);
        return 1;
    }
    CGI_print_html_escaped(text);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fputs("escape: cannot write standard output\n", stderr);
        return 1;
    }
    free(text);
    return 0;
}
