/* SPDX-License-Identifier: MIT */
/*
 * misbehave.cgi - answers in the way its query string names, most of them
 * wrong, for the tests of norvel-run's checks.
 */
#define _POSIX_C_SOURCE 200809L

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

struct reply {
    const char *mode;
    const char *output;
};

/* The ways that are a fixed output. */
static const struct reply replies[] = {
    {"crlf", "Content-Type: text/plain\r\n\r\nhello\n"},
    {"bare-lf", "Content-Type: text/plain\n\nhello\n"},
    {"mixed-line-ends", "Content-Type: text/plain\r\nX-Note: 1\n\r\nhello\n"},
    {"no-blank-line", "Content-Type: text/plain\r\nhello\r\n"},
    {"ends-in-header", "Content-Type: text/plain\r\n"},
    {"no-header", "<html><body>hello</body></html>\n"},
    {"wrong-length", "Content-Type: text/plain\r\nContent-Length: 10\r\n\r\nhello\n"},
    {"no-cgi-field", "X-Powered-By: hand\r\n\r\n"},
    {"bad-status", "Status: OK\r\nContent-Type: text/plain\r\n\r\n"},
    {"status-line", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nhello\n"},
    {"silent", ""},
    {"405-without-allow", "Status: 405 Method Not Allowed\r\nContent-Type: text/plain\r\n\r\n"},
    {"405-with-allow",
     "Status: 405 Method Not Allowed\r\nAllow: GET, POST\r\nContent-Type: text/plain\r\n\r\n"},
};

static const char ok_header[] = "Content-Type: text/plain\r\n\r\n";

static void pause_seconds(double seconds)
{
    struct timespec pause = {(time_t)seconds, (long)((seconds - (long)seconds) * 1e9)};
    while (nanosleep(&pause, &pause) != 0)
        ;
}

/* Writes a header block and starts a process that holds the output open
 * for a minute, after saying its process ID on standard error. */
static void answer_and_leave_a_sleeper(void)
{
    fputs(ok_header, stdout);
    fflush(stdout);
    if (fork() == 0) {
        fprintf(stderr, "pid %ld\n", (long)getpid());
        pause_seconds(60);
        _exit(0);
    }
}

/* A header block, then it sleeps, and so does a process it starts; each
 * says its process ID on standard error first. */
static int run_slowly(void)
{
    answer_and_leave_a_sleeper();
    fprintf(stderr, "pid %ld\n", (long)getpid());
    pause_seconds(60);
    return 0;
}

/* Answers and exits, but leaves a process behind that holds its output. */
static int leave_output_open(void)
{
    answer_and_leave_a_sleeper();
    return 0;
}

/* 8 MiB with its length, without reading the body it was given. */
static int write_a_lot(void)
{
    static char block[1 << 16];
    memset(block, 'x', sizeof block);
    printf("Content-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n", 128 << 16);
    for (int i = 0; i < 128; i++)
        fwrite(block, 1, sizeof block, stdout);
    return 0;
}

/* Answers, closes its output, and goes on for a moment on standard error. */
static int close_output_early(void)
{
    fputs(ok_header, stdout);
    fputs("hello\n", stdout);
    fclose(stdout);
    pause_seconds(0.05);
    fputs("still here\n", stderr);
    return 0;
}

int main(void)
{
    const char *mode = getenv("QUERY_STRING");
    if (mode == NULL)
        mode = "";
    for (size_t i = 0; i < sizeof replies / sizeof replies[0]; i++) {
        if (strcmp(mode, replies[i].mode) == 0) {
            fputs(replies[i].output, stdout);
            return 0;
        }
    }
    /* exit-N: a header block, a line on standard error, exit status N. */
    if (strncmp(mode, "exit-", 5) == 0) {
        fputs(ok_header, stdout);
        fputs("went wrong\n", stderr);
        return atoi(mode + 5);
    }
    if (strcmp(mode, "crash") == 0) {
        fputs(ok_header, stdout);
        fflush(stdout);
        abort();
    }
    if (strcmp(mode, "slow") == 0)
        return run_slowly();
    if (strcmp(mode, "output-held-open") == 0)
        return leave_output_open();
    if (strcmp(mode, "a-lot") == 0)
        return write_a_lot();
    if (strcmp(mode, "closes-output") == 0)
        return close_output_early();
    fprintf(stderr, "misbehave.cgi: no mode '%s'\n", mode);
    return 64;
}
