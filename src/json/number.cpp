// SPDX-License-Identifier: MIT
// Numbers for JSON.  Integers are written digit by digit.  A double is
// written as JavaScript writes it: the fewest significant digits that read
// back as the double, the nearest of them to it, in fixed notation from
// 1e-6 up to below 1e21 and with an exponent beyond.  Neither way rounds
// anywhere, and neither reads the locale.
//
// The doubles that programs mostly write, those from 0.001 to 2^53 in
// magnitude, take a short way: the fewest decimals that read back, found
// exactly.  Every real number closer to the double than to its neighbours
// (the rounding interval) reads back as the double, so the shortest
// decimal in that interval is wanted.  The interval's ends, and the double
// itself, are exact fractions with a power of two below them; multiplied
// by a power of ten in 128-bit integers, the fewest decimals for which an
// integer lies between the ends give the digits, the integer nearest the
// double among them (the even one of two equally near, as 0.25 between
// 0.2 and 0.3).  In that range the fewest decimals are the fewest
// significant digits.
//
// Every other double goes the general way, shortest_digits(), in big
// integers.
#include "json/number.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "json/shortest_digits.h"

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
    // interval; of two equally near, the even one.  Rounding VALUE's
    // integer part is enough: adding its fraction cannot carry past a
    // multiple of 10^DROPPED, and only a fraction of 0 can make a tie.
    uint128 fraction_mask = (uint128{1} << shift) - 1;
    uint128 below_point = value & fraction_mask;
    unsigned long long digits;
    bool tie;
    if (dropped == 0) {
        uint128 half = uint128{1} << (shift - 1);
        digits = static_cast<unsigned long long>((value + half) >> shift);
        tie = below_point == half;
    } else {
        unsigned long long whole = static_cast<unsigned long long>(value >> shift);
        unsigned long long half = 5 * powers_of_ten[dropped - 1];
        unsigned long long rest = whole % powers_of_ten[dropped];
        digits = whole / powers_of_ten[dropped] + (rest >= half ? 1 : 0);
        tie = rest == half && below_point == 0;
    }
    if (tie && (digits & 1) != 0)
        digits--;
    if (digits < least)
        digits = least;
    if (digits > greatest)
        digits = greatest;
    size_t length = 0;
    if (signbit(number))
        target[length++] = '-';
    return length + format_fixed(digits, decimals - dropped, target + length);
}

// Writes the LENGTH bytes at TEXT and returns the length, for the pieces of
// a number.
size_t put(char *target, const char *text, size_t length)
{
    memcpy(target, text, length);
    return length;
}

// Writes DIGITS with an exponent, as "1e+21", "1.5e-9", "5e-324": one digit
// before the point, the rest (if any) after it.
size_t format_exponent(const decimal_digits &digits, char *target)
{
    size_t length = put(target, digits.digits, 1);
    if (digits.count > 1) {
        target[length++] = '.';
        length += put(target + length, digits.digits + 1, static_cast<size_t>(digits.count - 1));
    }
    int exponent = digits.point - 1;
    target[length++] = 'e';
    target[length++] = exponent < 0 ? '-' : '+';
    // One to three digits, from -324 to +308.
    unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    if (magnitude >= 100)
        target[length++] = static_cast<char>('0' + magnitude / 100);
    if (magnitude >= 10)
        target[length++] = static_cast<char>('0' + magnitude / 10 % 10);
    target[length++] = static_cast<char>('0' + magnitude % 10);
    return length;
}

// Writes DIGITS in fixed notation: the zeros that place them before or
// after the point, and the point where it falls among them.
size_t format_placed(const decimal_digits &digits, char *target)
{
    size_t count = static_cast<size_t>(digits.count);
    size_t length = 0;
    if (digits.point <= 0) {
        length = put(target, "0.", 2);
        for (int i = digits.point; i < 0; i++)
            target[length++] = '0';
        return length + put(target + length, digits.digits, count);
    }
    size_t point = static_cast<size_t>(digits.point);
    if (point >= count) {
        length = put(target, digits.digits, count);
        for (size_t i = count; i < point; i++)
            target[length++] = '0';
        return length;
    }
    length = put(target, digits.digits, point);
    target[length++] = '.';
    return length + put(target + length, digits.digits + point, count - point);
}

// The general way, for every magnitude: the shortest digits found exactly,
// placed as JavaScript places them (fixed notation from 1e-6 up to below
// 1e21, an exponent beyond).
size_t format_general(double number, char *target)
{
    size_t length = 0;
    if (signbit(number))
        target[length++] = '-';
    decimal_digits digits = shortest_digits(fabs(number));
    if (digits.point > -6 && digits.point <= 21)
        return length + format_placed(digits, target + length);
    return length + format_exponent(digits, target + length);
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
    if (number == 0) {
        bool negative = signbit(number);
        memcpy(target, negative ? "-0.0" : "0", negative ? 4 : 1);
        return negative ? 4 : 1;
    }
    size_t length = format_shortest_fixed(number, target);
    return length != 0 ? length : format_general(number, target);
}

} // namespace json
} // namespace norvel
