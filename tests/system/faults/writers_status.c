/* SPDX-License-Identifier: MIT */
/*
 * writers_status - calls every writer of the library once, with standard
 * output as the program was started with, and checks what they return.
 *
 *   writers_status fails   every writer must return EOF (standard output
 *                          is full, closed, or a pipe nobody reads)
 *   writers_status works   every writer must return 0
 *
 * Each writer that returns something else is named on standard error; the
 * exit status is 1 then, and 0 when all returned what was expected.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <norvel.h>

int main(int argc, char **argv)
{
    if (argc != 2 || (strcmp(argv[1], "fails") != 0 && strcmp(argv[1], "works") != 0)) {
        fprintf(stderr, "usage: writers_status fails|works\n");
        return 2;
    }
    int expected = strcmp(argv[1], "fails") == 0 ? EOF : 0;

    CGI_set_query("a=<1>&b=%41&c");
    if (CGI_save_env() != CGI_SUCCESS) {
        fprintf(stderr, "writers_status: the load failed\n");
        return 2;
    }
    /* Enough text that the writes reach the descriptor before any flush. */
    static char long_title[100000];
    memset(long_title, 't', sizeof long_title - 1);

    struct {
        const char *name;
        int result;
    } writers[] = {
        {"CGI_html_setup", CGI_html_setup("T")},
        {"CGI_html_setup (long title)", CGI_html_setup(long_title)},
        {"CGI_html_setup_RFC", CGI_html_setup_RFC("T")},
        {"CGI_plain_setup", CGI_plain_setup()},
        {"CGI_plain_setup_RFC", CGI_plain_setup_RFC()},
        {"CGI_xml_setup", CGI_xml_setup()},
        {"CGI_content_length_setup", CGI_content_length_setup(12)},
        {"CGI_content_length_setup_RFC", CGI_content_length_setup_RFC(12)},
        {"CGI_print_env", CGI_print_env()},
        {"CGI_print_namval", CGI_print_namval()},
        {"CGI_html_close", CGI_html_close()},
    };
    /* The writers that report nothing must come through as well. */
    CGI_html_out("%s", long_title);
    CGI_print_html_escaped("<b>");
    CGI_cleanup();

    int wrong = 0;
    for (size_t i = 0; i < sizeof writers / sizeof writers[0]; i++) {
        if (writers[i].result != expected) {
            fprintf(stderr, "writers_status: %s returned %d, not %d\n", writers[i].name,
                    writers[i].result, expected);
            wrong = 1;
        }
    }
    return wrong;
}
