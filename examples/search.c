/* SPDX-License-Identifier: MIT */
/*
 * search.cgi - a search page driven by GET requests.
 *
 * It reads the query q and the page number, shows them escaped, and
 * builds links to the neighbouring pages and to related searches.  A
 * request value that goes into a link is percent-encoded with
 * CGI_encode() first and then escaped for the attribute it stands in.
 *
 * Try it without a server (from the build's examples directory; scripts/demo
 * serves it through lighttpd):
 *   norvel-run ./search.cgi '/search.cgi?q=caf%C3%A9+%26+bar&page=2'
 */
#include <stdio.h>
#include <stdlib.h>

#include <norvel.h>

enum { last_page = 5 };

/*
 * The page number asked for, in *PAGE: 1 when none is given, and when the
 * field is empty ("?page=", as a form with an empty field sends it), which
 * asks for the default as much as no field does.  Returns 0 when the value
 * is not a page number from 1 to last_page: CGI_get_long() takes an
 * optional sign and digits alone, so " 3", "3abc", "0x3" and a number
 * beyond long are refused, where strtol() would take them; a request that
 * sends them is answered with 400 Bad Request.
 */
static int requested_page(long *page)
{
    *page = 1;
    int status = CGI_get_long("page", 1, last_page, page);
    return status == CGI_SUCCESS || status == CGI_ERR_MISSING;
}

/* <a href="search.cgi?q=...&amp;page=N">LABEL</a>, with Q encoded. */
static void link_to(const char *q, long page, const char *label)
{
    char *encoded = CGI_encode(q);
    if (encoded == NULL)
        return;
    CGI_html_out("<a href=\"search.cgi?q=");
    CGI_print_html_escaped(encoded);
    CGI_html_out("&amp;page=%ld\">", page);
    CGI_print_html_escaped(label);
    CGI_html_out("</a>\n");
    free(encoded);
}

static void show_results(const char *q, long page)
{
    CGI_html_out("<p id=\"summary\">Page %ld of the results for &ldquo;", page);
    CGI_print_html_escaped(q);
    CGI_html_out("&rdquo;.</p>\n<p id=\"pages\">\n");
    if (page > 1)
        link_to(q, page - 1, "previous");
    if (page < last_page)
        link_to(q, page + 1, "next");
    CGI_html_out("</p>\n<p id=\"related\">\n");

    /* A related search: the same words with a suffix. */
    static const char *const suffixes[] = {" recipe", " & more", " 100%"};
    for (size_t i = 0; i < sizeof suffixes / sizeof suffixes[0]; i++) {
        char related[512];
        int n = snprintf(related, sizeof related, "%s%s", q, suffixes[i]);
        if (n > 0 && (size_t)n < sizeof related)
            link_to(related, 1, related);
    }
    CGI_html_out("</p>\n");
}

int main(void)
{
    /* Once under CGI; request after request as a FastCGI responder. */
    while (CGI_accept() > 0) {
        int status = CGI_save_env();
        long page = 1;
        int page_valid = status != CGI_SUCCESS || requested_page(&page);

        if (!page_valid)
            CGI_status(400, NULL);
        /* A page declared as UTF-8, so that a browser also sends its forms
         * in UTF-8. */
        CGI_html5_setup("Search");
        CGI_html_out("<form method=\"get\" action=\"search.cgi\">"
                     "<input name=\"q\"> <button type=\"submit\">Search</button></form>\n");
        const char *q = CGI_get_value("q");
        if (!page_valid)
            CGI_html_out("<p id=\"status\">The page must be a number from 1 to %d.</p>\n",
                         last_page);
        else if (status != CGI_SUCCESS || q == NULL || q[0] == '\0')
            CGI_html_out("<p id=\"status\">Type something to search for.</p>\n");
        else
            show_results(q, page);
        CGI_html_close();
        CGI_cleanup();
    }
    return 0;
}
