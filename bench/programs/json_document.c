/* SPDX-License-Identifier: MIT */
/*
 * A JSON document written with the JSON writer: an object holding an array
 * of 100,000 objects, each with integers, strings (some with UTF-8 and
 * characters to escape) and doubles, about 10 MB in all.  The values come
 * from a fixed pseudo-random sequence, the same on every run.  With the
 * argument "short" the doubles are all short decimals (prices); by default
 * half of them are arbitrary doubles in [0, 1), which need 16 or 17 digits.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "norvel.h"

static uint64_t state = 0x9e3779b97f4a7c15u;

static uint64_t next(void)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

/* Writes "PREFIX-NNNNNN.txt" into TARGET, by hand: the program's own work
 * should cost little beside the writer's. */
static void make_name(char *target, const char *prefix, long number)
{
    size_t length = strlen(prefix);
    memcpy(target, prefix, length);
    target[length++] = '-';
    for (int i = 5; i >= 0; i--, number /= 10)
        target[length + (size_t)i] = (char)('0' + number % 10);
    memcpy(target + length + 6, ".txt", 5);
}

int main(int argc, char **argv)
{
    static const char *const words[] = {"report", "caf\xc3\xa9", "notes", "\xe5\xad\x97 list",
                                        "a \"quoted\" name", "summary <draft>", "photo"};
    int short_doubles = argc > 1 && strcmp(argv[1], "short") == 0;
    char name[64], owner[8];
    CGI_json_begin_object();
    CGI_json_key("files");
    CGI_json_begin_array();
    for (long i = 0; i < 100000; i++) {
        uint64_t r = next();
        make_name(name, words[r % 7], i);
        memcpy(owner, "user", 4);
        owner[4] = (char)('0' + (r >> 8) % 10);
        owner[5] = (char)('0' + (r >> 12) % 10);
        owner[6] = '\0';
        double ratio = short_doubles ? (double)(r >> 40 & 0xffff) / 100
                                     : (double)(r >> 11) * (1.0 / 9007199254740992.0);
        CGI_json_begin_object();
        CGI_json_key("id");
        CGI_json_integer(i);
        CGI_json_key("name");
        CGI_json_string(name);
        CGI_json_key("size");
        CGI_json_integer((long long)(r >> 20 & 0xffffffff));
        CGI_json_key("price");
        CGI_json_number((double)(r % 100000) / 100);
        CGI_json_key("ratio");
        CGI_json_number(ratio);
        CGI_json_key("owner");
        CGI_json_string(owner);
        CGI_json_key("public");
        CGI_json_bool((int)(r & 1));
        CGI_json_end_object();
    }
    CGI_json_end_array();
    CGI_json_end_object();
    return ferror(stdout) ? 1 : 0;
}
