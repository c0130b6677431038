// SPDX-License-Identifier: MIT
// UTF-8 sequences, as the JSON string writer, the text getter and the file
// labels read them: well-formed as Unicode defines it (Table 3-7), with no
// overlong form, no surrogate and nothing beyond U+10FFFF.
#ifndef NORVEL_SRC_UTF8_H
#define NORVEL_SRC_UTF8_H

#include <stddef.h>

namespace norvel {

// The range that the second byte of a sequence with lead byte LEAD must lie
// in; the later bytes of every sequence lie in 0x80 to 0xBF.  Narrower
// ranges after E0, ED, F0 and F4 leave out overlong forms, surrogates and
// code points beyond U+10FFFF.
struct byte_range {
    unsigned char low;
    unsigned char high;
};

inline byte_range second_byte_range(unsigned char lead)
{
    switch (lead) {
    case 0xE0: return {0xA0, 0xBF};
    case 0xED: return {0x80, 0x9F};
    case 0xF0: return {0x90, 0xBF};
    case 0xF4: return {0x80, 0x8F};
    default: return {0x80, 0xBF};
    }
}

// The length of the sequence that LEAD starts, or 0 when no valid sequence
// starts with it.
inline size_t sequence_length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// How many bytes at TEXT, before END, form a valid sequence (its length) or
// the maximal subpart of an invalid one (then *VALID is false).
inline size_t utf8_sequence(const unsigned char *text, const unsigned char *end, bool *valid)
{
    size_t length = sequence_length(text[0]);
    *valid = false;
    if (length == 0)
        return 1;
    byte_range range = second_byte_range(text[0]);
    size_t i = 1;
    for (; i < length; i++) {
        if (text + i == end || text[i] < range.low || text[i] > range.high)
            return i;
        range = {0x80, 0xBF};
    }
    *valid = true;
    return length;
}

} // namespace norvel

#endif
