// SPDX-License-Identifier: MIT
// Numbers for JSON.  Integers are written digit by digit.  A double is
// written as JavaScript writes it: the fewest significant digits that read
// back as the double, the nearest of them to it, in fixed notation from
// 1e-6 up to below 1e21 and with an exponent beyond.  Neither way rounds
// anywhere, and neither reads the locale.
//
// The doubles that programs mostly write, those from 0.001 to 2^53 in
// magnitude, take a short way, exact in 128-bit integers: every real
// number closer to the double than to its neighbours (the rounding
// interval) reads back as the double, so the shortest decimal in that
// interval is wanted.  The interval's ends, and the double itself, are
// exact fractions with a power of two below them; multiplied by a power
// of ten, the integers between the ends are the decimals of that many
// places that read back (see format_shortest_fixed()).  In that range the
// fewest decimals are the fewest significant digits.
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

// The least and the greatest integer in the interval from LOW / 2^SHIFT to
// HIGH / 2^SHIFT, its ends included when INCLUSIVE; false when there is
// none.  Rounding up and down by adding before the shift, with no branch.
bool integers_between(uint128 low, uint128 high, int shift, bool inclusive,
                      unsigned long long *least, unsigned long long *greatest)
{
    uint128 exclusive = inclusive ? 0 : 1;
    uint128 first = (low + ((uint128{1} << shift) - 1) + exclusive) >> shift;
    uint128 last = (high - exclusive) >> shift;
    *least = static_cast<unsigned long long>(first);
    *greatest = static_cast<unsigned long long>(last);
    return first <= last;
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

// The eight decimal digits of VALUE (below 10^8), zeros in front, as
// characters in one word, the first digit in its lowest byte.  The digits
// are split in the word's lanes, all lanes at once: into halves of four
// digits, each half into two pairs, each pair into two digits, each split
// a multiplication by a fraction just above 1/100 or 1/10 that is exact
// for the lane's values.
uint64_t eight_digits(uint32_t value)
{
    uint64_t halves = value / 10000 | static_cast<uint64_t>(value % 10000) << 32;
    uint64_t hundreds = (halves * 10486) >> 20 & 0x0000007F0000007Fu;
    uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
    uint64_t tens = (pairs * 103) >> 10 & 0x000F000F000F000Fu;
    uint64_t digits = tens | (pairs - tens * 10) << 8;
    return digits + 0x3030303030303030u;
}

// Stores the last COUNT (1 to 8) digits of the eight in WORD at TARGET, in
// one store of eight bytes.
void put_last_digits(uint64_t word, size_t count, char *target)
{
    word >>= 8 * (8 - count);
    memcpy(target, &word, 8);
}

// Writes VALUE, below 10^COUNT, in exactly COUNT digits (1 to 20), zeros
// in front.  The digits are made in registers and stored eight bytes at a
// time, never read back: TARGET needs room for eight bytes more.
void put_digits(unsigned long long value, size_t count, char *target)
{
    constexpr uint32_t eight = 100000000;
    if (count <= 8) {
        put_last_digits(eight_digits(static_cast<uint32_t>(value)), count, target);
        return;
    }
    uint32_t low = static_cast<uint32_t>(value % eight);
    value /= eight;
    if (count <= 16) {
        put_last_digits(eight_digits(static_cast<uint32_t>(value)), count - 8, target);
    } else {
        put_last_digits(eight_digits(static_cast<uint32_t>(value / eight)), count - 16, target);
        put_last_digits(eight_digits(static_cast<uint32_t>(value % eight)), 8, target + count - 16);
    }
    put_last_digits(eight_digits(low), 8, target + count - 8);
}

// How many decimal digits VALUE has (0 has one).
size_t decimal_length(unsigned long long value)
{
    // From the bit length, one guess that is exact or one short: 1233 /
    // 4096 is just above log10(2).
    size_t bits = static_cast<size_t>(64 - __builtin_clzll(value | 1));
    size_t guess = bits * 1233 >> 12;
    return value >= powers_of_ten[guess] ? guess + 1 : (guess > 0 ? guess : 1);
}

size_t format_unsigned(unsigned long long value, char *target)
{
    size_t count = decimal_length(value);
    put_digits(value, count, target);
    return count;
}

// Writes DIGITS / 10^DECIMALS (DECIMALS at most 20) in fixed notation,
// DIGITS being the decimal chosen for MAGNITUDE.  Its integer part is
// MAGNITUDE's or one more (9.9999999999999999 gives 10), as the decimal
// lies nearer to MAGNITUDE than any integer between them would: found so,
// it needs no division.
size_t format_fixed(unsigned long long digits, int decimals, double magnitude, char *target)
{
    if (decimals == 0)
        return format_unsigned(digits, target);
    unsigned long long unit = powers_of_ten[decimals];
    auto whole = static_cast<unsigned long long>(magnitude);
    unsigned long long fraction = digits - whole * unit;
    if (fraction >= unit) {
        whole++;
        fraction -= unit;
    }
    size_t length = 1;
    if (whole == 0)
        target[0] = '0';
    else
        length = format_unsigned(whole, target);
    target[length++] = '.';
    put_digits(fraction, static_cast<size_t>(decimals), target + length);
    return length + static_cast<size_t>(decimals);
}

// The inverse of the odd NUMBER modulo 2^64: each step of Newton's
// iteration doubles the bits that are right, from the three of NUMBER
// itself.
constexpr uint64_t inverse_modulo_2_64(uint64_t number)
{
    uint64_t inverse = number;
    for (int i = 0; i < 5; i++)
        inverse *= 2 - number * inverse;
    return inverse;
}

constexpr uint64_t rotate_right(uint64_t value, int bits)
{
    return value >> bits | value << (64 - bits);
}

// Takes COUNT zeros off the end of DIGITS when it has them and STRIPPED
// stays within LIMIT; the choice is made by selection rather than a
// branch that the numbers would make hard to predict.  8, 4, 2 and 1 in
// turn take off as many as there are (at most 15: DIGITS is below 2^53),
// up to LIMIT.  A multiple of 10^COUNT is a multiple of 2^COUNT times one
// of 5^COUNT: times the inverse of 5^COUNT it becomes its quotient shifted
// up by COUNT bits, and rotated back it is the quotient; any other number
// rotates to more than any quotient can be.  One product, no division.
template <int count> void strip_zeros(unsigned long long &digits, int &stripped, int limit)
{
    constexpr uint64_t five_power = powers_of_ten[count] >> count;
    constexpr uint64_t inverse = inverse_modulo_2_64(five_power);
    constexpr uint64_t largest_quotient = UINT64_MAX / powers_of_ten[count];
    uint64_t quotient = rotate_right(digits * inverse, count);
    bool zeros = quotient <= largest_quotient && stripped + count <= limit;
    digits = zeros ? quotient : digits;
    stripped += zeros ? count : 0;
}

// The exact way, for magnitudes from 0.001 up to 2^53: the length
// written, or 0 when NUMBER lies outside them.
//
// The scale is 10^DECIMALS at which the rounding interval spans from 1 up
// to 10 units.  There is then always an integer in it, and at most one
// multiple of 10.  When there is one, it is the only decimal in the
// interval with one decimal fewer, so the shortest: what is left is to take
// its trailing zeros off.  When there is none, the shortest have DECIMALS
// decimals, and the one nearest the double is the double rounded to an
// integer, or the nearest end when that falls outside.
size_t format_shortest_fixed(double number, char *target)
{
    double magnitude = fabs(number);
    if (!(magnitude >= 0.001 && magnitude < 9007199254740992.0))
        return 0;
    uint64_t bits;
    memcpy(&bits, &number, sizeof bits);
    int biased = static_cast<int>(bits >> 52 & 0x7FF);
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    // magnitude = significand * 2^exponent, and 2^-62 <= 2^exponent <= 1.
    uint64_t significand = fraction | uint64_t{1} << 52;
    int exponent = biased - 1075;
    int shift = 2 - exponent; // 2 to 64: the scale's power of two
    // Round to even: the ends read back as NUMBER when its significand is
    // even.
    bool inclusive = (significand & 1) == 0;

    // The interval is 2^exponent wide, from 10^-DECIMALS up to below ten
    // times that (78913 / 2^18 is log10(2) within what these exponents
    // need); below a power of two it is three quarters of that, and one
    // more decimal may be wanted.
    int decimals = exponent == 0 ? 0 : ((-exponent * 78913) >> 18) + 1;
    bool nearer_below = fraction == 0;
    if (nearer_below && uint128{3} * powers_of_ten[decimals] < uint128{1} << shift)
        decimals++;
    // Four times the significand, and the ends of the interval on the same
    // scale (halfway to each neighbour, a quarter of the way below a power
    // of two), all times 10^DECIMALS: one product.
    unsigned long long power = powers_of_ten[decimals];
    uint128 value = uint128{significand << 2} * power;
    uint128 low = value - (nearer_below ? power : uint128{power} << 1);
    uint128 high = value + (uint128{power} << 1);
    unsigned long long least, greatest;
    if (!integers_between(low, high, shift, inclusive, &least, &greatest))
        return 0; // never, at this scale; the general way would do

    unsigned long long digits;
    int dropped = 0;
    unsigned long long tens = (least + 9) / 10;
    if (decimals > 0 && tens * 10 <= greatest) {
        digits = tens;
        dropped = 1;
        strip_zeros<8>(digits, dropped, decimals);
        strip_zeros<4>(digits, dropped, decimals);
        strip_zeros<2>(digits, dropped, decimals);
        strip_zeros<1>(digits, dropped, decimals);
    } else {
        // Rounded to even: only a fraction of exactly one half is a tie.
        uint128 below_point = value & ((uint128{1} << shift) - 1);
        uint128 half = uint128{1} << (shift - 1);
        digits = static_cast<unsigned long long>(value >> shift);
        digits += below_point > half || (below_point == half && (digits & 1) != 0) ? 1 : 0;
        digits = digits < least ? least : digits > greatest ? greatest : digits;
    }
    size_t length = 0;
    if (signbit(number))
        target[length++] = '-';
    return length + format_fixed(digits, decimals - dropped, magnitude, target + length);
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
