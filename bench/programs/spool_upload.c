/* SPDX-License-Identifier: MIT */
/*
 * A CGI program that takes an upload the way a file store does: spools the
 * body in DIRECTORY (every body, threshold 0), loads it with
 * CGI_save_form(), notes its peak resident memory before it reads any data
 * itself, then saves the first file with CGI_file_write() into a new file
 * at TARGET.  Prints "<load seconds> <peak KiB after the load> <write
 * seconds>", wall-clock times.
 *
 *   bench_spool_upload DIRECTORY TARGET
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "norvel.h"

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* VmHWM from /proc/self/status, in KiB: it counts the mapped file pages
 * the process has touched too. */
static long peak_kib(void)
{
    FILE *status = fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    while (status != NULL && fgets(line, sizeof line, status) != NULL) {
        if (strncmp(line, "VmHWM:", 6) == 0)
            kib = strtol(line + 6, NULL, 10);
    }
    if (status != NULL)
        fclose(status);
    return kib;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bench_spool_upload DIRECTORY TARGET\n");
        return 2;
    }
    CGI_set_body_limit(SIZE_MAX);
    if (CGI_set_spool(argv[1], 0) != CGI_SUCCESS) {
        fprintf(stderr, "spool_upload: cannot spool in %s\n", argv[1]);
        return 1;
    }
    double start = now();
    int status = CGI_save_form();
    double loaded = now();
    long peak = peak_kib();
    if (status != CGI_SUCCESS || CGI_number_of_files() < 1) {
        fprintf(stderr, "spool_upload: CGI_save_form() returned %d\n", status);
        return 1;
    }
    int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0600);
    double write_start = now();
    if (fd < 0 || CGI_file_write(CGI_get_file_at(0), fd) != 0 || close(fd) != 0) {
        perror("spool_upload: CGI_file_write");
        return 1;
    }
    double written = now();
    printf("%.6f %ld %.6f\n", loaded - start, peak, written - write_start);
    CGI_cleanup();
    return 0;
}
