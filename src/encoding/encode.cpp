// SPDX-License-Identifier: MIT
// The encoder: percent-encoding for URL queries and form values.  Each byte
// is looked up in a table that gives what it becomes: itself, "+" for a
// space, or a three-byte escape with lower-case hexadecimal digits.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "export.h"

namespace norvel {
namespace {

// What each byte becomes, with its length in the fourth byte: the encoder
// copies all four bytes and moves on by the length, so that the loop has no
// branch per byte.  Copying four where fewer are needed stays inside the
// block: before byte i at most 3 * i bytes are written, and the block holds
// 3 * L + 1.
struct encoded_byte {
    char text[3];
    unsigned char length;
};

struct encoding_table {
    encoded_byte of[256];
};

constexpr bool is_kept(int c)
{
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    for (const char *mark = "!$()*,-./_`~"; *mark != '\0'; mark++) {
        if (c == *mark)
            return true;
    }
    return false;
}

constexpr encoding_table make_encoding_table()
{
    constexpr char hex_digits[] = "0123456789abcdef";
    encoding_table table{};
    for (int c = 0; c < 256; c++) {
        encoded_byte &e = table.of[c];
        if (c == ' ') {
            e = {{'+', 0, 0}, 1};
        } else if (is_kept(c)) {
            e = {{static_cast<char>(c), 0, 0}, 1};
        } else {
            e = {{'%', hex_digits[c >> 4], hex_digits[c & 0x0f]}, 3};
        }
    }
    return table;
}

constexpr encoding_table encoding = make_encoding_table();

} // namespace
} // namespace norvel

using namespace norvel;

extern "C" char *CGI_encode(const char *string)
{
    size_t length = strlen(string);
    // Every byte may take three; a length whose worst case does not fit in
    // a size_t fails as an allocation would.
    if (length > (SIZE_MAX - 1) / 3)
        return nullptr;
    char *encoded = static_cast<char *>(malloc(3 * length + 1));
    if (encoded == nullptr)
        return nullptr;

    char *out = encoded;
    for (const unsigned char *in = reinterpret_cast<const unsigned char *>(string); *in != 0;
         in++) {
        const encoded_byte &e = encoding.of[*in];
        memcpy(out, &e, sizeof e);
        out += e.length;
    }
    *out = '\0';
    return encoded;
}
