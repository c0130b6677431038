/* SPDX-License-Identifier: MIT */
/*
 * guestbook.cgi - a guestbook: visitors leave their name and a message.
 *
 * GET shows the entries and a form; the name field is filled in with the
 * name this browser used last, kept in a cookie.  POST stores one entry
 * and answers with a redirect (303 See Other) back to the page, so that
 * reloading the page does not post again; a post it cannot take is
 * answered with a short page and the status that says why.  ?format=json answers the
 * entries as JSON instead.
 *
 * The entries are kept in the file "entries" of the directory that the
 * environment variable GUESTBOOK_DIR names (set it in the server's
 * configuration).  Each entry is one line, its name and its message
 * percent-encoded and separated by a tab, and it is appended with a single
 * write under an exclusive lock, so that concurrent posts lose nothing.
 *
 * The pages are rendered from the template guestbook.html, which the build
 * and the installation put beside the program: each value is escaped for
 * the place the template gives it.  It is parsed once, before the first
 * request.
 *
 * Try it without a server (from the build's examples directory; scripts/demo
 * serves it through lighttpd):
 *   norvel-run ./guestbook.cgi -e GUESTBOOK_DIR=. -d 'name=Ann&message=Hello'
 *   norvel-run ./guestbook.cgi -e GUESTBOOK_DIR=. '/guestbook.cgi?format=json'
 */
#define _GNU_SOURCE /* flock(), memrchr() */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <norvel.h>

enum { longest_name = 100, longest_message = 4000 };

static const char cookie_attributes[] = "Path=/; Max-Age=31536000; HttpOnly; SameSite=Lax";

/* The path of the entries file, or NULL when GUESTBOOK_DIR is not set. */
static char *entries_path(void)
{
    const char *directory = getenv("GUESTBOOK_DIR");
    if (directory == NULL || *directory == '\0')
        return NULL;
    size_t size = strlen(directory) + sizeof "/entries";
    char *path = malloc(size);
    if (path != NULL)
        snprintf(path, size, "%s/entries", directory);
    return path;
}

/* The page, parsed once before the first request, from guestbook.html in
 * the directory of this program's file (or, where that cannot be told, the
 * working directory); NULL when it could not be loaded. */
static CGI_template *page_template;

static CGI_template *load_page_template(void)
{
    char path[4096], error[512];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - sizeof "/guestbook.html");
    char *slash = length > 0 ? memrchr(path, '/', (size_t)length) : NULL;
    if (slash == NULL)
        strcpy(path, "./guestbook.html");
    else
        strcpy(slash, "/guestbook.html");
    CGI_template *parsed = CGI_template_load(path, error, sizeof error);
    if (parsed == NULL)
        fprintf(stderr, "guestbook.cgi: %s: %s\n", path, error);
    return parsed;
}

/* The page from VIEW with STATUS (0 for 200 OK), or a plain 500 when
 * there is none to render. */
static void render_page(int status, const CGI_view *view)
{
    if (page_template == NULL || view == NULL) {
        CGI_status(500, NULL);
        CGI_content_setup("text/plain; charset=utf-8");
        CGI_html_out("The page could not be made.\n");
        return;
    }
    if (status != 0)
        CGI_status(status, NULL);
    CGI_content_setup("text/html; charset=utf-8");
    CGI_render(page_template, view);
}

/* A page that says what went wrong, with its status. */
static void fail(int status, const char *message)
{
    CGI_view *view = CGI_view_new();
    CGI_view_text(view, "error", message);
    render_page(status, view);
    CGI_view_free(view);
}

