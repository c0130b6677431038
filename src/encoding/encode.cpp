// The encoder: percent-encoding for URL queries and form values.  Each byte
// is looked up in a table that says whether it stays, becomes "+", or
// becomes a three-byte escape with lower-case hexadecimal digits.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "export.h"

namespace norvel {
namespace {

enum byte_class : unsigned char { kept, space, escaped };

struct class_table {
    byte_class of[256];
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

constexpr class_table make_class_table()
{
    class_table table{};
    for (int c = 0; c < 256; c++)
        table.of[c] = c == ' ' ? space : is_kept(c) ? kept : escaped;
    return table;
}

constexpr class_table classes = make_class_table();

constexpr char hex_digits[] = "0123456789abcdef";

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
        switch (classes.of[*in]) {
        case kept: *out++ = static_cast<char>(*in); break;
        case space: *out++ = '+'; break;
        case escaped:
            out[0] = '%';
            out[1] = hex_digits[*in >> 4];
            out[2] = hex_digits[*in & 0x0f];
            out += 3;
            break;
        }
    }
    *out = '\0';
    return encoded;
}
