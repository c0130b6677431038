/* SPDX-License-Identifier: MIT */
/*
 * A program that streams: it writes a first line and flushes, then waits
 * until the file named by the query's "go" value exists (the test creates
 * it once its client has seen the first line), and writes a second line.
 * Without "go" it sleeps 200 ms between the two.  A responder under
 * FastCGI, a CGI program otherwise.
 */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "norvel.h"

static void pause_ms(long ms)
{
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

/* Waits for PATH, for a minute at most: a client that never sees the first
 * line gets the second one late, and the test tells. */
static void wait_for(const char *path)
{
    for (int tries = 0; tries < 6000 && access(path, F_OK) != 0; tries++)
        pause_ms(10);
}

int main(void)
{
    while (CGI_accept() > 0) {
        CGI_save_env();
        const char *go = CGI_get_value("go");
        CGI_plain_setup_RFC();
        printf("first line\n");
        fflush(stdout);
        if (go != NULL)
            wait_for(go);
        else
            pause_ms(200);
        printf("second line\n");
        CGI_cleanup();
    }
    return 0;
}
