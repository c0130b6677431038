// SPDX-License-Identifier: MIT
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
#include "simd.h"

namespace norvel {
namespace {

// Converts the text after a "%" as sscanf(text, "%2x", &v) does; the text
// is the LENGTH bytes at TEXT, as if a NUL followed them.  White space is
// skipped without counting towards the width of two; then come an optional
// sign and hexadecimal digits while width remains.  (sscanf also takes a
// "0x" prefix, but within two characters an "x" after the "0" can only use
// up the last of the width: the number is the 0 either way.)  Returns the
// low 8 bits of the number, negated for "-", or -1 when no digit was read.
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

// Runs of bytes without "%" are decoded a chunk at a time: each "+" in the
// chunk becomes a space, everything else stays.  convert_chunk() writes the
// chunk at SOURCE so converted to TARGET and returns the position of its
// first "%", or chunk_size when it has none.
#if NORVEL_USE_SSE2
constexpr size_t chunk_size = 16;

size_t convert_chunk(char *target, const char *source)
{
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source));
    __m128i pluses = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+'));
    bytes = _mm_xor_si128(bytes, _mm_and_si128(pluses, _mm_set1_epi8('+' ^ ' ')));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(target), bytes);
    unsigned percents =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('%'))));
    return percents == 0 ? chunk_size : static_cast<size_t>(__builtin_ctz(percents));
}
#else
constexpr size_t chunk_size = 8;

size_t convert_chunk(char *target, const char *source)
{
    size_t percent = chunk_size;
    for (size_t i = 0; i < chunk_size; i++) {
        char c = source[i];
        target[i] = c == '+' ? ' ' : c;
        if (c == '%' && percent == chunk_size)
            percent = i;
    }
    return percent;
}
#endif

} // namespace

int decode_escape(const char *source, size_t length)
{
    if (length < 3)
        return -1;
    unsigned high = hex_digit(source[1]);
    unsigned low = hex_digit(source[2]);
    if ((high | low) < 16)
        return static_cast<int>(high << 4 | low);
    int byte = convert_like_scanf(source + 1, length - 1);
    return byte < 0 ? '?' : byte;
}

size_t decode_text(char *target, const char *source, size_t length)
{
    // Into a separate target a whole chunk can be written even when it holds
    // a "%", the bytes from the "%" on to be overwritten later.  In place
    // that would change source bytes not yet read, so there a chunk goes
    // through a buffer of its own and only its bytes before the "%" are
    // kept.
    const bool in_place = target == source;
    size_t in = 0;
    size_t out = 0;
    while (in < length) {
        // Text that is all escapes goes from one escape to the next without
        // a look at a chunk.
        while (source[in] != '%' && length - in >= chunk_size) {
            char buffer[chunk_size];
            size_t plain = convert_chunk(in_place ? buffer : target + out, source + in);
            if (in_place)
                memcpy(target + out, buffer, plain);
            in += plain;
            out += plain;
            if (plain < chunk_size)
                break;
        }
        if (in == length)
            break;

        char c = source[in];
        if (c == '+') {
            target[out++] = ' ';
            in++;
        } else if (c != '%') {
            target[out++] = c;
            in++;
        } else {
            int byte = decode_escape(source + in, length - in);
            if (byte < 0) {
                target[out++] = '%';
                in++;
            } else {
                target[out++] = static_cast<char>(byte);
                in += 3;
            }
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
