/* SPDX-License-Identifier: MIT */
/*
 * forgotten_table - the one leak that the library has by design, and the
 * leaks that are the caller's, for the valgrind check beside it.
 *
 *   forgotten_table forget
 *       Loads twice without CGI_cleanup() in between, through every way a
 *       load allocates its raw string and table, so that each first table
 *       is forgotten; then cleans up.  Prints "forgotten N blocks": the
 *       blocks of the tables it forgot (each raw string, and each table's
 *       block, which holds its names and values), which valgrind must find
 *       lost.
 *   forgotten_table callers-leaks
 *       Loads and cleans up properly, but keeps the results of
 *       CGI_split_namval() and CGI_encode() without freeing them: the
 *       caller's leaks, which no suppression of the library may hide.
 *       Prints "forgotten N blocks" with their number.
 *   forgotten_table no-cleanup
 *       One load and no CGI_cleanup() at all: the table stays reachable
 *       through cgidata until the process ends.
 */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <norvel.h>

static const char form[] = "application/x-www-form-urlencoded";

/* Sets the request variables; NULL unsets one. */
static void request(const char *method, const char *query, const char *length,
                    const char *type)
{
    const char *names[] = {"REQUEST_METHOD", "QUERY_STRING", "CONTENT_LENGTH", "CONTENT_TYPE"};
    const char *values[] = {method, query, length, type};
    for (int i = 0; i < 4; i++) {
        if (values[i] != NULL)
            setenv(names[i], values[i], 1);
        else
            unsetenv(names[i]);
    }
}

/* Makes standard input a file that holds BODY, read from its start. */
static void body(const char *text)
{
    FILE *file = tmpfile();
    if (file == NULL || fputs(text, file) == EOF || fflush(file) != 0 ||
        dup2(fileno(file), STDIN_FILENO) < 0) {
        perror("forgotten_table: standard input");
        exit(2);
    }
    fclose(file);
    if (fseek(stdin, 0, SEEK_SET) != 0) {
        perror("forgotten_table: standard input");
        exit(2);
    }
    clearerr(stdin);
}

/* The blocks that the table of the last load holds: the raw string, and
 * the table's block with every name and value in it.  Each name and value
 * must lie inside that block, after the records. */
static long blocks_of_current_table(void)
{
    long blocks = CGI_get_query() != NULL ? 1 : 0;
    if (cgidata != NULL)
        blocks++;
    const char *strings = (const char *)(cgidata + CGI_number_of_parameters());
    for (int i = 0; i < CGI_number_of_parameters(); i++) {
        const char *texts[2] = {cgidata[i].name, cgidata[i].value};
        for (int t = 0; t < 2; t++) {
            if (texts[t] != NULL && texts[t] < strings) {
                fprintf(stderr, "forgotten_table: a string outside the table's block\n");
                exit(2);
            }
        }
    }
    return blocks;
}

static long forgotten;

/* Runs FIRST, then SECOND without CGI_cleanup() between them, so that the
 * first table is forgotten; then ends the request. */
static void load_twice(int (*first)(void), int (*second)(void))
{
    if (first() != CGI_SUCCESS) {
        fprintf(stderr, "forgotten_table: the first load failed\n");
        exit(2);
    }
    forgotten += blocks_of_current_table();
    second();
    CGI_cleanup();
}

static int forget(void)
{
    /* A GET query: the raw string is a copy of QUERY_STRING. */
    request("GET", "a=1&b=%41&c&=d", NULL, NULL);
    load_twice(CGI_save_env, CGI_save_env);
    request("GET", "a=1&b=%41", NULL, NULL);
    load_twice(CGI_save_params_in_query_and_body, CGI_save_env);

    /* A preset query. */
    CGI_set_query("x=1&y");
    load_twice(CGI_save_env, CGI_save_params_in_query_and_body);

    /* A POST body read through CONTENT_LENGTH; the second load reads the
     * rest of standard input. */
    request("POST", NULL, "7", form);
    body("x=1&y=2u=3&v=4");
    load_twice(CGI_save_env, CGI_save_env);

    /* A POST with a query string, which CGI_save_env() takes alone. */
    request("POST", "q=9&r", "3", form);
    body("x=1");
    load_twice(CGI_save_env, CGI_save_env);

    /* The query and a form-encoded body joined. */
    request("POST", "q=9", "7", form);
    body("x=1&y=2\nz=3");
    load_twice(CGI_save_params_in_query_and_body, CGI_save_params_in_query_and_body);

    /* A query alone, under another content type. */
    request("POST", "q=9&r=8", "3", "text/plain");
    body("x=1");
    load_twice(CGI_save_params_in_query_and_body, CGI_save_env);
    return 0;
}

static int callers_leaks(void)
{
    request("GET", "a=1&b=2", NULL, NULL);
    if (CGI_save_env() != CGI_SUCCESS)
        return 2;

    /* The caller's own table, filled by the splitter and never freed. */
    static CGI_namval table[3];
    if (CGI_split_namval("n=1&m&o=%41", table, 3) != CGI_SUCCESS)
        return 2;
    /* An encoded copy, never freed. */
    char *encoded = CGI_encode("a b&c");
    if (encoded == NULL)
        return 2;
    memset(table, 0, sizeof table); /* the pointers are lost */
    encoded = NULL;
    CGI_cleanup();
    forgotten = 2 + 1 + 2 + 1; /* n, 1, m, o, A, and the encoded string */
    return 0;
}

static int no_cleanup(void)
{
    request("GET", "a=1&b=2", NULL, NULL);
    return CGI_save_env() == CGI_SUCCESS ? 0 : 2;
}

int main(int argc, char **argv)
{
    int status = 2;
    if (argc == 2 && strcmp(argv[1], "forget") == 0)
        status = forget();
    else if (argc == 2 && strcmp(argv[1], "callers-leaks") == 0)
        status = callers_leaks();
    else if (argc == 2 && strcmp(argv[1], "no-cleanup") == 0)
        status = no_cleanup();
    else
        fprintf(stderr, "usage: forgotten_table forget|callers-leaks|no-cleanup\n");
    if (status == 0)
        printf("forgotten %ld blocks\n", forgotten);
    return status;
}
