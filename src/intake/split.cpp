// SPDX-License-Identifier: MIT
// The splitter: cuts a form-encoded string into pairs and stores a decoded
// copy of each name and value in a table.
//
// Each name and value is decoded straight from the string, so no work
// buffer the size of the input is needed.  For a caller's table each goes
// into a block of its own, sized for the undecoded text.  For a load's
// table they go one after another into the load's string area, and the
// string is cut and decoded in the same pass.
#include "intake/split.h"

#include <stdlib.h>
#include <string.h>

#include "intake/decode.h"
#include "intake/store.h"
#include "intake/text.h"
#include "simd.h"

namespace norvel {
namespace {

// The position of the first FIRST or SECOND among the LENGTH bytes at TEXT,
// or LENGTH when there is none.  Reads nothing beyond them.
size_t find_either(const char *text, size_t length, char first, char second)
{
    size_t i = 0;
#if NORVEL_USE_SSE2
    const __m128i a = _mm_set1_epi8(first);
    const __m128i b = _mm_set1_epi8(second);
    for (; length - i >= 16; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(bytes, a), _mm_cmpeq_epi8(bytes, b));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0)
            return i + static_cast<size_t>(__builtin_ctz(mask));
    }
#endif
    for (; i < length; i++) {
        if (text[i] == first || text[i] == second)
            return i;
    }
    return length;
}

// A new block holding the LENGTH bytes at TEXT, decoded; NULL when it cannot
// be allocated.
char *decoded_copy(const char *text, size_t length)
{
    char *copy = static_cast<char *>(malloc(length + 1));
    if (copy != nullptr)
        decode_text(copy, text, length);
    return copy;
}

// Releases the names and values of the first COUNT records and leaves them
// null.
void clear_records(CGI_namval *table, int count)
{
    for (int i = 0; i < count; i++) {
        free(table[i].name);
        free(table[i].value);
        table[i].name = nullptr;
        table[i].value = nullptr;
    }
}

// The two hexadecimal digits after the "%" at TEXT as the byte they name,
// or -1 when they are not two hexadecimal digits.  Reads the second only
// when the first is one, so never past the string's NUL.
int hex_escape(const char *text)
{
    unsigned high = hex_digit(text[1]);
    if (high >= 16)
        return -1;
    unsigned low = hex_digit(text[2]);
    return low < 16 ? static_cast<int>(high << 4 | low) : -1;
}

// Where a load's cut has got to.
struct load_cut {
    int filled;  // the records begun
    size_t used; // the bytes of the area used, up to the last token's NUL
};

// Cuts a load's string into names and values and decodes them, in one
// pass, into the load's string area, making the same cut as split_pairs():
// a name ends at "=" or "&", a value at "&" or LF, and the "=" in a value
// and the LF in a name are ordinary bytes.  Every byte is copied as it is
// ("+" as a space) except a "%", which starts an escape, and the byte that
// ends a token, which becomes the token's NUL.  Fills the records one
// after another, each from zero, until the string ends or the table is
// full.
//
// The string is LENGTH bytes with a NUL after them and no NUL before; the
// area holds LENGTH + 1 bytes.  IN is the position in the string and OUT
// the position in the area.  A token's decoded bytes and its NUL never take
// more room than its bytes and the byte that ends it, so OUT never passes
// IN.  The state is kept in local variables so that it can stay in
// registers while bytes are stored into the area.
NORVEL_OWN_LOOPS load_cut cut_load(const char *text, size_t length, CGI_namval *table, int count,
                                   char *area)
{
    size_t in = 0;
    size_t out = 0;
    size_t used = 0;
    size_t token = 0; // where the current token starts in the area
    // One past the end of the current token in the string, once an escape
    // has needed it (0 before that); a later token always starts past it.
    size_t token_end = 0;
    bool in_value = false;
    bool full = false;
    int filled = 1;
    CGI_namval *record = table;
    *record = CGI_namval{};

    // Ends the current token with a NUL at AT in the area.
    auto end_token = [&](size_t at) {
        area[at] = '\0';
        used = at + 1;
        if (in_value)
            record->value = area + token;
        else
            record->name = area + token;
    };

    // Acts on C, an "=", "&" or LF that the area holds at AT: ends the
    // token there if C ends it, and after an "&" or a LF begins the next
    // record, or finds the table full.
    auto take_stop = [&](char c, size_t at) {
        if (c == '=' ? in_value : c == '\n' && !in_value)
            return;
        end_token(at);
        token = at + 1;
        if (c == '=') {
            in_value = true;
        } else if (filled == count) {
            full = true;
        } else {
            record = &table[filled++];
            *record = CGI_namval{};
            in_value = false;
        }
    };

    while (!full) {
        char c = text[in];
        if (c == '%') {
            // Two hexadecimal digits lie within the token whatever ends it;
            // any other escape is decoded as decode_text() decodes it within
            // its token, whose end is found once for all its escapes.
            int byte = hex_escape(text + in);
            if (byte < 0) {
                if (token_end <= in) {
                    token_end = in + 1 +
                                (in_value ? find_either(text + in, length - in, '&', '\n')
                                          : find_either(text + in, length - in, '=', '&'));
                }
                byte = decode_escape(text + in, token_end - 1 - in);
            }
            area[out++] = static_cast<char>(byte < 0 ? '%' : byte);
            in += byte < 0 ? 1 : 3;
            continue;
        }
#if NORVEL_USE_SSE2
        if (length - in >= 16) {
            // The 16 bytes at IN, "+" as spaces, stored whole: the bytes from
            // a "%" on are overwritten later.  OUT + 16 stays within the
            // area because IN + 16 stays within the string.
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + in));
            __m128i stops = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')),
                             _mm_cmpeq_epi8(bytes, _mm_set1_epi8('&'))),
                _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                             _mm_cmpeq_epi8(bytes, _mm_set1_epi8('%'))));
            __m128i pluses = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+'));
            bytes = _mm_xor_si128(bytes, _mm_and_si128(pluses, _mm_set1_epi8('+' ^ ' ')));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(area + out), bytes);
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
            size_t step = 16;
            while (mask != 0 && !full) {
                size_t at = static_cast<size_t>(__builtin_ctz(mask));
                mask &= mask - 1;
                char stop = text[in + at];
                if (stop == '%') {
                    step = at; // decoded on the next round
                    break;
                }
                take_stop(stop, out + at);
            }
            in += step;
            out += step;
            continue;
        }
