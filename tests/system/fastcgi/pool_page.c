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

int main(void)
{
    static char big[12001];
    memset(big, 'c', sizeof big - 1);
    while (CGI_accept() > 0) {
        const char *query = variable("QUERY_STRING");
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
