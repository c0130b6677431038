// SPDX-License-Identifier: MIT
// Fuzz target: the Range header's reader against a plain model.
//
// Input: eight bytes of the file's size (little-endian, taken modulo 2^62,
// or up to 2^20 when the top bit is clear, so that small files come
// often), then the header's text up to its first NUL.
//
// The model splits the text on commas with std::string, reads numbers with
// 128-bit arithmetic, and merges ranges with std::sort; the reader must
// give the same answer, the same ranges in the same order, and never a
// range outside the file.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/byte_ranges.h"
#include "support/check.h"

namespace {

// Wide enough that no sum or bound of 64-bit numbers wraps.
__extension__ typedef unsigned __int128 wide;

using norvel::byte_range;
using norvel::byte_ranges;

struct model_answer {
    int answer;
    std::vector<byte_range> ranges;
};

std::string trimmed(const std::string &text)
{
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return "";
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// A run of digits as a number; false when empty, not all digits, or
// beyond 64 bits (leading zeros count for nothing).
bool number(const std::string &text, wide *value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    size_t start = text.find_first_not_of('0');
    std::string digits = start == std::string::npos ? "0" : text.substr(start);
    if (digits.size() > 20)
        return false;
    wide n = 0;
    for (char c : digits)
        n = n * 10 + static_cast<unsigned>(c - '0');
    *value = n;
    return n <= UINT64_MAX;
}

model_answer model(const std::string &header, long long size)
{
    model_answer whole{byte_ranges::whole, {}};
    std::string lowered = header.substr(0, 6);
    for (char &c : lowered)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lowered != "bytes=")
        return whole;
    std::vector<std::string> elements;
    std::string rest = header.substr(6);
    for (size_t at = 0;;) {
        size_t comma = rest.find(',', at);
        elements.push_back(trimmed(rest.substr(at, comma - at)));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    // Blanks may follow "=" and surround commas, but not stand inside a range.
    std::vector<byte_range> kept;
    int sent = 0;
    wide total = 0;
    for (const std::string &element : elements) {
        if (element.empty())
            continue;
        size_t dash = element.find('-');
        if (dash == std::string::npos)
            return whole;
        std::string first_text = element.substr(0, dash);
        std::string last_text = element.substr(dash + 1);
        wide first = 0, last = 0;
        if (++sent > norvel::most_ranges)
            return whole;
        wide file = static_cast<wide>(size);
        if (first_text.empty()) {
            if (!number(last_text, &last))
                return whole;
            if (last == 0 || file == 0)
                continue;
            wide length = last < file ? last : file;
            kept.push_back(
                {static_cast<long long>(file - length), static_cast<long long>(file - 1)});
        } else {
            if (!number(first_text, &first))
                return whole;
            bool has_last = !last_text.empty();
            if (has_last && (!number(last_text, &last) || last < first))
                return whole;
            if (first >= file)
                continue;
            wide end = has_last && last < file ? last : file - 1;
            kept.push_back({static_cast<long long>(first), static_cast<long long>(end)});
        }
        total += static_cast<wide>(kept.back().last - kept.back().first + 1);
    }
    if (sent == 0 || total > static_cast<wide>(size))
        return whole;
    if (kept.empty())
        return {byte_ranges::unsatisfiable, {}};
    std::sort(kept.begin(), kept.end(),
              [](const byte_range &a, const byte_range &b) { return a.first < b.first; });
    std::vector<byte_range> merged;
    for (const byte_range &r : kept) {
        if (!merged.empty() && r.first <= merged.back().last + 1)
            merged.back().last = std::max(merged.back().last, r.last);
        else
            merged.push_back(r);
    }
    return {byte_ranges::partial, merged};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    uint64_t bits;
    memcpy(&bits, data, 8);
    long long file_size = static_cast<long long>(bits >> 63 ? bits & ((uint64_t{1} << 62) - 1)
                                                            : bits % (uint64_t{1} << 20));
    std::string header = norvel_fuzz::leading_text(data + 8, size - 8);
    char *copy = norvel_fuzz::exact_copy(header);
    byte_ranges found = norvel::parse_byte_ranges(copy, file_size);
    free(copy);
    model_answer expected = model(header, file_size);
    FUZZ_CHECK(found.answer == expected.answer);
    if (found.answer != byte_ranges::partial)
        return 0;
    FUZZ_CHECK(found.count == static_cast<int>(expected.ranges.size()));
    for (int i = 0; i < found.count; i++) {
        const byte_range &r = found.ranges[i];
        FUZZ_CHECK(r.first == expected.ranges[i].first && r.last == expected.ranges[i].last);
        FUZZ_CHECK(r.first >= 0 && r.first <= r.last && r.last < file_size);
    }
    return 0;
}
