/* SPDX-License-Identifier: MIT */
/*
 * hostile-page.cgi - the page of hostile-page.html with the request's value
 * "v" in every context a template knows, and its values "i" as a list:
 * the browser test sends values that would run a script anywhere they
 * were written unescaped.  The template's path is built in.
 */
#include <stdio.h>

#include "norvel.h"

static void answer(const CGI_template *page)
{
    CGI_save_params_in_query_and_body();
    CGI_view *view = CGI_view_new();
    const char *v = CGI_get_value("v");
    CGI_view_text(view, "v", v != NULL ? v : "");
    CGI_view_begin_list(view, "items");
    for (int i = 0; i < CGI_number_of_parameters(); i++) {
        if (cgidata[i].name != NULL && cgidata[i].value != NULL && cgidata[i].name[0] == 'i' &&
            cgidata[i].name[1] == '\0')
            CGI_view_text(view, NULL, cgidata[i].value);
    }
    CGI_view_end_list(view);
    CGI_content_setup("text/html; charset=utf-8");
    CGI_render(page, view);
    CGI_view_free(view);
    CGI_cleanup();
}

int main(void)
{
    char error[512];
    CGI_template *page = CGI_template_load(HOSTILE_PAGE_TEMPLATE, error, sizeof error);
    if (page == NULL) {
        fprintf(stderr, "hostile-page.cgi: %s\n", error);
        return 1;
    }
    while (CGI_accept() > 0)
        answer(page);
    CGI_template_free(page);
    return 0;
}
