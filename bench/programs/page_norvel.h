/* SPDX-License-Identifier: MIT */
/*
 * The typical request answered with the library: loads a GET request with
 * CGI_save_env() and writes a small HTML page that shows the values of
 * q, lang and page, each escaped (a missing one shows as empty).  Shared
 * by the CGI program and the FastCGI responder.
 */
#ifndef BENCH_PAGE_NORVEL_H
#define BENCH_PAGE_NORVEL_H

#include <stdio.h>

#include "norvel.h"

static int norvel_page(void)
{
    int status = CGI_save_env();
    if (status != CGI_SUCCESS) {
        fprintf(stderr, "page_norvel: CGI_save_env() returned %d\n", status);
        return status;
    }
    CGI_html_setup("Search");
    CGI_html_out("<h1>Search</h1>\n<p>Query: ");
    CGI_print_html_escaped(CGI_get_value("q"));
    CGI_html_out("</p>\n<p>Language: ");
    CGI_print_html_escaped(CGI_get_value("lang"));
    CGI_html_out("</p>\n<p>Page: ");
    CGI_print_html_escaped(CGI_get_value("page"));
    CGI_html_out("</p>\n");
    CGI_html_close();
    CGI_cleanup();
    return 0;
}

#endif
