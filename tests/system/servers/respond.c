/* SPDX-License-Identifier: MIT */
/*
 * respond.cgi - answers with the response that its query names, each made
 * with the library's header writers, so that the server tests can record
 * what each server does with Status, Location, Set-Cookie and other
 * header lines.
 *
 *   redirect-absolute  302 to an absolute URL
 *   redirect-path      303 to a path on the same server
 *   redirect-permanent 308 to an absolute URL
 *   cookie-then-redirect  a cookie, then a whole 303 redirect, so that
 *                      the Status line is not the first line
 *   local-redirect     a Location path without a Status: the server's own
 *                      redirect to envdump.cgi beside this program
 *   status             418 with a reason of its own, and a plain body
 *   status-default     404 with the standard phrase, and a UTF-8 page
 *   cookies            three cookies, two other headers and a JSON body
 *   refused            a header value that would split the response: it
 *                      is refused and the body says so
 *
 * It serves in a CGI_accept() loop, so that the one binary answers as a
 * CGI program and as a FastCGI responder.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <norvel.h>

/* The path of envdump.cgi, in the directory of this program's own. */
static void local_redirect(void)
{
    const char *script = getenv("SCRIPT_NAME");
    char location[512];
    const char *slash = script != NULL ? strrchr(script, '/') : NULL;
    int directory = slash != NULL ? (int)(slash - script + 1) : 1;
    snprintf(location, sizeof location, "%.*senvdump.cgi?from=local", directory,
             slash != NULL ? script : "/");
    CGI_header("Location", location);
    CGI_end_headers();
}

static void answer(void)
{
    const char *query = getenv("QUERY_STRING");
    const char *which = query != NULL ? query : "";

    if (strcmp(which, "redirect-absolute") == 0) {
        CGI_redirect(302, "http://example.org/elsewhere?a=1&b=%20");
    } else if (strcmp(which, "redirect-path") == 0) {
        CGI_redirect(303, "/elsewhere?from=303");
    } else if (strcmp(which, "redirect-permanent") == 0) {
        CGI_redirect(308, "https://example.org/moved");
    } else if (strcmp(which, "cookie-then-redirect") == 0) {
        CGI_set_cookie("seen", "1", "Path=/");
        CGI_redirect(303, "/elsewhere?from=cookie");
    } else if (strcmp(which, "local-redirect") == 0) {
        local_redirect();
    } else if (strcmp(which, "status") == 0) {
        CGI_status(418, "I'm a teapot");
        CGI_content_setup("text/plain; charset=utf-8");
        fputs("short and stout\n", stdout);
    } else if (strcmp(which, "status-default") == 0) {
        CGI_status(404, NULL);
        CGI_html5_setup("Not \"here\" <404>");
        fputs("<p>gone</p>\n", stdout);
        CGI_html_close();
    } else if (strcmp(which, "cookies") == 0) {
        CGI_set_cookie("a", "1", NULL);
        CGI_set_cookie("b", "x%2cy", "Path=/; HttpOnly; SameSite=Lax");
        CGI_set_cookie("gone", "", "Max-Age=0");
        CGI_header("Cache-Control", "no-store");
        CGI_header("X-Tab", "a\tb");
        CGI_json_setup();
        fputs("{\"text\": ", stdout);
        CGI_print_json_string("</script>\xe2\x80\xa8\xff");
        fputs("}\n", stdout);
    } else if (strcmp(which, "refused") == 0) {
        int refused = CGI_header("X-Evil", "a\r\nSet-Cookie: evil=1");
        CGI_plain_setup_RFC();
        printf("refused %d\n", refused);
    } else {
        CGI_status(400, NULL);
        CGI_plain_setup_RFC();
        fputs("unknown case\n", stdout);
    }
    fflush(stdout);
}

int main(void)
{
    while (CGI_accept() > 0)
        answer();
    return 0;
}
