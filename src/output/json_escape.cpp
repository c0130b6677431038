// SPDX-License-Identifier: MIT
// The JSON string writer.  Besides what JSON itself requires, it escapes
// the three HTML markup characters and the two line separators that a
// script element's parser treats specially, so that its output can go into
// a page's <script> as it is.  Bytes from 0x80 up are checked as UTF-8:
// a valid sequence is copied, and each maximal subpart of an invalid one
// (the longest start of a valid sequence, or else one byte) becomes one
// U+FFFD, as Unicode recommends and as most decoders do.
#include "output/json_escape.h"

#include <stdint.h>
#include <string.h>

#include "export.h"
#include "output/escaper.h"
#include "utf8.h"

namespace norvel {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

size_t put_text(const char *text, size_t length, char *target, size_t *written)
{
    memcpy(target, text, length);
    *written = length;
    return length;
}

// What each ASCII byte that is special becomes.
constexpr replacement ascii_replacement(char byte)
{
    unsigned char c = static_cast<unsigned char>(byte);
    switch (c) {
    case '\b': return {"\\b", 2};
    case '\f': return {"\\f", 2};
    case '\n': return {"\\n", 2};
    case '\r': return {"\\r", 2};
    case '\t': return {"\\t", 2};
    case '"': return {"\\\"", 2};
    case '\\': return {"\\\\", 2};
    default: return {{'\\', 'u', '0', '0', hex_digits[c >> 4], hex_digits[c & 0xF]}, 6};
    }
}

constexpr replacement_table<ascii_replacement> ascii_table{};

struct json_text {
    static constexpr char specials[] = {'"', '\\', '<', '>', '&'};

    // The control bytes, the bytes from 0x80 up, and the ones above.
    static constexpr bool is_special(unsigned char c)
    {
        return c < 0x20 || c >= 0x80 || is_one_of(c, specials);
    }

#if NORVEL_USE_SSE2
    static __m128i special_mask(__m128i bytes)
    {
        // As signed bytes, both the control bytes and those from 0x80 up
        // are below 0x20.  " and & (0x22, 0x26) and < and > (0x3C, 0x3E)
        // go as pairs, each in one comparison.
        __m128i low = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
        __m128i quote_amp = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x04)), _mm_set1_epi8(0x26));
        __m128i angles = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x3E));
        __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
        return _mm_or_si128(_mm_or_si128(low, quote_amp), _mm_or_si128(angles, backslash));
    }
#endif

    static size_t replace(const char *text, const char *end, char *target, size_t *written)
    {
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
        if (bytes[0] < 0x80)
            return put_replacement(ascii_table[bytes[0]], target, written);
        bool valid;
        size_t length = utf8_sequence(bytes, reinterpret_cast<const unsigned char *>(end), &valid);
        if (!valid) {
            put_text("\\ufffd", 6, target, written);
            return length;
        }
        // U+2028 and U+2029: E2 80 A8 and E2 80 A9.
        if (length == 3 && bytes[0] == 0xE2 && bytes[1] == 0x80 && (bytes[2] & 0xFE) == 0xA8) {
            put_text(bytes[2] == 0xA8 ? "\\u2028" : "\\u2029", 6, target, written);
            return length;
        }
        return put_text(text, length, target, written);
    }
};

#if NORVEL_USE_SSE2
// The LENGTH bytes at TEXT, 1 to 16 of them, in one register, some of them
// twice, read without touching a byte outside them: two overlapping
// halves, or for the shortest the first, middle and last byte.
__m128i load_short(const char *text, size_t length)
{
    if (length >= 8) {
        long long head, tail;
        memcpy(&head, text, 8);
        memcpy(&tail, text + length - 8, 8);
        return _mm_set_epi64x(tail, head);
    }
    if (length >= 4) {
        int head, tail;
        memcpy(&head, text, 4);
        memcpy(&tail, text + length - 4, 4);
        return _mm_set_epi32(head, head, tail, head);
    }
    unsigned char first = static_cast<unsigned char>(text[0]);
    unsigned char middle = static_cast<unsigned char>(text[length / 2]);
    unsigned char last = static_cast<unsigned char>(text[length - 1]);
    return _mm_set1_epi32(static_cast<int>(first | middle << 8 | last << 16 | first << 24));
}

bool has_special(__m128i bytes)
{
    return _mm_movemask_epi8(json_text::special_mask(bytes)) != 0;
}

// Copies the LENGTH bytes at TEXT, 1 to 16 of them, to TARGET in the same
// pieces as load_short() reads them.
void copy_short(const char *text, size_t length, char *target)
{
    if (length >= 8) {
        memcpy(target, text, 8);
        memcpy(target + length - 8, text + length - 8, 8);
    } else if (length >= 4) {
        memcpy(target, text, 4);
        memcpy(target + length - 4, text + length - 4, 4);
    } else {
        target[0] = text[0];
        target[length / 2] = text[length / 2];
        target[length - 1] = text[length - 1];
    }
}
#endif

} // namespace

bool is_utf8(const char *text, size_t length)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = bytes + length;
    while (bytes < end) {
        if (*bytes < 0x80) {
            bytes++;
            continue;
        }
        bool valid;
        bytes += utf8_sequence(bytes, end, &valid);
        if (!valid)
            return false;
    }
    return true;
}

bool copy_if_plain(const char *text, size_t length, char *target)
{
#if NORVEL_USE_SSE2
    // Sixteen bytes at a time, the last sixteen overlapping the ones
    // before; or, below sixteen, all at once.
    if (length <= 16) {
        if (length == 0)
            return true;
        if (has_special(load_short(text, length)))
            return false;
        copy_short(text, length, target);
        return true;
    }
    for (size_t at = 0;; at += 16) {
        if (at + 16 > length)
            at = length - 16;
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
        if (has_special(bytes))
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(target + at), bytes);
        if (at + 16 == length)
            return true;
    }
#else
    for (size_t i = 0; i < length; i++) {
        if (special_bytes<json_text>.is[static_cast<unsigned char>(text[i])])
            return false;
        target[i] = text[i];
    }
    return true;
#endif
}

size_t copy_text_if_plain(const char *text, char *target)
{
    for (size_t i = 0; i <= max_plain_copy; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The NUL that ends the text is one of the special bytes too.
        if (special_bytes<json_text>.is[c])
            return c == 0 ? i : SIZE_MAX;
        target[i] = text[i];
    }
    return SIZE_MAX;
}

void escape_json_into(escaped_output &out, const char *text, size_t length)
{
    // Short text, as most keys and values of a document are, is often
    // plain throughout: then it is copied at once.  The room of one block
    // is more than such text can need.
    if (length <= max_plain_copy && copy_if_plain(text, length, out.room())) {
        out.advance(length);
        return;
    }
    escape_into<json_text>(out, text, text + length);
}

bool write_json_string(const char *text)
{
    if (text == nullptr)
        return write_literal("null");
    escaped_output out;
    out.put('"');
    escape_json_into(out, text, strlen(text));
    out.put('"');
    return out.finish();
}

} // namespace norvel

extern "C" void CGI_print_json_string(const char *text)
{
    norvel::write_json_string(text);
}