/* Writes all LENGTH bytes of LINE to FD; 0, or -1 with errno set. */
static int write_all(int fd, const char *line, size_t length)
{
    while (length > 0) {
        ssize_t written = write(fd, line, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return -1;
        line += written;
        length -= (size_t)written;
    }
    return 0;
}

/* Appends one entry; 0, or -1 when it could not be stored. */
static int store_entry(const char *path, const char *name, const char *message)
{
    char *encoded_name = CGI_encode(name);
    char *encoded_message = CGI_encode(message);
    int result = -1;
    if (encoded_name != NULL && encoded_message != NULL) {
        size_t size = strlen(encoded_name) + strlen(encoded_message) + 3;
        char *line = malloc(size);
        int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (line != NULL && fd >= 0 && flock(fd, LOCK_EX) == 0) {
            int length = snprintf(line, size, "%s\t%s\n", encoded_name, encoded_message);
            result = write_all(fd, line, (size_t)length);
        }
        if (fd >= 0)
            close(fd); /* which also releases the lock */
        free(line);
    }
    free(encoded_name);
    free(encoded_message);
    return result;
}

/* The name and the message of one stored LINE, decoded in place. */
static int split_entry(char *line, char **name, char **message)
{
    char *tab = strchr(line, '\t');
    if (tab == NULL)
        return 0;
    *tab = '\0';
    tab[1 + strcspn(tab + 1, "\n")] = '\0';
    CGI_decode(line);
    CGI_decode(tab + 1);
    *name = line;
    *message = tab + 1;
    return 1;
}

/* Calls SHOW for each stored entry, oldest first, with its position and
 * CONTEXT. */
static void for_each_entry(const char *path,
                           void (*show)(void *, int, const char *, const char *),
                           void *context)
{
    FILE *file = path != NULL ? fopen(path, "re") : NULL;
    if (file == NULL)
        return;
    flock(fileno(file), LOCK_SH);
    char *line = NULL;
    size_t size = 0;
    int count = 0;
    char *name;
    char *message;
    while (getline(&line, &size, file) >= 0) {
        if (split_entry(line, &name, &message))
            show(context, count++, name, message);
    }
    free(line);
    fclose(file);
}

/* One entry as an item of the open list of the view CONTEXT. */
static void add_entry(void *context, int index, const char *name, const char *message)
{
    CGI_view *view = context;
    CGI_view_begin_item(view);
    CGI_view_integer(view, "index", index);
    CGI_view_text(view, "name", name);
    CGI_view_text(view, "message", message);
    CGI_view_end_item(view);
}

static void show_entry_json(void *context, int index, const char *name, const char *message)
{
    (void)context;
    fputs(index > 0 ? ",\n{\"name\": " : "\n{\"name\": ", stdout);
    CGI_print_json_string(name);
    fputs(", \"message\": ", stdout);
    CGI_print_json_string(message);
    fputs("}", stdout);
}

/* The name this browser used last, decoded; NULL when there is none. */
static char *remembered_name(void)
{
    const char *cookie = CGI_get_cookie("name");
    if (cookie == NULL)
        return NULL;
    char *name = strdup(cookie);
    if (name != NULL)
        CGI_decode(name);
    return name;
}

static void show_page(const char *path)
{
    CGI_view *view = CGI_view_new();
    CGI_view_begin_list(view, "entries");
    for_each_entry(path, add_entry, view);
    CGI_view_end_list(view);
    CGI_view_integer(view, "longest_name", longest_name);
    char *name = remembered_name();
    if (name != NULL)
        CGI_view_text(view, "remembered_name", name);
    free(name);
    render_page(0, view);
    CGI_view_free(view);
}

static void show_json(const char *path)
{
    CGI_json_setup();
    fputs("{\"entries\": [", stdout);
    for_each_entry(path, show_entry_json, NULL);
    fputs("]}\n", stdout);
}

/*
 * The name as a cookie value: percent-encoded, and the comma too, which
 * CGI_encode() keeps but a cookie cannot hold.
 */
static int remember_name(const char *name)
{
    char *encoded = CGI_encode(name);
    if (encoded == NULL)
        return -1;
    size_t commas = 0;
    for (const char *c = encoded; *c != '\0'; c++)
        commas += *c == ',';
    char *value = malloc(strlen(encoded) + 2 * commas + 1);
    if (value == NULL) {
        free(encoded);
        return -1;
    }
    char *out = value;
    for (const char *c = encoded; *c != '\0'; c++) {
        if (*c == ',') {
            memcpy(out, "%2c", 3);
            out += 3;
        } else {
            *out++ = *c;
        }
    }
    *out = '\0';
    int result = CGI_set_cookie("name", value, cookie_attributes);
    free(value);
    free(encoded);
    return result;
}

static void sign(const char *path)
{
    const char *name = CGI_get_value("name");
    const char *message = CGI_get_value("message");
    if (name == NULL || *name == '\0' || message == NULL || *message == '\0') {
        fail(400, "Please give your name and a message.");
        return;
    }
    if (strlen(name) > longest_name || strlen(message) > longest_message) {
        fail(413, "That name or message is too long.");
        return;
    }
    if (store_entry(path, name, message) != 0) {
        fail(500, "The entry could not be stored.");
        return;
    }
    /* Back to the page, by GET.  The script's own path is a relative
     * reference that browsers resolve against the request's URL. */
    const char *script = getenv("SCRIPT_NAME");
    const char *page = script != NULL && *script != '\0' ? script : "guestbook.cgi";
    /* CGI_redirect() alone would do, but the cookie must go with it, and
     * busybox httpd takes the status from a Status line only when it is
     * the first line of the response: so the status first, then the
     * cookie and the location, and an empty body. */
    CGI_status(303, NULL);
    remember_name(name);
    CGI_header("Location", page);
    CGI_content_setup("text/plain");
}

/* One request: a post, the page or the entries as JSON. */
static void answer(void)
{
    char *path = entries_path();
    const char *method = getenv("REQUEST_METHOD");
    int status = CGI_save_params_in_query_and_body();
    const char *format = CGI_get_value("format");

    if (path == NULL)
        fail(500, "GUESTBOOK_DIR is not set.");
    else if (method != NULL && strcmp(method, "POST") == 0 && status != CGI_SUCCESS)
        fail(400, "The form could not be read.");
    else if (method != NULL && strcmp(method, "POST") == 0)
        sign(path);
    else if (format != NULL && strcmp(format, "json") == 0)
        show_json(path);
    else
        show_page(path);
    free(path);
    CGI_cleanup();
}

int main(void)
{
    page_template = load_page_template();
    /* Once under CGI; request after request as a FastCGI responder. */
    while (CGI_accept() > 0)
        answer();
    CGI_template_free(page_template);
    return 0;
}
