/* SPDX-License-Identifier: MIT */
/*
 * A page for the pool's tests, built twice, as version "a" and version "b"
 * (PAGE_VERSION), so that a test can tell which build answered.  It says
 * its version, its process and what the server made of the path:
 *
 *   a pid=1234 script=/app path=/extra
 *
 * The query asks for more:
 *   cookie  a Set-Cookie line of 12,000 bytes, beyond a server's default
 *           buffer for the header block;
 *   hold    writes the worker's process id to $POOL_PAGE_MARKS/hold and
 *           waits 3 s before answering (once: a retried request answers
 *           at once), for a test that kills the worker holding it;
 *   slow    writes $POOL_PAGE_MARKS/slow and waits 0.5 s, for a test that
 *           stops the pool with the request in hand;
 *   env     adds the variables a worker must not inherit, on a line of
 *           their own.
 *
 * A path after /app asks for an answer that a front end must pass as it is
 * written:
 *   /method    the method, CONTENT_LENGTH and the length of the body read;
 *   /upload    a multipart form spooled to $POOL_PAGE_MARKS/spool (above
 *              64 KiB), its "file" written to $POOL_PAGE_MARKS/upload.bin;
 *              says the file's size and label;
 *   /download  an attachment named "report é.txt", 5 bytes;
 *   /cookie    counts the visits in the cookie "visits";
 *   /redirect  303 to /app/done;
 *   /created   201 with Location /app/item/7 and a JSON body;
 *   /headers   the request headers Origin, Sec-Fetch-Site, If-None-Match
 *              and the length of X-Big, and a header X-Big of as many bytes
 *              as the query asks (up to 1 MiB);
 *   /order     Status and Location written by hand in the order the query
 *              names: "status-first-CODE" or "location-first-CODE".
 */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <norvel.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#ifndef PAGE_VERSION
#define PAGE_VERSION "a"
#endif

/* Writes the process id to the mark NAME; false when it was there. */
static int mark(const char *name)
{
    const char *marks = getenv("POOL_PAGE_MARKS");
    char path[4096];
    if (marks == NULL || snprintf(path, sizeof path, "%s/%s", marks, name) >= (int)sizeof path)
        return 0;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return 0;
    dprintf(fd, "%ld\n", (long)getpid());
    close(fd);
    return 1;
}

static void pause_ms(long ms)
{
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

static const char *variable(const char *name)
{
    const char *value = getenv(name);
    return value != NULL ? value : "";
}

/* What the server passed: the body is read as it comes, whatever the method. */
static void answer_method(void)
{
    char block[4096];
    size_t length = 0;
    size_t got;
    while ((got = fread(block, 1, sizeof block, stdin)) > 0)
        length += got;
    CGI_plain_setup();
    const char *content_length = getenv("CONTENT_LENGTH");
    printf("method=%s content_length=%s body=%zu\n", variable("REQUEST_METHOD"),
           content_length != NULL ? content_length : "(unset)", length);
}

static void answer_upload(void)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/spool", variable("POOL_PAGE_MARKS"));
    CGI_set_spool(path, 64 * 1024);
    int loaded = CGI_save_form();
    const CGI_file *file = loaded == 0 ? CGI_get_file("file") : NULL;
    CGI_plain_setup();
    if (file == NULL) {
        printf("upload: load=%d, no file\n", loaded);
        return;
    }
    snprintf(path, sizeof path, "%s/upload.bin", variable("POOL_PAGE_MARKS"));
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int written = fd >= 0 ? CGI_file_write(file, fd) : -1;
    if (fd >= 0)
        close(fd);
    printf("upload: size=%zu label=%s written=%d\n", file->size, CGI_file_label(file), written);
}

static void answer_cookie(void)
{
    long visits = 0;
    const char *had = CGI_get_cookie("visits");
    if (had != NULL)
        visits = strtol(had, NULL, 10);
    char text[32];
    snprintf(text, sizeof text, "%ld", visits + 1);
    CGI_set_cookie("visits", text, "Path=/app");
    CGI_plain_setup();
    printf("visits=%ld\n", visits + 1);
}

