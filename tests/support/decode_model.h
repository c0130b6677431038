/* SPDX-License-Identifier: MIT */
// A direct, deliberately simple model of the decoder, for differential
// tests: it converts every escape that is not two plain hexadecimal digits
// with the C library's own sscanf("%2x"), the conversion the decoder is
// meant to match byte for byte.
#ifndef NORVEL_TESTS_DECODE_MODEL_H
#define NORVEL_TESTS_DECODE_MODEL_H

#include <stdio.h>

#include <string>

namespace norvel_test {

// TEXT up to its first NUL, decoded; the result ends where a C string
// would end (at the first NUL that an escape such as %00 yields).
inline std::string model_decode(const std::string &text)
{
    const char *s = text.c_str();
    std::string out;
    size_t r = 0;
    while (s[r] != '\0') {
        char c = s[r];
        if (c == '+') {
            out += ' ';
            r += 1;
        } else if (c != '%') {
            out += c;
            r += 1;
        } else if (s[r + 1] == '\0' || s[r + 2] == '\0') {
            out += '%';
            r += 1;
        } else {
            unsigned v = 0;
            out += sscanf(s + r + 1, "%2x", &v) == 1 ? static_cast<char>(v & 0xffu) : '?';
            r += 3;
        }
    }
    return std::string(out.c_str());
}

} // namespace norvel_test

#endif
