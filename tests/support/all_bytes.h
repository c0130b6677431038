/* SPDX-License-Identifier: MIT */
// Every byte value that a C string can hold, for tables of escaping cases.
#ifndef NORVEL_TESTS_ALL_BYTES_H
#define NORVEL_TESTS_ALL_BYTES_H

#include <string>

namespace norvel_test {

// Every byte value from 0x01 to 0xFF, in order.
inline std::string all_bytes()
{
    std::string bytes;
    for (int c = 1; c < 256; c++)
        bytes += static_cast<char>(c);
    return bytes;
}

} // namespace norvel_test

#endif