static void answer_created(void)
{
    CGI_status(201, NULL);
    CGI_header("Location", "/app/item/7");
    CGI_json_setup();
    printf("{\"id\":7}\n");
}

static void answer_headers(void)
{
    long size = strtol(variable("QUERY_STRING"), NULL, 10);
    if (size > 0 && size <= 1024 * 1024) {
        char *value = malloc((size_t)size + 1);
        if (value != NULL) {
            memset(value, 'h', (size_t)size);
            value[size] = '\0';
            CGI_header("X-Big", value);
            free(value);
        }
    }
    CGI_plain_setup();
    printf("origin=%s fetch_site=%s if_none_match=%s x_big=%zu\n", variable("HTTP_ORIGIN"),
           variable("HTTP_SEC_FETCH_SITE"), variable("HTTP_IF_NONE_MATCH"),
           strlen(variable("HTTP_X_BIG")));
}

/* Written by hand, not by the library's writers: what a server makes of
 * each order. */
static void answer_order(const char *order)
{
    int code = 0;
    char status[64];
    if (sscanf(order, "status-first-%d", &code) == 1 || sscanf(order, "location-first-%d", &code) == 1)
        snprintf(status, sizeof status, "Status: %d %s\r\n", code,
                 code == 201 ? "Created" : code == 303 ? "See Other" : "Other");
    else
        snprintf(status, sizeof status, "Status: 400 Bad Request\r\n");
    if (strncmp(order, "status-first", 12) == 0)
        printf("%sLocation: /app/item/7\r\n", status);
    else
        printf("Location: /app/item/7\r\n%s", status);
    printf("Content-Type: text/plain\r\n\r\n%s\n", order);
}

/* True when the path asked for one of the answers above. */
static int answer_path(const char *path)
{
    if (strcmp(path, "/method") == 0)
        answer_method();
    else if (strcmp(path, "/upload") == 0)
        answer_upload();
    else if (strcmp(path, "/download") == 0) {
        CGI_download_setup("text/plain", "report \xc3\xa9.txt", 5);
        fputs("12345", stdout);
    } else if (strcmp(path, "/cookie") == 0)
        answer_cookie();
    else if (strcmp(path, "/redirect") == 0)
        CGI_redirect(303, "/app/done");
    else if (strcmp(path, "/created") == 0)
        answer_created();
    else if (strcmp(path, "/headers") == 0)
        answer_headers();
    else if (strcmp(path, "/order") == 0)
        answer_order(variable("QUERY_STRING"));
    else
        return 0;
    return 1;
}

int main(void)
{
    static char big[12001];
    memset(big, 'c', sizeof big - 1);
    while (CGI_accept() > 0) {
        const char *query = variable("QUERY_STRING");
        if (answer_path(variable("PATH_INFO")))
            continue;
        if (strcmp(query, "cookie") == 0)
            CGI_set_cookie("big", big, NULL);
        if (strcmp(query, "hold") == 0 && mark("hold"))
            pause_ms(3000);
        if (strcmp(query, "slow") == 0 && mark("slow"))
            pause_ms(500);
        CGI_plain_setup();
        printf("%s pid=%ld script=%s path=%s\n", PAGE_VERSION, (long)getpid(),
               variable("SCRIPT_NAME"), variable("PATH_INFO"));
        if (strcmp(query, "env") == 0)
            printf("LISTEN_PID=%s LISTEN_FDS=%s LISTEN_FDNAMES=%s NORVEL_FASTCGI_WORKERS=%s\n",
                   variable("LISTEN_PID"), variable("LISTEN_FDS"), variable("LISTEN_FDNAMES"),
                   variable("NORVEL_FASTCGI_WORKERS"));
    }
    return 0;
}
