// SPDX-License-Identifier: MIT
// Numbers for JSON.  Integers are written digit by digit.  A double takes
// one of two ways.
//
// The doubles that programs mostly write, those from 0.001 to 2^53 in
// magnitude, are written in fixed notation with the fewest decimals that
// read back, found exactly: every real number closer to the double than to
// its neighbours (the rounding interval) reads back as the double, so the
// shortest decimal in that interval is wanted.  The interval's ends, and
// the double itself, are exact fractions with a power of two below them;
// multiplied by a power of ten in 128-bit integers, the fewest decimals
// for which an integer lies between the ends give the digits, the integer
// nearest the double among them.  No rounding happens anywhere, so the
// result reads back exactly, and it is the shortest.
//
// Every other double is printed by snprintf() with the fewest significant
// digits that read back exactly (17 always do).  That way goes through the
// "C" locale, set for the calling thread alone, so that the program's
// LC_NUMERIC can neither put a "," in the number nor change the parse that
// checks it.
#include "json/number.h"

#include <locale.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace norvel {
namespace json {
namespace {

__extension__ typedef unsigned __int128 uint128;

// "00" to "99", so that digits go two at a time.
constexpr char digit_pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233"
                               "34353637383940414243444546474849505152535455565758596061626364656667"
                               "6869707172737475767778798081828384858687888990919293949596979899";

// Writes VALUE at TARGET, which has room for 24 bytes (more than the
// digits: a copy of fixed length costs no call).
size_t format_unsigned(unsigned long long value, char *target)
{
    // The digits end at the middle, so that 24 bytes from the first of
    // them stay inside.
    char digits[48];
    char *at = digits + 24;
    while (value >= 100) {
        unsigned pair = static_cast<unsigned>(value % 100);
        value /= 100;
        at -= 2;
        memcpy(at, digit_pairs + 2 * pair, 2);
    }
    if (value >= 10) {
        at -= 2;
        memcpy(at, digit_pairs + 2 * value, 2);
    } else {
        *--at = static_cast<char>('0' + value);
    }
    size_t count = static_cast<size_t>(digits + 24 - at);
    memcpy(target, at, 24);
    return count;
}

// Writes SCALED / 10^DECIMALS (SCALED not negative) in fixed notation.
size_t format_fixed(unsigned long long scaled, int decimals, char *target)
{
    char digits[32];
    size_t count = format_unsigned(scaled, digits);
    size_t length = 0;
    size_t fraction = static_cast<size_t>(decimals);
    if (count <= fraction) {
        // Below 1: "0." and the zeros before the first digit.
        target[length++] = '0';
        target[length++] = '.';
        for (size_t i = count; i < fraction; i++)
            target[length++] = '0';
        memcpy(target + length, digits, count);
        return length + count;
    }
    memcpy(target, digits, count - fraction);
    length = count - fraction;
    if (fraction > 0) {
        target[length++] = '.';
        memcpy(target + length, digits + count - fraction, fraction);
        length += fraction;
    }
    return length;
}

// The least and the greatest integer in the interval from LOW / 2^SHIFT to
// HIGH / 2^SHIFT, its ends included when INCLUSIVE; false when there is
// none.
bool integers_between(uint128 low, uint128 high, int shift, bool inclusive,
                      unsigned long long *least, unsigned long long *greatest)
{
    uint128 mask = (uint128{1} << shift) - 1;
    uint128 first = low >> shift;
    if ((low & mask) != 0 || !inclusive)
        first++;
    uint128 last = high >> shift;
    if ((high & mask) == 0 && !inclusive)
        last--;
    if (first > last)
        return false;
    *least = static_cast<unsigned long long>(first);
    *greatest = static_cast<unsigned long long>(last);
    return true;
}

constexpr unsigned long long powers_of_ten[] = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
    10000000000000000ULL,
    100000000000000000ULL,
    1000000000000000000ULL,
    10000000000000000000ULL,
};

uint128 times_power_of_ten(uint128 value, int exponent)
{
    if (exponent > 19) {
        value *= powers_of_ten[19];
        exponent -= 19;
    }
    return value * powers_of_ten[exponent];
}

// About how many digits MAGNITUDE (0.001 or more) has before the point:
// 0 from 0.1 up, -1 and -2 below.  Being off by one costs only a step of
// the search.
int digits_before_point(double magnitude)
{
    if (magnitude < 1)
        return magnitude >= 0.1 ? 0 : magnitude >= 0.01 ? -1 : -2;
    int digits = 1;
    while (digits < 17 && magnitude >= static_cast<double>(powers_of_ten[digits]))
        digits++;
    return digits;
}

// The exact way, for magnitudes from 0.001 up to 2^53: the length
// written, or 0 when NUMBER lies outside them.  The search starts at 17
// significant digits, which always have an integer between the ends, and
// takes a decimal off while one remains: dividing the least and the
// greatest integer by ten, rounding up and down, gives those of one
// decimal fewer exactly.
size_t format_shortest_fixed(double number, char *target)
{
    double magnitude = fabs(number);
    if (!(magnitude >= 0.001 && magnitude < 9007199254740992.0))
        return 0;
    uint64_t bits;
    memcpy(&bits, &number, sizeof bits);
    int biased = static_cast<int>(bits >> 52 & 0x7FF);
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    // magnitude = significand * 2^exponent, and 2^-62 < magnitude < 2^53.
    uint64_t significand = fraction | uint64_t{1} << 52;
    int exponent = biased - 1075;
    // Four times the significand, and the ends of the rounding interval on
    // the same scale: halfway to each neighbour, a quarter of the way below
    // a power of two, where the neighbour beneath is nearer.
    uint128 value = uint128{significand} << 2;
    uint128 low = value - (fraction == 0 ? 1 : 2);
    uint128 high = value + 2;
    int shift = 2 - exponent; // 2 to 64: the scale's power of two
    // Round to even: the ends read back as NUMBER when its significand is
    // even.
    bool inclusive = (significand & 1) == 0;

    int decimals = 17 - digits_before_point(magnitude);
    if (decimals < 0)
        decimals = 0;
    value = times_power_of_ten(value, decimals);
    low = times_power_of_ten(low, decimals);
    high = times_power_of_ten(high, decimals);
    unsigned long long least, greatest;
    while (!integers_between(low, high, shift, inclusive, &least, &greatest)) {
        if (++decimals > 20)
            return 0;
        value *= 10;
        low *= 10;
        high *= 10;
    }
    // Two decimals at a time while they go, then perhaps one more.
    int dropped = 0;
    while (dropped + 2 <= decimals && (least + 99) / 100 <= greatest / 100) {
        least = (least + 99) / 100;
        greatest /= 100;
        dropped += 2;
    }
    if (dropped < decimals && (least + 9) / 10 <= greatest / 10) {
        least = (least + 9) / 10;
        greatest /= 10;
        dropped++;
    }
    // The integer nearest the double, at the decimals kept, within the
    // interval.  Rounding VALUE's integer part is enough: adding its
    // fraction cannot carry past a multiple of 10^DROPPED.
    unsigned long long digits;
    if (dropped == 0) {
        digits = static_cast<unsigned long long>((value + (uint128{1} << (shift - 1))) >> shift);
    } else {
        unsigned long long whole = static_cast<unsigned long long>(value >> shift);
        digits = (whole + 5 * powers_of_ten[dropped - 1]) / powers_of_ten[dropped];
    }
    if (digits < least)
        digits = least;
    if (digits > greatest)
        digits = greatest;
    size_t length = 0;
    if (signbit(number))
        target[length++] = '-';
    return length + format_fixed(digits, decimals - dropped, target + length);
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
    size_t length = format_shortest_fixed(number, target);
    return length != 0 ? length : format_general(number, target);
}

} // namespace json
} // namespace norvel
