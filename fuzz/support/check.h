/* SPDX-License-Identifier: MIT */
// What every fuzz target shares: a check that stops the run, and the
// input as the strings the library takes.
#ifndef NORVEL_FUZZ_CHECK_H
#define NORVEL_FUZZ_CHECK_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

// A broken promise of the library: report where, and abort, so that the
// fuzzer keeps the input and the replay test fails.  Unlike assert() it
// holds in release builds too.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);          \
            abort();                                                                               \
        }                                                                                          \
    } while (0)

namespace norvel_fuzz {

// The input up to its first NUL, as a C string would see it.
inline std::string leading_text(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    return std::string(text, strnlen(text, size));
}

// A block of exactly TEXT's length plus one, holding TEXT and its NUL, so
// that the address sanitizer notices any read or write past the NUL.
inline char *exact_copy(const std::string &text)
{
    char *copy = static_cast<char *>(malloc(text.size() + 1));
    FUZZ_CHECK(copy != nullptr);
    memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The input cut at every NUL byte.  The last field is everything after
// the last NUL that the first MAX_FIELDS - 1 NULs leave, so it may hold
// NUL bytes itself; missing fields are absent from the result.
inline std::vector<std::string> nul_separated_fields(const uint8_t *data, size_t size,
                                                     size_t max_fields)
{
    std::vector<std::string> fields;
    const char *at = reinterpret_cast<const char *>(data);
    const char *end = at + size;
    while (at < end || fields.empty()) {
        if (fields.size() + 1 == max_fields) {
            fields.emplace_back(at, end);
            break;
        }
        const char *nul =
            static_cast<const char *>(memchr(at, '\0', static_cast<size_t>(end - at)));
        if (nul == nullptr) {
            fields.emplace_back(at, end);
            break;
        }
        fields.emplace_back(at, nul);
        at = nul + 1;
        if (at == end)
            fields.emplace_back();
    }
    return fields;
}

inline size_t count_byte(const char *text, char byte)
{
    size_t count = 0;
    for (; *text != '\0'; text++)
        count += *text == byte;
    return count;
}

} // namespace norvel_fuzz

#endif
