// SPDX-License-Identifier: MIT
// The Range header: "bytes=" (the unit compared without case), then a
// comma-separated list of "A-B", "A-" and "-N", with blanks after "=",
// around the commas and at the end.  A header that does not parse as a
// whole is ignored, as RFC 9110 lets a server do, rather than answered in
// part.  Numbers are read as unsigned 64-bit values: one that does not
// fit makes the header unparsable, and one beyond any file's size (which
// off_t keeps below 2^63) is simply beyond this file's end.
#include "files/byte_ranges.h"

#include <stdint.h>

#include "intake/text.h"

namespace norvel {
namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The decimal number at TEXT into *VALUE, and the byte after it; null when
// no digit starts TEXT or the number needs more than 64 bits.
const char *read_number(const char *text, uint64_t *value)
{
    if (!is_digit(*text))
        return nullptr;
    uint64_t number = 0;
    for (; is_digit(*text); text++) {
        unsigned digit = static_cast<unsigned>(*text - '0');
        if (number > (UINT64_MAX - digit) / 10)
            return nullptr;
        number = number * 10 + digit;
    }
    *value = number;
    return text;
}

// "bytes=" without regard to case, and the byte after it.
const char *after_unit(const char *text)
{
    const char unit[] = "bytes=";
    for (const char *u = unit; *u != '\0'; u++, text++) {
        char c = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text + ('a' - 'A')) : *text;
        if (c != *u)
            return nullptr;
    }
    return text;
}

// One range as sent: an int-range (first, and last or none) or a suffix.
struct asked_range {
    bool suffix;
    bool has_last;
    uint64_t first; // or the suffix's length
    uint64_t last;
};

const char *read_asked_range(const char *text, asked_range *s)
{
    s->suffix = *text == '-';
    if (s->suffix)
        return read_number(text + 1, &s->first);
    text = read_number(text, &s->first);
    if (text == nullptr || *text != '-')
        return nullptr;
    text++;
    s->has_last = is_digit(*text);
    if (!s->has_last)
        return text;
    text = read_number(text, &s->last);
    return text != nullptr && s->last >= s->first ? text : nullptr;
}

// The bytes of a file of SIZE (above 0) that S names, clipped to its end;
// false when it names none of them.
bool clip(const asked_range &s, uint64_t size, byte_range *range)
{
    if (s.suffix) {
        if (s.first == 0)
            return false;
        uint64_t length = s.first < size ? s.first : size;
        *range = {static_cast<long long>(size - length), static_cast<long long>(size - 1)};
        return true;
    }
    if (s.first >= size)
        return false;
    uint64_t last = s.has_last && s.last < size ? s.last : size - 1;
    *range = {static_cast<long long>(s.first), static_cast<long long>(last)};
    return true;
}

void sort_by_first(byte_range *ranges, int count)
{
    for (int i = 1; i < count; i++) {
        byte_range moving = ranges[i];
        int j = i;
        for (; j > 0 && ranges[j - 1].first > moving.first; j--)
            ranges[j] = ranges[j - 1];
        ranges[j] = moving;
    }
}

// Sorts the ranges and merges those that overlap or touch; the count left.
int coalesce(byte_range *ranges, int count)
{
    sort_by_first(ranges, count);
    int kept = 0;
    for (int i = 0; i < count; i++) {
        if (kept > 0 && ranges[i].first <= ranges[kept - 1].last + 1) {
            if (ranges[i].last > ranges[kept - 1].last)
                ranges[kept - 1].last = ranges[i].last;
        } else {
            ranges[kept++] = ranges[i];
        }
    }
    return kept;
}

} // namespace

byte_ranges parse_byte_ranges(const char *header, long long size)
{
    byte_ranges result{};
    result.answer = byte_ranges::whole;
    const char *at = after_unit(header);
    if (at == nullptr)
        return result;
    int sent = 0;
    int satisfiable = 0;
    uint64_t total = 0;
    uint64_t file_size = static_cast<uint64_t>(size);
    at = skip_blanks(at);
    while (*at != '\0') {
        if (*at == ',') {
            at = skip_blanks(at + 1);
            continue;
        }
        asked_range s{};
        at = read_asked_range(at, &s);
        if (at == nullptr || ++sent > most_ranges)
            return result;
        byte_range range;
        if (file_size > 0 && clip(s, file_size, &range)) {
            result.ranges[satisfiable++] = range;
            // Each range holds at most the file, and the total is checked
            // as it grows: it cannot wrap.
            total += static_cast<uint64_t>(range.last - range.first + 1);
            if (total > file_size)
                return result;
        }
        at = skip_blanks(at);
        if (*at != ',' && *at != '\0')
            return result;
    }
    if (sent == 0)
        return result;
    if (satisfiable == 0) {
        result.answer = byte_ranges::unsatisfiable;
        return result;
    }
    result.answer = byte_ranges::partial;
    result.count = coalesce(result.ranges, satisfiable);
    return result;
}

} // namespace norvel