#endif
        if (in == length)
            break;
        area[out] = c == '+' ? ' ' : c;
        if (c == '=' || c == '&' || c == '\n')
            take_stop(c, out);
        in++;
        out++;
    }
    if (!full)
        end_token(out);
    return {filled, used};
}

// Sets every field of the first COUNT records to zero.
NORVEL_OWN_LOOPS void zero_records(CGI_namval *table, int count)
{
    for (int i = 0; i < count; i++)
        table[i] = CGI_namval{};
}

} // namespace

int split_pairs(const char *string, size_t length, CGI_namval *table, int count)
{
    if (length == 0)
        return CGI_ERR_EMPTY;

    const char *at = string;
    const char *end = string + length;
    bool ended = false; // the NUL has been consumed
    for (int i = 0; i < count; i++) {
        CGI_namval &record = table[i];
        record.name = nullptr;
        record.value = nullptr;
        if (ended)
            continue;

        // A name ends at "=", "&" or the NUL, and a LF is part of it.
        size_t name_length = find_either(at, static_cast<size_t>(end - at), '=', '&');
        char stop = at[name_length];
        record.name = decoded_copy(at, name_length);
        if (record.name == nullptr) {
            clear_records(table, i + 1);
            return CGI_ERR_NO_MEMORY;
        }
        at += name_length;
        if (stop == '\0') {
            ended = true;
            continue;
        }
        at++;
        if (stop == '&')
            continue;

        // A value ends at "&", LF or the NUL; further "=" belong to it.
        size_t value_length = find_either(at, static_cast<size_t>(end - at), '&', '\n');
        stop = at[value_length];
        record.value = decoded_copy(at, value_length);
        if (record.value == nullptr) {
            clear_records(table, i + 1);
            return CGI_ERR_NO_MEMORY;
        }
        at += value_length;
        if (stop == '\0')
            ended = true;
        else
            at++;
    }
    return CGI_SUCCESS;
}

NORVEL_OWN_LOOPS int split_into_load(const char *string, size_t length, CGI_namval *table,
                                     int count)
{
    if (length == 0 || count < 1) {
        zero_records(table, count);
        return length == 0 ? CGI_ERR_EMPTY : CGI_SUCCESS;
    }
    string_area &area = cgi_load_strings;
    if (area.next == nullptr || static_cast<size_t>(area.end - area.next) <= length)
        return CGI_ERR_NO_MEMORY;

    // The records after the end of the string stay null.
    load_cut cut = cut_load(string, length, table, count, area.next);
    zero_records(table + cut.filled, count - cut.filled);
    area.next += cut.used;
    return CGI_SUCCESS;
}

} // namespace norvel

extern "C" int CGI_split_namval(const char *string, CGI_namval *table, int count)
{
    return norvel::split_pairs(string, strlen(string), table, count);
}
