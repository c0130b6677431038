// The decoder.  "+" is a space and "%" with two hexadecimal digits is the
// byte they name; that is nearly every escape a browser writes, and it is
// decoded with a table look-up.  Any other "%" is converted the way the C
// library's sscanf() converts "%2x", which skips white space and accepts a
// sign and a "0x" prefix; that conversion is done here by hand, on the
// bounded text, because sscanf() would first measure the whole rest of the
// string and so make a run of such escapes quadratic.
#include "intake/decode.h"

#include <ctype.h>
#include <string.h>

#include "export.h"

namespace norvel {
namespace {

constexpr unsigned char not_hex = 0xff;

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

constexpr hex_table hex = make_hex_table();

unsigned hex_digit(char c)
{
    return hex.value[static_cast<unsigned char>(c)];
}

// Converts the text after a "%" as sscanf(text, "%2x", &v) does; the text
// is the LENGTH bytes at TEXT, as if a NUL followed them.  White space is
// skipped without counting towards the width of two; then come an optional
// sign, an optional "0" that may be followed by an "x" or "X" (a prefix
// that uses up width but adds no digit), and hexadecimal digits while width
// remains.  Returns the low 8 bits of the number, negated for "-", or -1
// when no digit was read.
int convert_like_scanf(const char *text, size_t length)
{
    size_t i = 0;
    while (i < length && isspace(static_cast<unsigned char>(text[i])))
        i++;

    int width = 2;
    bool negative = false;
    bool have_digit = false;
    unsigned number = 0;

    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
        width--;
    }
    if (width > 0 && i < length && text[i] == '0') {
        have_digit = true;
        i++;
        width--;
        if (width > 0 && i < length && (text[i] == 'x' || text[i] == 'X')) {
            i++;
            width--;
        }
    }
    while (width > 0 && i < length && hex_digit(text[i]) != not_hex) {
        number = number * 16 + hex_digit(text[i]);
        have_digit = true;
        i++;
        width--;
    }
    if (!have_digit)
        return -1;
    if (negative)
        number = 0u - number;
    return static_cast<int>(number & 0xffu);
}

} // namespace

size_t decode_text(char *target, const char *source, size_t length)
{
    size_t in = 0;
    size_t out = 0;
    while (in < length) {
        char c = source[in];
        if (c == '+') {
            target[out++] = ' ';
            in++;
        } else if (c != '%') {
            target[out++] = c;
            in++;
        } else if (length - in < 3) {
            // The end of the text is one of the two bytes after the "%".
            target[out++] = '%';
            in++;
        } else {
            unsigned high = hex_digit(source[in + 1]);
            unsigned low = hex_digit(source[in + 2]);
            int byte;
            if ((high | low) < 16)
                byte = static_cast<int>(high << 4 | low);
            else
                byte = convert_like_scanf(source + in + 1, length - in - 1);
            target[out++] = byte < 0 ? '?' : static_cast<char>(byte);
            in += 3;
        }
    }
    target[out] = '\0';
    return out;
}

} // namespace norvel

extern "C" void CGI_decode(char *string)
{
    if (string != nullptr)
        norvel::decode_text(string, string, strlen(string));
}
