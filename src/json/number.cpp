// SPDX-License-Identifier: MIT
// Numbers for JSON.  Integers are written digit by digit.  A double takes
// one of two ways.  Most doubles a program writes are short decimals (a
// price, a ratio, a whole number): for those, the fewest decimals K for
// which round(NUMBER * 10^K) / 10^K gives NUMBER back are found with a few
// multiplications; since both operands of that division are exact, the
// division rounds the decimal exactly as a correct parser does, so the
// digits found read back as NUMBER.  Every other double is printed by
// snprintf() with the fewest significant digits that read back exactly
// (17 always do).  That way goes through the "C" locale,
// set for the calling thread alone, so that the program's LC_NUMERIC can
// neither put a "," in the number nor change the parse that checks it.
#include "json/number.h"

#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace norvel {
namespace json {
namespace {

// Doubles below this magnitude hold every integer exactly.
constexpr double exact_integers = 9007199254740992.0; // 2^53

constexpr double powers_of_ten[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr int most_decimals = 15;

size_t format_unsigned(unsigned long long value, char *target)
{
    char digits[24];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < count; i++)
        target[i] = digits[count - 1 - i];
    return count;
}

// Writes the magnitude SCALED / 10^DECIMALS (SCALED not negative) in
// fixed notation.
size_t format_fixed(unsigned long long scaled, int decimals, char *target)
{
    unsigned long long unit = static_cast<unsigned long long>(powers_of_ten[decimals]);
    size_t length = format_unsigned(scaled / unit, target);
    if (decimals == 0)
        return length;
    target[length++] = '.';
    unsigned long long fraction = scaled % unit;
    for (size_t i = static_cast<size_t>(decimals); i > 0; i--) {
        target[length + i - 1] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return length + static_cast<size_t>(decimals);
}

// The short-decimal way: the length written, or 0 when NUMBER is no
// short decimal.
size_t format_short_decimal(double number, char *target)
{
    double magnitude = fabs(number);
    for (int decimals = 0; decimals <= most_decimals; decimals++) {
        double scaled = magnitude * powers_of_ten[decimals];
        if (!(scaled < exact_integers))
            return 0;
        // Rounded by hand, as nearbyint() would bring in the maths library;
        // a candidate that is off only fails the check.
        unsigned long long rounded = static_cast<unsigned long long>(scaled + 0.5);
        if (static_cast<double>(rounded) / powers_of_ten[decimals] != magnitude)
            continue;
        size_t length = 0;
        if (signbit(number))
            target[length++] = '-';
        return length + format_fixed(rounded, decimals, target + length);
    }
    return 0;
}

// The "C" locale, made on first use: glibc hands out its built-in object,
// so nothing is allocated.
locale_t c_locale()
{
    static locale_t locale = static_cast<locale_t>(0);
    if (locale == static_cast<locale_t>(0))
        locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// Writes NUMBER with DIGITS significant digits; whether that reads back.
bool format_digits(double number, int digits, char *target, int *length)
{
    *length = snprintf(target, number_room, "%.*g", digits, number);
    return strtod(target, nullptr) == number;
}

// The general way: the fewest digits that read back.  Most doubles that
// get here need 16 or 17; when 15 already do, fewer are looked for by
// halving the range.
size_t format_general(double number, char *target)
{
    locale_t c = c_locale();
    locale_t previous = c != static_cast<locale_t>(0) ? uselocale(c) : static_cast<locale_t>(0);
    int length;
    if (format_digits(number, 15, target, &length)) {
        int low = 1, high = 15;
        while (low < high) {
            int middle = (low + high) / 2;
            if (format_digits(number, middle, target, &length))
                high = middle;
            else
                low = middle + 1;
        }
        format_digits(number, high, target, &length);
    } else if (!format_digits(number, 16, target, &length)) {
        format_digits(number, 17, target, &length);
    }
    if (previous != static_cast<locale_t>(0))
        uselocale(previous);
    return static_cast<size_t>(length);
}

} // namespace

size_t format_integer(long long number, char *target)
{
    if (number >= 0)
        return format_unsigned(static_cast<unsigned long long>(number), target);
    target[0] = '-';
    // Negated as unsigned, so that the most negative value has a magnitude.
    return 1 + format_unsigned(0 - static_cast<unsigned long long>(number), target + 1);
}

size_t format_double(double number, char *target)
{
    // Negative zero keeps its sign only with a fraction: many parsers
    // read "-0" as the integer 0.
    if (number == 0 && signbit(number)) {
        memcpy(target, "-0.0", 4);
        return 4;
    }
    size_t length = format_short_decimal(number, target);
    return length != 0 ? length : format_general(number, target);
}

} // namespace json
} // namespace norvel
