// SPDX-License-Identifier: MIT
// The checks of a text from anywhere (a field, a path segment, a JSON
// member): an integer, a decimal number, one of a set of words, a text.
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "export.h"
#include "intake/text.h"
#include "utf8.h"

namespace norvel {
namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads TEXT as an integer: an optional sign and one or more digits.
// Returns CGI_SUCCESS, CGI_ERR_INVALID, or CGI_ERR_RANGE beyond long.
int read_long(const char *text, long *number)
{
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        text++;
    const char *digits = text;
    while (is_digit(*text))
        text++;
    if (text == digits || *text != '\0')
        return CGI_ERR_INVALID;
    // The magnitude is gathered unsigned, where LONG_MIN's fits too.
    unsigned long limit = negative ? 0ul - static_cast<unsigned long>(LONG_MIN)
                                   : static_cast<unsigned long>(LONG_MAX);
    unsigned long magnitude = 0;
    for (const char *c = digits; *c != '\0'; c++) {
        unsigned long digit = static_cast<unsigned long>(*c - '0');
        if (magnitude > (limit - digit) / 10)
            return CGI_ERR_RANGE;
        magnitude = magnitude * 10 + digit;
    }
    *number = negative ? static_cast<long>(0ul - magnitude) : static_cast<long>(magnitude);
    return CGI_SUCCESS;
}

// Skips a run of digits; whether there was one.
bool skip_digits(const char **text)
{
    const char *start = *text;
    while (is_digit(**text))
        ++*text;
    return *text != start;
}

// Whether TEXT is a decimal number: [+-]?(D+(.D*)?|.D+)([eE][+-]?D+)?
bool is_decimal(const char *text)
{
    if (*text == '+' || *text == '-')
        text++;
    bool integer = skip_digits(&text);
    bool fraction = false;
    if (*text == '.') {
        text++;
        fraction = skip_digits(&text);
    }
    if (!integer && !fraction)
        return false;
    if (*text == 'e' || *text == 'E') {
        text++;
        if (*text == '+' || *text == '-')
            text++;
        if (!skip_digits(&text))
            return false;
    }
    return *text == '\0';
}

// Converts a decimal number in the "C" locale, whatever the program's: with
// its decimal mark a "." would end the number early.  Asking for the "C"
// locale allocates nothing.
double convert_decimal(const char *text)
{
    locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c_locale == static_cast<locale_t>(nullptr))
        return strtod(text, nullptr);
    double number = strtod_l(text, nullptr, c_locale);
    freelocale(c_locale);
    return number;
}

// Whether code point CP, read from a valid sequence, is a control character
// a text field may not hold: U+0000 to U+001F but tab, LF and CR, and U+007F
// to U+009F.
bool is_forbidden_control(unsigned cp)
{
    if (cp < 0x20)
        return cp != '\t' && cp != '\n' && cp != '\r';
    return cp >= 0x7F && cp <= 0x9F;
}

// Whether TEXT, LENGTH bytes, is valid UTF-8 without a forbidden control
// character.
bool is_clean_text(const char *text, size_t length)
{
    const unsigned char *at = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = at + length;
    while (at < end) {
        unsigned char lead = *at;
        if (lead < 0x80) {
            if (is_forbidden_control(lead))
                return false;
            at++;
            continue;
        }
        bool valid;
        size_t size = utf8_sequence(at, end, &valid);
        if (!valid)
            return false;
        // The C1 controls are the two-byte sequences C2 80 to C2 9F.
        if (lead == 0xC2 && at[1] <= 0x9F)
            return false;
        at += size;
    }
    return true;
}

} // namespace
} // namespace norvel

using namespace norvel;

extern "C" {

int CGI_parse_long(const char *text, long min, long max, long *out)
{
    if (text == nullptr || *text == '\0' || out == nullptr)
        return CGI_ERR_MISSING;
    long number;
    int status = read_long(text, &number);
    if (status != CGI_SUCCESS)
        return status;
    if (number < min || number > max)
        return CGI_ERR_RANGE;
    *out = number;
    return CGI_SUCCESS;
}

int CGI_parse_double(const char *text, double min, double max, double *out)
{
    if (text == nullptr || *text == '\0' || out == nullptr)
        return CGI_ERR_MISSING;
    if (!is_decimal(text))
        return CGI_ERR_INVALID;
    double number = convert_decimal(text);
    // Written so that a NaN bound admits nothing.
    if (!isfinite(number) || !(number >= min && number <= max))
        return CGI_ERR_RANGE;
    *out = number;
    return CGI_SUCCESS;
}

int CGI_parse_choice(const char *text, const char *const *choices, int count, int *out)
{
    if (text == nullptr || *text == '\0' || out == nullptr)
        return CGI_ERR_MISSING;
    for (int i = 0; choices != nullptr && i < count; i++) {
        if (choices[i] != nullptr && same_text(choices[i], text)) {
            *out = i;
            return CGI_SUCCESS;
        }
    }
    return CGI_ERR_INVALID;
}

int CGI_check_text(const char *text, size_t length, size_t min_bytes, size_t max_bytes)
{
    if (text == nullptr)
        return CGI_ERR_MISSING;
    if (!is_clean_text(text, length))
        return CGI_ERR_INVALID;
    if (length < min_bytes || length > max_bytes)
        return CGI_ERR_RANGE;
    return CGI_SUCCESS;
}

} // extern "C"
