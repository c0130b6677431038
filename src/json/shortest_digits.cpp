// SPDX-License-Identifier: MIT
// The shortest digits of a double, in exact arithmetic on big integers.
//
// A double V stands for every real number that reads back as it: those
// nearer to V than to either neighbour (its rounding interval), the ends
// included when V's significand is even, as a tie reads back as the even
// one.  V, the interval's low end and its high end are written as R / S,
// (R - M-) / S and (R + M+) / S in integers, scaled by a power of ten so
// that the high end is below 1.
//
// The digits of V are then made one at a time: R, M- and M+ are multiplied
// by ten, the digit is R / S and R keeps the remainder.  After each digit
// the digits so far are P, a decimal just below V, and P raised by one in
// its last digit is the decimal of that length just above V.  Any decimal
// of that length inside the interval would put P or P + 1 there too, the
// interval holding V, so the first length at which one of the two is in it
// (R < M- for P, R + M+ > S for P + 1; with "or equal" when the ends are
// included) is the shortest, and between P and P + 1 the nearer to V wins.
// P + 1 never carries: its last digit would be 9 + 1 only if P + 1 had been
// inside at the length before.
#include "json/shortest_digits.h"

#include <stdint.h>
#include <string.h>

namespace norvel {
namespace json {
namespace {

// Enough 32-bit limbs for every value the method needs: the largest is
// about 2^1140 (the power of ten that scales the least subnormal).
constexpr int big_limbs = 40;

// A natural number, least significant limb first; SIZE limbs in use, the
// top one not 0 (none for zero).
struct big_number {
    uint32_t limb[big_limbs];
    int size;
};

big_number big_from(uint64_t value)
{
    big_number n;
    n.size = 0;
    while (value != 0) {
        n.limb[n.size++] = static_cast<uint32_t>(value);
        value >>= 32;
    }
    return n;
}

void multiply_small(big_number &n, uint32_t factor)
{
    uint64_t carry = 0;
    for (int i = 0; i < n.size; i++) {
        uint64_t product = static_cast<uint64_t>(n.limb[i]) * factor + carry;
        n.limb[i] = static_cast<uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0)
        n.limb[n.size++] = static_cast<uint32_t>(carry);
}

void multiply_power_of_ten(big_number &n, int power)
{
    static constexpr uint32_t small_powers[] = {1,      10,      100,      1000,      10000,
                                                100000, 1000000, 10000000, 100000000, 1000000000};
    for (; power >= 9; power -= 9)
        multiply_small(n, small_powers[9]);
    multiply_small(n, small_powers[power]);
}

void shift_left(big_number &n, int bits)
{
    if (n.size == 0)
        return;
    int limbs = bits / 32;
    int rest = bits % 32;
    uint32_t top = rest != 0 ? n.limb[n.size - 1] >> (32 - rest) : 0;
    for (int i = n.size - 1; i >= 0; i--) {
        uint32_t below = rest != 0 && i > 0 ? n.limb[i - 1] >> (32 - rest) : 0;
        n.limb[i + limbs] = rest != 0 ? (n.limb[i] << rest | below) : n.limb[i];
    }
    for (int i = 0; i < limbs; i++)
        n.limb[i] = 0;
    n.size += limbs;
    if (top != 0)
        n.limb[n.size++] = top;
}

big_number add(const big_number &a, const big_number &b)
{
    const big_number &longer = a.size >= b.size ? a : b;
    const big_number &shorter = a.size >= b.size ? b : a;
    big_number sum;
    uint64_t carry = 0;
    for (int i = 0; i < longer.size; i++) {
        carry += longer.limb[i];
        if (i < shorter.size)
            carry += shorter.limb[i];
        sum.limb[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    sum.size = longer.size;
    if (carry != 0)
        sum.limb[sum.size++] = static_cast<uint32_t>(carry);
    return sum;
}

// A minus B, where A is at least B.
void subtract(big_number &a, const big_number &b)
{
    int64_t borrow = 0;
    for (int i = 0; i < a.size; i++) {
        int64_t difference = static_cast<int64_t>(a.limb[i]) - (i < b.size ? b.limb[i] : 0) - borrow;
        borrow = difference < 0;
        a.limb[i] = static_cast<uint32_t>(difference + (borrow << 32));
    }
    while (a.size > 0 && a.limb[a.size - 1] == 0)
        a.size--;
}

// Below 0, 0 or above 0 as A is below, equal to or above B.
int compare(const big_number &a, const big_number &b)
{
    if (a.size != b.size)
        return a.size < b.size ? -1 : 1;
    for (int i = a.size - 1; i >= 0; i--) {
        if (a.limb[i] != b.limb[i])
            return a.limb[i] < b.limb[i] ? -1 : 1;
    }
    return 0;
}

// The method's state: V = r / s, the interval from (r - low_gap) / s to
// (r + high_gap) / s.
struct scaled_value {
    big_number r, s, low_gap, high_gap;
    bool ends_included;
    int log2; // floor(log2(V))
};

// MAGNITUDE as SIGNIFICAND * 2^EXPONENT, both ends of its interval on the
// same scale.  The gaps are half the spacing of the doubles around it,
// but for a power of two above the least normal, whose lower neighbour is
// nearer by half.
scaled_value scale_binary(double magnitude)
{
    uint64_t bits;
    memcpy(&bits, &magnitude, sizeof bits);
    int biased = static_cast<int>(bits >> 52 & 0x7FF);
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    uint64_t significand = biased != 0 ? fraction | uint64_t{1} << 52 : fraction;
    int exponent = (biased != 0 ? biased : 1) - 1075;
    bool nearer_below = fraction == 0 && biased > 1;

    scaled_value v;
    v.ends_included = (significand & 1) == 0;
    v.log2 = exponent + 63 - __builtin_clzll(significand);
    int extra = nearer_below ? 2 : 1;
    v.r = big_from(significand << extra);
    v.low_gap = big_from(1);
    v.high_gap = big_from(nearer_below ? 2 : 1);
    if (exponent >= 0) {
        shift_left(v.r, exponent);
        shift_left(v.low_gap, exponent);
        shift_left(v.high_gap, exponent);
        v.s = big_from(uint64_t{1} << extra);
    } else {
        v.s = big_from(1);
        shift_left(v.s, extra - exponent);
    }
    return v;
}

// Whether the high end of V's interval is at or above 1 (above, when the
// ends are not included).
bool high_end_reaches_one(const scaled_value &v)
{
    int order = compare(add(v.r, v.high_gap), v.s);
    return v.ends_included ? order >= 0 : order > 0;
}

// Divides V by 10^POINT, with POINT the least for which the high end of
// the interval falls below 1; returns POINT.  LOG2 is floor(log2(V)).  The
// estimate, floor(LOG2 * log10(2)) by a fraction a little below log10(2)
// (78913 / 2^18; the shift rounds down, negative or not), is never above
// POINT and at most three below it.
int scale_decimal(scaled_value &v, int log2)
{
    int point = (log2 * 78913) >> 18;
    if (point >= 0) {
        multiply_power_of_ten(v.s, point);
    } else {
        multiply_power_of_ten(v.r, -point);
        multiply_power_of_ten(v.low_gap, -point);
        multiply_power_of_ten(v.high_gap, -point);
    }
    while (high_end_reaches_one(v)) {
        multiply_small(v.s, 10);
        point++;
    }
    return point;
}

// The next digit of V, leaving the remainder in v.r.
char next_digit(scaled_value &v)
{
    multiply_small(v.r, 10);
    multiply_small(v.low_gap, 10);
    multiply_small(v.high_gap, 10);
    char digit = '0';
    while (compare(v.r, v.s) >= 0) {
        subtract(v.r, v.s);
        digit++;
    }
    return digit;
}

// Whether the digits so far, with DIGIT last, and the same with DIGIT
// raised by one, lie in the interval.
void candidates_inside(const scaled_value &v, bool *below_inside, bool *above_inside)
{
    int low = compare(v.r, v.low_gap);
    int high = compare(add(v.r, v.high_gap), v.s);
    *below_inside = v.ends_included ? low <= 0 : low < 0;
    *above_inside = v.ends_included ? high >= 0 : high > 0;
}

// Whether the remainder is past half a unit of the last digit, or exactly
// half and the last digit DIGIT odd: then the digit above is the nearer.
bool rounds_up(const scaled_value &v, char digit)
{
    big_number twice = add(v.r, v.r);
    int order = compare(twice, v.s);
    return order > 0 || (order == 0 && (digit - '0') % 2 != 0);
}

} // namespace

decimal_digits shortest_digits(double magnitude)
{
    scaled_value v = scale_binary(magnitude);
    decimal_digits out;
    out.point = scale_decimal(v, v.log2);
    out.count = 0;
    for (;;) {
        char digit = next_digit(v);
        bool below_inside, above_inside;
        candidates_inside(v, &below_inside, &above_inside);
        // 17 digits always reach the interval; the bound only keeps the
        // buffer safe.
        bool last = below_inside || above_inside || out.count + 1 == max_shortest_digits;
        if (!last) {
            out.digits[out.count++] = digit;
            continue;
        }
        bool up = above_inside && (!below_inside || rounds_up(v, digit));
        if (!below_inside && !above_inside)
            up = rounds_up(v, digit);
        out.digits[out.count++] = static_cast<char>(digit + (up ? 1 : 0));
        break;
    }
    out.digits[out.count] = '\0';
    return out;
}

} // namespace json
} // namespace norvel
