/* SPDX-License-Identifier: MIT */
/*
 * Writes the doubles read from standard input (8 bytes each, little-endian)
 * as one JSON array, through CGI_json_number().  Exits 1 when a call does
 * not return 0.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "norvel.h"

int main(void)
{
    unsigned char b[8];
    if (CGI_json_begin_array() != 0)
        return 1;
    while (fread(b, 1, sizeof b, stdin) == sizeof b) {
        uint64_t bits = 0;
        for (int i = 7; i >= 0; i--)
            bits = bits << 8 | b[i];
        double number;
        memcpy(&number, &bits, sizeof number);
        if (CGI_json_number(number) != 0)
            return 1;
    }
    return CGI_json_end_array() != 0 ? 1 : 0;
}
