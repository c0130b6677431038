/* SPDX-License-Identifier: MIT */
/*
 * norvel-bench-harness: the per-request cost of a whole program, as a CGI
 * server pays it.  Starts PROGRAM several times, each with an environment
 * holding only the -e variables, standard input from a file and standard
 * output to a file, and measures each run from the rusage that wait4()
 * returns: CPU seconds (user + system) and peak resident set (ru_maxrss).
 * Prints "<median CPU seconds> <median peak RSS in KiB> <runs>".
 *
 *   norvel-bench-harness [-n RUNS] [-w WARMUPS] [-i STDIN_FILE]
 *                        [-o STDOUT_FILE] [-e NAME=VALUE]... -- PROGRAM [ARG...]
 *
 * PROGRAM is a path; it is not looked up in PATH.  The warm-up runs are not
 * measured.  Each run is started with fork(), so its peak resident set also
 * covers the harness's own copy until exec: the harness keeps that small.
 * Any run that cannot be started, or exits other than with status 0, ends
 * the harness with a message and a non-zero status.
 */
#define _DEFAULT_SOURCE

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

struct run_figures {
    double cpu_seconds;
    long peak_kib;
};

static const char *self = "norvel-bench-harness";

static void usage(void)
{
    fprintf(stderr,
            "usage: %s [-n RUNS] [-w WARMUPS] [-i STDIN_FILE] [-o STDOUT_FILE]"
            " [-e NAME=VALUE]... -- PROGRAM [ARG...]\n",
            self);
    exit(2);
}

static long count_argument(const char *text, long minimum)
{
    char *end;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < minimum || value > 1000000) {
        fprintf(stderr, "%s: bad count: %s\n", self, text);
        exit(2);
    }
    return value;
}

static double seconds(struct timeval t)
{
    return (double)t.tv_sec + (double)t.tv_usec / 1e6;
}

/* Starts PROGRAM once and waits for it.  Returns 0 and fills FIGURES when
 * it ran and exited with status 0; otherwise reports why and returns -1. */
static int run_once(char **program, char **environment, const char *input_path,
                    const char *output_path, struct run_figures *figures)
{
    int input = open(input_path, O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        fprintf(stderr, "%s: %s: %s\n", self, input_path, strerror(errno));
        return -1;
    }
    int output = open(output_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (output < 0) {
        fprintf(stderr, "%s: %s: %s\n", self, output_path, strerror(errno));
        close(input);
        return -1;
    }
    /* The child writes its errno here when exec fails; a successful exec
     * closes the pipe without a word. */
    int report[2];
    if (pipe(report) < 0 || fcntl(report[0], F_SETFD, FD_CLOEXEC) < 0 ||
        fcntl(report[1], F_SETFD, FD_CLOEXEC) < 0) {
        fprintf(stderr, "%s: pipe: %s\n", self, strerror(errno));
        close(input);
        close(output);
        return -1;
    }

    fflush(NULL);
    pid_t child = fork();
    if (child == 0) {
        int error = 0;
        if (dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0)
            error = errno;
        else {
            execve(program[0], program, environment);
            error = errno;
        }
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    int fork_error = errno;
    close(input);
    close(output);
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        fprintf(stderr, "%s: fork: %s\n", self, strerror(fork_error));
        return -1;
    }

    int exec_error = 0;
    ssize_t got;
    do
        got = read(report[0], &exec_error, sizeof exec_error);
    while (got < 0 && errno == EINTR);
    close(report[0]);

    int status;
    struct rusage usage;
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            fprintf(stderr, "%s: wait4: %s\n", self, strerror(errno));
            return -1;
        }
    }

    if (got == (ssize_t)sizeof exec_error) {
        fprintf(stderr, "%s: cannot start %s: %s\n", self, program[0], strerror(exec_error));
        return -1;
    }
    if (WIFSIGNALED(status)) {
        fprintf(stderr, "%s: %s killed by signal %d\n", self, program[0], WTERMSIG(status));
        return -1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s: %s exited with status %d\n", self, program[0],
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return -1;
    }
    figures->cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    figures->peak_kib = usage.ru_maxrss;
    return 0;
}

static int compare_doubles(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static int compare_longs(const void *a, const void *b)
{
    long x = *(const long *)a, y = *(const long *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv)
{
    long runs = 7;
    long warmups = 1;
    const char *input_path = "/dev/null";
    const char *output_path = "/dev/null";
    /* At most one variable per argument, and the NULL after them. */
    char **environment = calloc((size_t)argc + 1, sizeof *environment);
    size_t variables = 0;
    if (environment == NULL) {
        fprintf(stderr, "%s: out of memory\n", self);
        return 1;
    }

    int option;
    while ((option = getopt(argc, argv, "+n:w:i:o:e:")) != -1) {
        switch (option) {
        case 'n': runs = count_argument(optarg, 1); break;
        case 'w': warmups = count_argument(optarg, 0); break;
        case 'i': input_path = optarg; break;
        case 'o': output_path = optarg; break;
        case 'e':
            if (strchr(optarg, '=') == NULL || optarg[0] == '=') {
                fprintf(stderr, "%s: -e wants NAME=VALUE, not %s\n", self, optarg);
                return 2;
            }
            environment[variables++] = optarg;
            break;
        default: usage();
        }
    }
    if (optind >= argc)
        usage();
    char **program = argv + optind;

    double *cpu = calloc((size_t)runs, sizeof *cpu);
    long *peak = calloc((size_t)runs, sizeof *peak);
    if (cpu == NULL || peak == NULL) {
        fprintf(stderr, "%s: out of memory\n", self);
        return 1;
    }

    for (long i = 0; i < warmups + runs; i++) {
        struct run_figures figures;
        if (run_once(program, environment, input_path, output_path, &figures) != 0)
            return 1;
        if (i >= warmups) {
            cpu[i - warmups] = figures.cpu_seconds;
            peak[i - warmups] = figures.peak_kib;
        }
    }

    /* Each median on its own; an even number of runs takes the mean of the
     * middle two. */
    qsort(cpu, (size_t)runs, sizeof *cpu, compare_doubles);
    qsort(peak, (size_t)runs, sizeof *peak, compare_longs);
    size_t middle = (size_t)runs / 2;
    double cpu_median = runs % 2 ? cpu[middle] : (cpu[middle - 1] + cpu[middle]) / 2;
    long peak_median = runs % 2 ? peak[middle] : (peak[middle - 1] + peak[middle]) / 2;
    printf("%.6f %ld %ld\n", cpu_median, peak_median, runs);
    return fflush(stdout) == 0 ? 0 : 1;
}
