/* SPDX-License-Identifier: MIT */
/*
 * Writes CGI_error()'s answer for the code in argv[1] and the detail given
 * in hexadecimal in argv[2] ("-" for NULL), with the request's Accept
 * header from the environment, for error_bodies.py to read.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <norvel.h>

static int hex_value(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    char *detail = NULL;
    if (strcmp(argv[2], "-") != 0) {
        size_t length = strlen(argv[2]) / 2;
        detail = malloc(length + 1);
        if (detail == NULL)
            return 2;
        for (size_t i = 0; i < length; i++)
            detail[i] = (char)(hex_value(argv[2][2 * i]) << 4 | hex_value(argv[2][2 * i + 1]));
        detail[length] = '\0';
    }
    int result = CGI_error(atoi(argv[1]), detail);
    free(detail);
    return result == 0 ? 0 : 1;
}
