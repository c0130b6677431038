/* SPDX-License-Identifier: MIT */
/*
 * load_peak - the peak memory of one load of a large POST body.
 *
 * usage: load_peak env|combined|form SHAPE MEGABYTES
 *
 * Writes a form-encoded body of MEGABYTES million bytes to a temporary
 * file, makes it standard input with CONTENT_LENGTH set to its size, and
 * loads it with CGI_save_env() (env), CGI_save_params_in_query_and_body()
 * (combined) or CGI_save_form() with its body limit lifted (form).  SHAPE
 * is one of
 *   value    one pair whose value is the whole body
 *   tiny     pairs of four bytes, "a=1&"
 *   fields   pairs of 32 bytes with escapes, like a large form
 *   escapes  one value made of "%41" escapes
 * Prints the shape, the body size, the peak resident set that the load
 * added (the process's peak minus what it held before the load) and that
 * peak as a multiple of the body size.
 */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <norvel.h>

static long peak_kib(void)
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/* Resident kibibytes now, from /proc/self/statm. */
static long resident_kib(void)
{
    long pages_total = 0;
    long pages_resident = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (statm == NULL || fscanf(statm, "%ld %ld", &pages_total, &pages_resident) != 2)
        return -1;
    fclose(statm);
    return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

/* Writes SIZE bytes of SHAPE to FILE; false for an unknown shape. */
static int write_body(FILE *file, const char *shape, size_t size)
{
    const char *head = "";
    const char *unit;
    if (strcmp(shape, "value") == 0) {
        head = "v=";
        unit = "xxxxxxxxxxxxxxxx";
    } else if (strcmp(shape, "tiny") == 0) {
        unit = "a=1&";
    } else if (strcmp(shape, "fields") == 0) {
        unit = "field_1234=some+value%21+here&";
    } else if (strcmp(shape, "escapes") == 0) {
        head = "v=";
        unit = "%41";
    } else {
        return 0;
    }
    size_t written = fwrite(head, 1, strlen(head), file);
    size_t unit_length = strlen(unit);
    while (written + unit_length <= size)
        written += fwrite(unit, 1, unit_length, file);
    while (written < size)
        written += fwrite("x", 1, 1, file);
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 4 || (strcmp(argv[1], "env") != 0 && strcmp(argv[1], "combined") != 0 &&
                      strcmp(argv[1], "form") != 0)) {
        fprintf(stderr, "usage: load_peak env|combined|form value|tiny|fields|escapes MEGABYTES\n");
        return 2;
    }
    size_t size = (size_t)strtoul(argv[3], NULL, 10) * 1000000;
    FILE *body = tmpfile();
    if (body == NULL || !write_body(body, argv[2], size) || fflush(body) != 0 ||
        dup2(fileno(body), STDIN_FILENO) < 0 || lseek(STDIN_FILENO, 0, SEEK_SET) != 0) {
        fprintf(stderr, "load_peak: cannot write the body\n");
        return 2;
    }
    fclose(body);

    char length[32];
    snprintf(length, sizeof length, "%zu", size);
    setenv("REQUEST_METHOD", "POST", 1);
    setenv("CONTENT_LENGTH", length, 1);
    setenv("CONTENT_TYPE", "application/x-www-form-urlencoded", 1);
    unsetenv("QUERY_STRING");

    long before = resident_kib();
    CGI_set_body_limit((size_t)-1);
    int status = strcmp(argv[1], "env") == 0        ? CGI_save_env()
                 : strcmp(argv[1], "combined") == 0 ? CGI_save_params_in_query_and_body()
                                                    : CGI_save_form();
    long peak = peak_kib();
    if (status != CGI_SUCCESS) {
        fprintf(stderr, "load_peak: the load returned %d\n", status);
        return 1;
    }
    int records = CGI_number_of_parameters();
    CGI_cleanup();

    double added = (double)(peak - before) * 1024;
    printf("%s %s: %.0f MB body, %d records, peak %.0f MB above the %.1f MB before, %.2f x the body\n",
           argv[1], argv[2], size / 1e6, records, added / 1e6, before * 1024 / 1e6, added / size);
    return 0;
}
