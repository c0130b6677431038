// SPDX-License-Identifier: MIT
// The shortest decimal digits of any positive finite double, found exactly.
#ifndef NORVEL_JSON_SHORTEST_DIGITS_H
#define NORVEL_JSON_SHORTEST_DIGITS_H

namespace norvel {
namespace json {

// The most digits a double can need: 17 always read back.
constexpr int max_shortest_digits = 17;

// The digits of a double in decimal: DIGITS (as characters, the first
// not '0') times 10 to the power POINT - COUNT, so that POINT is where the
// decimal point goes counted from the first digit.
struct decimal_digits {
    char digits[max_shortest_digits + 1];
    int count;
    int point;
};

// The fewest significant digits that read back as MAGNITUDE (positive and
// finite); among several of that length, the one nearest MAGNITUDE, and of
// two equally near, the one whose last digit is even.
decimal_digits shortest_digits(double magnitude);

} // namespace json
} // namespace norvel

#endif
