/* SPDX-License-Identifier: MIT */
// Percent-decoding of form-encoded text.
#ifndef NORVEL_INTAKE_DECODE_H
#define NORVEL_INTAKE_DECODE_H

#include <stddef.h>

namespace norvel {

// Each byte's value as a hexadecimal digit, or not_hex.
inline constexpr unsigned char not_hex = 0xff;

struct hex_table {
    unsigned char value[256];
};

constexpr hex_table make_hex_table()
{
    hex_table table{};
    for (int c = 0; c < 256; c++)
        table.value[c] = not_hex;
    for (int c = '0'; c <= '9'; c++)
        table.value[c] = static_cast<unsigned char>(c - '0');
    for (int c = 'a'; c <= 'f'; c++) {
        table.value[c] = static_cast<unsigned char>(c - 'a' + 10);
        table.value[c - 'a' + 'A'] = static_cast<unsigned char>(c - 'a' + 10);
    }
    return table;
}

inline constexpr hex_table hex = make_hex_table();

// The value of the hexadecimal digit C, or not_hex.
inline unsigned hex_digit(char c)
{
    return hex.value[static_cast<unsigned char>(c)];
}

// Decodes the "%" at SOURCE, the first of LENGTH bytes, as decode_text()
// decodes it, and returns the byte it stands for, or -1 when it stays a "%"
// by itself (its escape would run past the end).  An escape takes three
// bytes.
int decode_escape(const char *source, size_t length);

// Decodes the LENGTH bytes at SOURCE exactly as CGI_decode() decodes a
// string that ends there, writes the result and a NUL to TARGET and returns
// the decoded length.  SOURCE holds no NUL before LENGTH and is never read
// at or past it.  TARGET may be SOURCE (decoding only shortens the text).
size_t decode_text(char *target, const char *source, size_t length);

} // namespace norvel

#endif
