/* SPDX-License-Identifier: MIT */
/*
 * The baselines of the spooled upload.  "write": reads SOURCE whole into
 * memory, then writes it with write() into a new file at TARGET and prints
 * the wall-clock seconds of the write alone.  "cat": copies standard input
 * into a new file at TARGET through a 128 KiB buffer, as cat does, and
 * prints the seconds of the whole copy.
 *
 *   bench_write_file write SOURCE TARGET
 *   bench_write_file cat TARGET
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int write_all(int fd, const char *bytes, size_t size)
{
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written <= 0)
            return -1;
        bytes += written;
        size -= (size_t)written;
    }
    return 0;
}

static int copy_stdin(const char *target)
{
    static char buffer[128 << 10];
    int fd = open(target, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return 1;
    double start = now();
    ssize_t got;
    while ((got = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
        if (write_all(fd, buffer, (size_t)got) != 0)
            return 1;
    }
    if (got < 0 || close(fd) != 0)
        return 1;
    printf("%.6f\n", now() - start);
    return 0;
}

static int write_source(const char *source, const char *target)
{
    int in = open(source, O_RDONLY);
    struct stat info;
    if (in < 0 || fstat(in, &info) != 0)
        return 1;
    size_t size = (size_t)info.st_size;
    char *bytes = malloc(size > 0 ? size : 1);
    size_t have = 0;
    ssize_t got;
    while (bytes != NULL && have < size && (got = read(in, bytes + have, size - have)) > 0)
        have += (size_t)got;
    if (bytes == NULL || have != size)
        return 1;
    int fd = open(target, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    double start = now();
    if (fd < 0 || write_all(fd, bytes, size) != 0 || close(fd) != 0)
        return 1;
    printf("%.6f\n", now() - start);
    free(bytes);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "cat") == 0)
        return copy_stdin(argv[2]);
    if (argc == 4 && strcmp(argv[1], "write") == 0)
        return write_source(argv[2], argv[3]);
    fprintf(stderr, "usage: bench_write_file write SOURCE TARGET | cat TARGET\n");
    return 2;
}
