/* SPDX-License-Identifier: MIT */
/*
 * form.cgi - a form that posts back to itself and shows what it received.
 *
 * The page offers the same fields twice, once in a form sent by GET and
 * once in a form sent by POST.  After a submission it lists each field's
 * value, escaped, and the whole parameter table.  Every byte that comes
 * from the request reaches the page through CGI_print_html_escaped() or
 * the escaping dump, never as markup.
 *
 * Try it without a server (from the build's examples directory; scripts/demo
 * serves it through lighttpd):
 *   norvel-run ./form.cgi -d 'name=Ann+Lee&colour=blue&comment=%3Cb%3Ehi%3C%2Fb%3E'
 */
#include <stddef.h>

#include <norvel.h>

/* The fields of both forms, in the order the page lists them. */
static const char *const fields[] = {"name", "comment", "colour"};
enum { field_count = sizeof fields / sizeof fields[0] };

static void show_form(const char *method)
{
    CGI_html_out("<form id=\"%s-form\" method=\"%s\" action=\"form.cgi\">\n"
                 "<p><label>Name <input name=\"name\" id=\"%s-name\"></label></p>\n"
                 "<p><label>Comment <textarea name=\"comment\" id=\"%s-comment\" "
                 "rows=\"4\" cols=\"40\"></textarea></label></p>\n"
                 "<p><label>Colour <input name=\"colour\" id=\"%s-colour\"></label></p>\n"
                 "<p><button type=\"submit\" id=\"%s-submit\">Send by %s</button></p>\n"
                 "</form>\n",
                 method, method, method, method, method, method, method);
}

/* One <dt>/<dd> pair per field; a field that did not arrive says so. */
static void show_received(void)
{
    CGI_html_out("<h2>Received</h2>\n<dl>\n");
    for (int i = 0; i < field_count; i++) {
        const char *value = CGI_get_value(fields[i]);
        CGI_html_out("<dt>%s</dt><dd id=\"got-%s\">", fields[i], fields[i]);
        if (value != NULL)
            CGI_print_html_escaped(value);
        else
            CGI_html_out("<em>(not sent)</em>");
        CGI_html_out("</dd>\n");
    }
    CGI_html_out("</dl>\n<h2>All parameters</h2>\n");
    CGI_print_namval();
}

int main(void)
{
    /* Once under CGI; request after request as a FastCGI responder. */
    while (CGI_accept() > 0) {
        /* The query string and the form-encoded body of a POST both count. */
        int status = CGI_save_params_in_query_and_body();

        CGI_html_setup_RFC("Form");
        /* Without a declared character set a browser reads the page, and
         * sends its forms, in a legacy encoding: declare UTF-8. */
        CGI_html_out("<meta charset=\"utf-8\">\n");
        CGI_html_out("<h1>Form</h1>\n");
        if (status != CGI_SUCCESS && status != CGI_ERR_NO_LENGTH)
            CGI_html_out("<p id=\"status\">The request could not be read (status %d).</p>\n",
                         status);
        else if (CGI_number_of_parameters() > 0)
            show_received();
        show_form("get");
        show_form("post");
        CGI_html_close();
        CGI_cleanup();
    }
    return 0;
}
