/* SPDX-License-Identifier: MIT */
/*
 * A responder for the FastCGI tests.  Each request loads its parameters
 * with the combined load and answers, as text, what it sees: the table, the
 * raw string, a few variables and what is left on standard input.  The
 * request variable PROBE makes it misbehave in one of the ways that could
 * leak into the next request, or wait for the client to go away; "spool"
 * loads with every body spooled in the directory SPOOL_DIR (a request
 * variable) and shows how many spool files are open and a sum of each
 * file's bytes.  "held" answers with header lines given out of order,
 * "held-redirect" with a cookie and a redirect,
 * "held-unended" leaves some that no writer ends.
 *
 * PROBE_LOG (in the environment the process starts with) names a file
 * that gets one line per writer's result where the client cannot see it,
 * and a last line when the loop ends.  PROBE_MAX_FILES lowers the
 * process's descriptor limit before the first CGI_accept().  With
 * PROBE_WORKER_EXITS, a worker of a pool (a process started without
 * NORVEL_FASTCGI_WORKERS) logs "worker-start" and exits with status 3 at
 * once; with PROBE_SAY_START it logs "worker-ready PID" and serves.
 */
#define _POSIX_C_SOURCE 200809L
#include <norvel.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

extern char **environ;

static FILE *log_file;

static void log_line(const char *text, int value)
{
    if (log_file != NULL) {
        fprintf(log_file, "%s %d\n", text, value);
        fflush(log_file);
    }
}

static void show(const char *name)
{
    const char *value = getenv(name);
    printf("%s=%s\n", name, value != NULL ? value : "(unset)");
}

