/* SPDX-License-Identifier: MIT */
/*
 * params.cgi - answers with the request's parameters as plain text, with
 * a Content-length header.
 *
 * The body is built in memory first, so that its length is known before
 * the header block goes out.  Each name and value is printed in double
 * quotes, with quotes, backslashes and control bytes written as escapes,
 * so that every parameter stands unambiguously on one line:
 *
 *     status 0
 *     3 parameters
 *     "lang" = "en"
 *     "user" = "ann!"
 *     "x" (no value)
 *
 * It loads with CGI_save_params_in_query_and_body(); build it with
 * -DPARAMS_LOAD=CGI_save_env to see what the other load makes of the same
 * requests.
 *
 * Try it without a server (from the build's examples directory; scripts/demo
 * serves it through lighttpd):
 *   norvel-run ./params.cgi 'POST /params.cgi?lang=en' -d 'user=ann%21&x'
 */
#define _POSIX_C_SOURCE 200809L /* open_memstream() */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <norvel.h>

#ifndef PARAMS_LOAD
#define PARAMS_LOAD CGI_save_params_in_query_and_body
#endif

static void print_quoted(FILE *out, const char *text)
{
    putc('"', out);
    for (const unsigned char *p = (const unsigned char *)text; *p != '\0'; p++) {
        if (*p == '"' || *p == '\\')
            fprintf(out, "\\%c", *p);
        else if (*p < 0x20 || *p == 0x7f)
            fprintf(out, "\\x%02x", *p);
        else
            putc(*p, out);
    }
    putc('"', out);
}

static void print_parameters(FILE *out, int status)
{
    int count = CGI_number_of_parameters();
    fprintf(out, "status %d\n%d parameter%s\n", status, count, count == 1 ? "" : "s");
    for (int i = 0; i < count; i++) {
        char *name;
        char *value;
        CGI_get_name_value_pair(i, &name, &value);
        print_quoted(out, name != NULL ? name : "");
        if (value != NULL) {
            fputs(" = ", out);
            print_quoted(out, value);
        } else {
            fputs(" (no value)", out);
        }
        putc('\n', out);
    }
}

/* One request; 1 when the page could not be built. */
static int answer(void)
{
    int status = PARAMS_LOAD();

    char *body = NULL;
    size_t length = 0;
    FILE *out = open_memstream(&body, &length);
    if (out == NULL)
        return 1;
    print_parameters(out, status);
    if (fclose(out) != 0 || length > INT32_MAX)
        return 1;

    CGI_content_length_setup_RFC((int32_t)length);
    fwrite(body, 1, length, stdout);
    free(body);
    CGI_cleanup();
    return 0;
}

int main(void)
{
    /* Once under CGI; request after request as a FastCGI responder. */
    int status = 0;
    while (CGI_accept() > 0)
        status = answer();
    return status;
}
