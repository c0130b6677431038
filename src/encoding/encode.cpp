// SPDX-License-Identifier: MIT
// The encoders: percent-encoding for URL queries and form values, and for
// any one component of a URL.  Each byte is looked up in a table that gives
// what it becomes: itself, "+" for a space (queries only), or a three-byte
// escape, with lower-case hexadecimal digits for queries and upper-case
// ones, as RFC 3986 prefers, for components.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "encoding/encode.h"
#include "export.h"
#include "output/escaper.h"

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

// The bytes that CGI_encode() keeps.
constexpr bool is_kept_in_query(int c)
{
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    for (const char *mark = "!$()*,-./_`~"; *mark != '\0'; mark++) {
        if (c == *mark)
            return true;
    }
    return false;
}

// RFC 3986's unreserved characters, which mean the same in every part of
// a URL.
constexpr bool is_unreserved(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

// Three flavours: queries (CGI_encode), components (CGI_encode_component)
// and paths, which are components whose "/" stays, so that a stored path
// keeps its segments.
enum class flavour { query, component, path };

constexpr encoding_table make_encoding_table(flavour f)
{
    const char *hex_digits = f == flavour::query ? "0123456789abcdef" : "0123456789ABCDEF";
    encoding_table table{};
    for (int c = 0; c < 256; c++) {
        encoded_byte &e = table.of[c];
        bool kept = f == flavour::query ? is_kept_in_query(c)
                    : f == flavour::path ? is_unreserved(c) || c == '/'
                                         : is_unreserved(c);
        if (c == ' ' && f == flavour::query) {
            e = {{'+', 0, 0}, 1};
        } else if (kept) {
            e = {{static_cast<char>(c), 0, 0}, 1};
        } else {
            e = {{'%', hex_digits[c >> 4], hex_digits[c & 0x0f]}, 3};
        }
    }
    return table;
}

constexpr encoding_table query_encoding = make_encoding_table(flavour::query);
constexpr encoding_table component_encoding = make_encoding_table(flavour::component);
constexpr encoding_table path_encoding = make_encoding_table(flavour::path);

char *encode_with(const encoding_table &encoding, const char *string)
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

// Appends the LENGTH bytes at TEXT to OUT, encoded by ENCODING.  A room
// holds block_size bytes encoded at their longest.
void encode_into(const encoding_table &encoding, escaped_output &out, const char *text,
                 size_t length)
{
    const unsigned char *in = reinterpret_cast<const unsigned char *>(text);
    while (length > 0) {
        size_t piece = length < block_size ? length : block_size;
        char *target = out.room();
        char *at = target;
        for (size_t i = 0; i < piece; i++) {
            const encoded_byte &e = encoding.of[in[i]];
            memcpy(at, &e, sizeof e);
            at += e.length;
        }
        out.advance(static_cast<size_t>(at - target));
        in += piece;
        length -= piece;
    }
}

} // namespace

void encode_component_into(escaped_output &out, const char *text, size_t length)
{
    encode_into(component_encoding, out, text, length);
}

void encode_path_into(escaped_output &out, const char *text, size_t length)
{
    encode_into(path_encoding, out, text, length);
}

} // namespace norvel

using namespace norvel;

extern "C" char *CGI_encode(const char *string)
{
    return encode_with(query_encoding, string);
}

extern "C" char *CGI_encode_component(const char *string)
{
    return string != nullptr ? encode_with(component_encoding, string) : nullptr;
}