static void show_rest_of_stdin(void)
{
    char buffer[4096];
    size_t total = 0;
    size_t got;
    printf("stdin=");
    while ((got = fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        fwrite(buffer, 1, got, stdout);
        total += got;
    }
    printf("\nstdin-length=%zu\n", total);
}

static int is(const char *action, const char *name)
{
    return action != NULL && strcmp(action, name) == 0;
}

/* The client gone: every writer must now fail. */
static void answer_after_abort(void)
{
    int first = CGI_plain_setup();
    /* Sent now, so that the client sees the request under way. */
    fflush(stdout);
    while (getchar() != EOF)
        continue;
    log_line("after-abort-setup", CGI_plain_setup());
    log_line("after-abort-close", CGI_html_close());
    log_line("first-setup", first);
}

/* The cookies the library read and the files of the form load. */
static void show_cookies_and_files(void)
{
    printf("cookies=%d\n", CGI_number_of_cookies());
    for (int i = 0; i < CGI_number_of_cookies(); i++) {
        const char *name, *value;
        CGI_get_cookie_pair(i, &name, &value);
        printf("cookie %s=%s\n", name, value);
    }
    printf("files=%d\n", CGI_number_of_files());
    for (int i = 0; i < CGI_number_of_files(); i++) {
        const CGI_file *file = CGI_get_file_at(i);
        printf("file %s %s ", file->name, file->filename);
        fwrite(file->data, 1, file->size, stdout);
        putchar('\n');
    }
}

/* The descriptors open on files in DIRECTORY: the spool files. */
static int spool_files(const char *directory)
{
    DIR *fds = opendir("/proc/self/fd");
    struct dirent *entry;
    size_t length = strlen(directory);
    int count = 0;
    while (fds != NULL && (entry = readdir(fds)) != NULL) {
        char link[300], target[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%s", entry->d_name);
        ssize_t size = readlink(link, target, sizeof target - 1);
        if (size > (ssize_t)length && strncmp(target, directory, length) == 0 &&
            target[length] == '/')
            count++;
    }
    if (fds != NULL)
        closedir(fds);
    return count;
}

static void answer_spooled(void)
{
    const char *directory = getenv("SPOOL_DIR");
    int set = CGI_set_spool(directory, 0);
    int status = CGI_save_form();
    printf("Content-type: text/plain\n\nset=%d status=%d spool-files=%d\n", set, status,
           directory != NULL ? spool_files(directory) : -1);
    for (int i = 0; i < CGI_number_of_files(); i++) {
        const CGI_file *file = CGI_get_file_at(i);
        unsigned long sum = 0;
        for (size_t j = 0; j < file->size; j++)
            sum = sum * 31 + (unsigned char)file->data[j];
        printf("file %s %s %zu %lu\n", file->name, file->filename, file->size, sum);
    }
    fflush(stdout);
}

/* A file named by PROBE_FILE as a download, then a line of the program's
 * own; or a JSON document, left unfinished when asked. */
static void answer_with_file_or_json(const char *action)
{
    if (is(action, "file")) {
        FILE *file = fopen(getenv("PROBE_FILE"), "rb");
        if (file == NULL)
            return;
        CGI_download_setup("application/octet-stream", "a \"b\".bin", -1);
        int sent = CGI_print_file(fileno(file));
        fclose(file);
        printf("|sent=%d", sent);
        return;
    }
    CGI_json_setup();
    CGI_json_begin_object();
    CGI_json_key("a");
    if (is(action, "json-unfinished"))
        return;
    CGI_json_begin_array();
    CGI_json_integer(1);
    CGI_json_number(0.5);
    CGI_json_end_array();
    CGI_json_end_object();
}

/* A page from a template, parsed at the first request that asks and kept
 * for every later one: the value v in text, an attribute and a URL, and a
 * list of COUNT rows, long enough for many STDOUT records. */
static CGI_template *page;

static void answer_with_template(void)
{
    static const char text[] = "<p title=\"{{v}}\">{{v}}</p><a href=\"/f/{{v}}?q={{v}}\">x</a>\n"
                               "{{#rows}}<i>{{.}}</i>{{/rows}}";
    char error[256];
    if (page == NULL && (page = CGI_template_parse(text, strlen(text), error, sizeof error)) == NULL) {
        printf("Content-type: text/plain\n\n%s", error);
        return;
    }
    CGI_save_request();
    const char *v = CGI_get_value("v");
    const char *count = CGI_get_value("rows");
    CGI_view *view = CGI_view_new();
    CGI_view_text(view, "v", v != NULL ? v : "");
    CGI_view_begin_list(view, "rows");
    for (long i = 0; count != NULL && i < atol(count); i++)
        CGI_view_integer(view, NULL, i);
    CGI_view_end_list(view);
    CGI_content_setup("text/html");
    printf("|rendered=%d", CGI_render(page, view));
    CGI_view_free(view);
}

static void answer(void)
{
    const char *action = getenv("PROBE");
    if (is(action, "template")) {
        answer_with_template();
        return;
    }
    if (is(action, "file") || is(action, "json") || is(action, "json-unfinished")) {
        answer_with_file_or_json(action);
        return;
    }
    if (is(action, "held")) {
        /* Header lines in any order; under FastCGI the Status line goes
         * out last. */
        CGI_set_cookie("a", "1", NULL);
        CGI_status(201, NULL);
        CGI_end_headers();
        return;
    }
    if (is(action, "held-redirect")) {
        CGI_set_cookie("a", "1", NULL);
        CGI_redirect(303, "/done");
        return;
    }
    if (is(action, "held-unended")) {
        /* Lines that no writer ends: the next request must not see them. */
        CGI_status(500, NULL);
        CGI_header("X-Left", "1");
        printf("Content-type: text/plain\n\nunended");
        return;
    }
    if (is(action, "crash"))
        abort();
    if (is(action, "environ")) {
        printf("Content-type: text/plain\n\n");
        for (char **entry = environ; *entry != NULL; entry++)
            printf("%s\n", *entry);
        return;
    }
    if (is(action, "pid")) {
        printf("Content-type: text/plain\n\npid=%ld\n", (long)getpid());
        return;
    }
    if (is(action, "exit")) {
        printf("Content-type: text/plain\n\nleaving");
        exit(0);
    }
    if (is(action, "spool")) {
        answer_spooled();
        return;
    }
    if (is(action, "wait-abort")) {
        answer_after_abort();
        return;
    }
    if (is(action, "preset"))
        CGI_set_query("preset=1");
    if (is(action, "setenv"))
        setenv("LEAK", "yes", 1);
    if (is(action, "sleep")) {
        log_line("sleeping", 1); /* the request is in hand */
        sleep(1);
    }
    if (is(action, "partial")) {
        /* Reads two bytes of the body and leaves the rest. */
        int a = getchar();
        int b = getchar();
        printf("Content-type: text/plain\n\nread=%c%c\n", a, b);
        return;
    }

    /* "request" loads with CGI_save_request and shows the body it kept. */
    if (is(action, "request")) {
        int loaded = CGI_save_request();
        size_t length = 0;
        const char *body = CGI_get_body(&length);
        printf("Content-type: text/plain\n\nstatus=%d\nquery-records=%d of %d\nbody=", loaded,
               CGI_number_of_query_parameters(), CGI_number_of_parameters());
        if (body != NULL)
            fwrite(body, 1, length, stdout);
        else
            printf("(none)");
        printf("\nbody-length=%zu\n", length);
        show_rest_of_stdin();
        fflush(stdout);
        return;
    }

    /* "store" loads with CGI_save_form and shows what else the store
     * keeps: the cookies and the files. */
    int status = is(action, "store") ? CGI_save_form() : CGI_save_params_in_query_and_body();
    printf("Content-type: text/plain\n\nstatus=%d\n", status);
    if (is(action, "store"))
        show_cookies_and_files();
    for (int i = 0; i < CGI_number_of_parameters(); i++) {
        char *name, *value;
        CGI_get_name_value_pair(i, &name, &value);
        printf("param %s=%s\n", name != NULL ? name : "(null)", value != NULL ? value : "(null)");
    }
    printf("query=%s\n", CGI_get_query() != NULL ? CGI_get_query() : "(null)");
    show("QUERY_STRING");
    show("HTTP_COOKIE");
    show("LEAK");
    show("PATH");
    show_rest_of_stdin();
    if (is(action, "stderr"))
        fputs("to standard error\n", stderr);
    if (is(action, "big"))
        for (int i = 0; i < 200000; i++)
            putchar('a' + i % 26);
    if (is(action, "unflushed"))
        printf("unflushed tail");
    else
        fflush(stdout);
}

int main(void)
{
    const char *log_name = getenv("PROBE_LOG");
    if (log_name != NULL)
        log_file = fopen(log_name, "a");
    if (getenv("PROBE_SAY_START") != NULL && getenv("NORVEL_FASTCGI_WORKERS") == NULL)
        log_line("worker-ready", (int)getpid());
    if (getenv("PROBE_WORKER_EXITS") != NULL && getenv("NORVEL_FASTCGI_WORKERS") == NULL) {
        log_line("worker-start", 0);
        return 3;
    }
    const char *max_files = getenv("PROBE_MAX_FILES");
    if (max_files != NULL) {
        struct rlimit limit = {(rlim_t)atol(max_files), (rlim_t)atol(max_files)};
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    while (CGI_accept() > 0)
        answer();
    CGI_template_free(page);
    log_line("loop-ended", 0);
    printf("after the loop\n");
    return 0;
}
