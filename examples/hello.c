/* SPDX-License-Identifier: MIT */
/*
 * hello.cgi - greets the user named in the form and shows what it received.
 *
 * Everything that comes from the request reaches the page through
 * CGI_print_html_escaped() or the escaping dumps, never as markup.
 *
 * Try it without a server (from the build's examples directory; scripts/demo
 * serves it through lighttpd):
 *   norvel-run ./hello.cgi 'POST /hello.cgi?lang=en' -d 'user=ann%21&x'
 */
#include <stddef.h>

#include <norvel.h>

int main(void)
{
    /* Once under CGI; request after request as a FastCGI responder. */
    while (CGI_accept() > 0) {
        int status = CGI_save_params_in_query_and_body();

        CGI_html_setup_RFC("Hello");
        CGI_html_out("<meta charset=\"utf-8\">\n");
        if (status != CGI_SUCCESS) {
            CGI_html_out("<p>The request could not be read (status %d).</p>\n", status);
        } else {
            const char *user = CGI_get_value("user");
            CGI_html_out("<p>Hello, ");
            CGI_print_html_escaped(user != NULL ? user : "stranger");
            CGI_html_out("!</p>\n");
            CGI_print_namval();
        }
        CGI_html_close();
        CGI_cleanup();
    }
    return 0;
}
