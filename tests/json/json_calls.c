/* SPDX-License-Identifier: MIT */
/*
 * Drives the JSON writer by a list of calls read from standard input, one
 * byte naming each call and then its argument:
 *
 *   o O a A    begin and end an object or an array
 *   k s        a key or a string: a 4-byte little-endian length, the bytes
 *   i d        an integer or a double: 8 bytes, little-endian
 *   t f n      true, false, null
 *
 * Exits 1 when a call does not return 0.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "norvel.h"

static int read_bytes(void *target, size_t length)
{
    return fread(target, 1, length, stdin) == length;
}

static uint64_t read_u64(void)
{
    unsigned char b[8];
    uint64_t value = 0;
    if (!read_bytes(b, 8))
        exit(2);
    for (int i = 7; i >= 0; i--)
        value = value << 8 | b[i];
    return value;
}

static char *read_text(uint32_t *length)
{
    unsigned char b[4];
    if (!read_bytes(b, 4))
        exit(2);
    *length = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    char *text = malloc(*length + 1);
    if (text == NULL || !read_bytes(text, *length))
        exit(2);
    text[*length] = '\0';
    return text;
}

static int call(int op)
{
    uint32_t length;
    char *text;
    int result;
    uint64_t bits;
    double number;
    switch (op) {
    case 'o': return CGI_json_begin_object();
    case 'O': return CGI_json_end_object();
    case 'a': return CGI_json_begin_array();
    case 'A': return CGI_json_end_array();
    case 't': return CGI_json_bool(1);
    case 'f': return CGI_json_bool(0);
    case 'n': return CGI_json_null();
    case 'i': return CGI_json_integer((long long)read_u64());
    case 'd':
        bits = read_u64();
        memcpy(&number, &bits, sizeof number);
        return CGI_json_number(number);
    case 'k':
    case 's':
        text = read_text(&length);
        result = op == 'k' ? CGI_json_key(text) : CGI_json_string_n(text, length);
        free(text);
        return result;
    default: exit(2);
    }
}

int main(void)
{
    int op;
    while ((op = getchar()) != EOF) {
        if (call(op) != 0) {
            fprintf(stderr, "call '%c' failed\n", op);
            return 1;
        }
    }
    return 0;
}
