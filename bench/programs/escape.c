/*
 * Escaping a page's text: reads all of standard input into memory, writes
 * it to standard output with CGI_print_html_escaped() and flushes.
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
