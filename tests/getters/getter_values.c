/* SPDX-License-Identifier: MIT */
/*
 * Reads each value a line of standard input names through a getter and
 * writes what the getter gave, one line each, for getters_differential.py.
 *
 * A line is "d HEX" for CGI_get_double() or "t HEX" for CGI_get_text(),
 * HEX the value's bytes in hexadecimal.  The value reaches the getter as the
 * field "v" of a query, every byte percent-encoded, loaded by
 * CGI_save_request().  The answer is the status and, on success, the
 * double's 64 bits or the text's bytes, in hexadecimal.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "norvel.h"

static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/* The query "v=" and each byte of the value that HEX names as "%XX". */
static char *query_of(const char *hex, size_t digits)
{
    char *query = malloc(2 + digits / 2 * 3 + 1);
    char *at = query;
    if (query == NULL)
        return NULL;
    *at++ = 'v';
    *at++ = '=';
    for (size_t i = 0; i + 1 < digits; i += 2) {
        if (hex_value(hex[i]) < 0 || hex_value(hex[i + 1]) < 0) {
            free(query);
            return NULL;
        }
        *at++ = '%';
        *at++ = hex[i];
        *at++ = hex[i + 1];
    }
    *at = '\0';
    return query;
}

static void print_hex(const unsigned char *bytes, size_t length)
{
    for (size_t i = 0; i < length; i++)
        printf("%02x", bytes[i]);
}

int main(void)
{
    static char line[1 << 16];
    while (fgets(line, sizeof line, stdin) != NULL) {
        size_t length = strcspn(line, "\n");
        if (length < 2 || line[1] != ' ' || (line[0] != 'd' && line[0] != 't')) {
            fputs("getter_values: a line is not understood\n", stderr);
            return 1;
        }
        char *query = query_of(line + 2, length - 2);
        if (query == NULL) {
            fputs("getter_values: a value is not hexadecimal\n", stderr);
            return 1;
        }
        CGI_set_query(query);
        if (CGI_save_request() != CGI_SUCCESS) {
            fputs("getter_values: the load failed\n", stderr);
            return 1;
        }
        if (line[0] == 'd') {
            double number = 0;
            int status = CGI_get_double("v", -HUGE_VAL, HUGE_VAL, &number);
            uint64_t bits;
            memcpy(&bits, &number, sizeof bits);
            printf("%d", status);
            if (status == CGI_SUCCESS)
                printf(" %016llx", (unsigned long long)bits);
        } else {
            const char *text = NULL;
            int status = CGI_get_text("v", 0, SIZE_MAX, &text);
            printf("%d", status);
            if (status == CGI_SUCCESS) {
                putchar(' ');
                print_hex((const unsigned char *)text, strlen(text));
            }
        }
        putchar('\n');
        CGI_cleanup();
        free(query);
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
