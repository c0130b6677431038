/* SPDX-License-Identifier: MIT */
/*
 * probe.cgi - answers with what it was given, one item per line, so that
 * a test can compare the request that arrived with the one it described:
 *
 *     argc 1
 *     argv0 probe.cgi
 *     cwd /path/of/its/directory
 *     env NAME=VALUE           (one line per variable, in the order given)
 *     stdin user=ann%21&x      (the bytes it read, escaped)
 *
 * Line feeds, carriage returns and backslashes are written as \n, \r and
 * \\, so that every item stays on its line.
 */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <string.h>
#include <unistd.h>

extern char **environ;

static void print_escaped(const char *bytes, size_t size)
{
    for (size_t i = 0; i < size; i++) {
        if (bytes[i] == '\n')
            fputs("\\n", stdout);
        else if (bytes[i] == '\r')
            fputs("\\r", stdout);
        else if (bytes[i] == '\\')
            fputs("\\\\", stdout);
        else
            putchar(bytes[i]);
    }
}

int main(int argc, char **argv)
{
    static char input[1 << 16];
    size_t size = fread(input, 1, sizeof input, stdin);
    char cwd[4096];

    fputs("Content-Type: text/plain\r\n\r\n", stdout);
    printf("argc %d\nargv0 %s\n", argc, argv[0]);
    printf("cwd %s\n", getcwd(cwd, sizeof cwd) != NULL ? cwd : "?");
    for (char **entry = environ; *entry != NULL; entry++) {
        fputs("env ", stdout);
        print_escaped(*entry, strlen(*entry));
        putchar('\n');
    }
    fputs("stdin ", stdout);
    print_escaped(input, size);
    putchar('\n');
    return 0;
}
