// SPDX-License-Identifier: MIT
// 64 bits from the kernel's generator, for names and boundaries that only
// have to be new (a spool file's name, a multipart boundary); from a count
// and an address when the generator cannot answer (early in boot).
//
// The generator is called through syscall(): glibc's getrandom() would make
// every program that loads the library resolve one more symbol version when
// it starts, for calls that most requests never make.
#ifndef NORVEL_SRC_RANDOM_BITS_H
#define NORVEL_SRC_RANDOM_BITS_H

#include <stdint.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace norvel {

inline uint64_t random_bits()
{
    uint64_t bits;
    if (syscall(SYS_getrandom, &bits, sizeof bits, GRND_NONBLOCK) == static_cast<long>(sizeof bits))
        return bits;
    static uint64_t count = 0;
    return (reinterpret_cast<uintptr_t>(&bits) >> 4) ^ ++count * 0x9E3779B97F4A7C15u;
}

} // namespace norvel

#endif
