/* SPDX-License-Identifier: MIT */
/*
 * Escaping text: reads all of standard input into memory, writes it to
 * standard output with CGI_print_html_escaped() and flushes.  With the
 * argument "attr" it uses CGI_print_attr_escaped(), with "json"
 * CGI_print_json_string().
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "read_all.h"

#include "norvel.h"

int main(int argc, char **argv)
{
    void (*print)(const char *) = CGI_print_html_escaped;
    if (argc > 1 && strcmp(argv[1], "attr") == 0)
        print = CGI_print_attr_escaped;
    else if (argc > 1 && strcmp(argv[1], "json") == 0)
        print = CGI_print_json_string;
    size_t length;
    char *text = read_all(&length);
    if (text == NULL) {
        fputs("escape: cannot read standard input\n", stderr);
        return 1;
    }
    print(text);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fputs("escape: cannot write standard output\n", stderr);
        return 1;
    }
    free(text);
    return 0;
}
