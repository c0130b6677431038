/*
 * search.cgi - a search page driven by GET requests.
 *
 * It reads the query q and the page number, shows them escaped, and
 * builds links to the neighbouring pages and to related searches.  A
 * request value that goes into a link is percent-encoded with
 * CGI_encode() first and then escaped for the attribute it stands in.
 */
#include <stdio.h>
#include <stdlib.h>

#include <norvel.h>

enum { last_page = 5 };

/* The page number asked for: the first page unless "page" is a number
 * from 1 to last_page, digits only (CGI_get_long() refuses " 2", "2x" and
 * "0x2", and a number beyond long). */
static long requested_page(void)
{
    long page;
    if (CGI_get_long("page", 1, last_page, &page) != CGI_SUCCESS)
        page = 1;
    return page;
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

static void show_results(const char *q)
{
    long page = requested_page();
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

        CGI_html_setup_RFC("Search");
        /* Without a declared character set a browser reads the page, and
         * sends its forms, in a legacy encoding: declare UTF-8. */
        CGI_html_out("<meta charset=\"utf-8\">\n");
        CGI_html_out("<form method=\"get\" action=\"search.cgi\">"
                     "<input name=\"q\"> <button type=\"submit\">Search</button></form>\n");
        const char *q = CGI_get_value("q");
        if (status != CGI_SUCCESS || q == NULL || q[0] == '\0')
            CGI_html_out("<p id=\"status\">Type something to search for.</p>\n");
        else
            show_results(q);
        CGI_html_close();
        CGI_cleanup();
    }
    return 0;
}
