/* SPDX-License-Identifier: MIT */
/*
 * envdump.cgi - reports what the web server handed to a CGI program, so
 * that the end-to-end tests can record it next to what the library made
 * of the same request.
 *
 * It answers in plain text with a Content-Length: each variable of
 * interest as set (with its value), empty or unset, then the bytes that
 * arrived on standard input before it ended.  Bytes outside printable
 * ASCII, quotes and backslashes are written as escapes.  Standard input
 * is read for at most a few seconds, in case a server never closes it.
 * A HEAD request's answer loses its body on the way, so then each line
 * of the report goes into a header line "X-Report" as well.
 *
 * Built with ENVDUMP_RESPONDER it is a FastCGI responder instead, on the
 * library's CGI_accept(), reading the body through stdio (where a request's
 * body ends of itself).
 */
#define _POSIX_C_SOURCE 200809L /* open_memstream(), sigaction() */

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifdef ENVDUMP_RESPONDER
#include <norvel.h>
#endif

static const char *const variables[] = {
    "REQUEST_METHOD", "QUERY_STRING",  "CONTENT_LENGTH",
    "CONTENT_TYPE",   "REQUEST_URI",   "HTTP_TRANSFER_ENCODING",
};

enum { read_limit_seconds = 3 };

static volatile sig_atomic_t timed_out;

static void on_alarm(int signal_number)
{
    (void)signal_number;
    timed_out = 1;
}

static void print_escaped(FILE *out, const unsigned char *bytes, size_t length)
{
    putc('"', out);
    for (size_t i = 0; i < length; i++) {
        unsigned char c = bytes[i];
        if (c == '"' || c == '\\')
            fprintf(out, "\\%c", c);
        else if (c < 0x20 || c >= 0x7f)
            fprintf(out, "\\x%02x", c);
        else
            putc(c, out);
    }
    putc('"', out);
}

/* Shown only when there is a path after the program's (PATH_INFO set and
 * not empty), so that the answers without one stay as they were. */
static const char *const path_variables[] = {"SCRIPT_NAME", "PATH_INFO"};

static void print_variable(FILE *out, const char *name)
{
    const char *value = getenv(name);
    fprintf(out, "%s", name);
    if (value == NULL) {
        fputs(" unset\n", out);
    } else {
        fputs("=", out);
        print_escaped(out, (const unsigned char *)value, strlen(value));
        putc('\n', out);
    }
}

static void print_variables(FILE *out)
{
    for (size_t i = 0; i < sizeof variables / sizeof variables[0]; i++)
        print_variable(out, variables[i]);
    const char *path_info = getenv("PATH_INFO");
    for (size_t i = 0; path_info != NULL && *path_info != '\0' && i < 2; i++)
        print_variable(out, path_variables[i]);
}

/* Everything standard input delivers until it ends or the time is up.
   The read is interrupted by the alarm: no SA_RESTART. */
static void print_body(FILE *out)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_alarm;
    sigaction(SIGALRM, &action, NULL);
    alarm(read_limit_seconds);

    static unsigned char body[1 << 16];
    size_t length = 0;
    while (length < sizeof body && !timed_out) {
#ifdef ENVDUMP_RESPONDER
        ssize_t n = (ssize_t)fread(body + length, 1, sizeof body - length, stdin);
#else
        ssize_t n = read(STDIN_FILENO, body + length, sizeof body - length);
#endif
        if (n > 0)
            length += (size_t)n;
        else if (n == 0 || errno != EINTR)
            break;
    }
    alarm(0);

    fprintf(out, "stdin %zu bytes ", length);
    print_escaped(out, body, length);
    fputs(timed_out ? ", still open after the time limit\n" : ", then its end\n", out);
}

/* The report's lines (which hold no CR or LF of the request's) as header lines. */
static void print_report_headers(const char *report)
{
    for (const char *line = report; *line != '\0';) {
        const char *end = strchr(line, '\n');
        size_t length = end != NULL ? (size_t)(end - line) : strlen(line);
        printf("X-Report: %.*s\r\n", (int)length, line);
        line += length + (end != NULL);
    }
}

static int answer(void)
{
    char *text = NULL;
    size_t length = 0;
    FILE *out = open_memstream(&text, &length);
    if (out == NULL)
        return 1;
    print_variables(out);
    print_body(out);
    if (fclose(out) != 0)
        return 1;

    printf("Content-Type: text/plain\r\nContent-Length: %zu\r\n", length);
    const char *method = getenv("REQUEST_METHOD");
    if (method != NULL && strcmp(method, "HEAD") == 0)
        print_report_headers(text);
    fputs("\r\n", stdout);
    fwrite(text, 1, length, stdout);
    free(text);
    return fflush(stdout) == 0 ? 0 : 1;
}

int main(void)
{
#ifdef ENVDUMP_RESPONDER
    int status = 0;
    while (CGI_accept() > 0)
        status = answer();
    return status;
#else
    return answer();
#endif
}
