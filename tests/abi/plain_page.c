/* SPDX-License-Identifier: MIT */
/* A plain page: loads, looks up, writes and cleans up, and nothing more. */
#include "norvel.h"

int main(void)
{
    if (CGI_save_env() != CGI_SUCCESS)
        return 1;
    CGI_html_setup("Search");
    CGI_html_out("<p>");
    CGI_print_html_escaped(CGI_get_value("q"));
    CGI_html_out("</p>\n");
    CGI_html_close();
    CGI_cleanup();
    return 0;
}
