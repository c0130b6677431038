// SPDX-License-Identifier: MIT
// Fuzz target: the JSON string writer.
//
// Input: any bytes; the text up to the first NUL is written as a JSON
// string.  The output must be one JSON string, safe in a <script> element
// (no raw control byte, < > &, U+2028 or U+2029), and valid UTF-8; parsed,
// it must give the text back, with U+FFFD for each maximal subpart that is
// not UTF-8, by a model that finds those subparts in a way of its own.
#include <algorithm>

#include "norvel.h"
#include "support/check.h"
#include "support/memory_stdio.h"

namespace {

// The code point of the valid UTF-8 sequence at TEXT[AT], and its length
// in *LENGTH; -1 when no valid sequence starts there.  Computed from the
// value, not from byte ranges: a sequence is valid when its continuation
// bytes are 10xxxxxx, its value needs that length, and it is no surrogate
// and not beyond U+10FFFF.
long decode_at(const std::string &text, size_t at, size_t *length)
{
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t n = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
    if (n == 0 || at + n > text.size())
        return -1;
    long value = n == 1 ? lead : lead & (0x7f >> n);
    for (size_t i = 1; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(text[at + i]);
        if (c >> 6 != 2)
            return -1;
        value = value << 6 | (c & 0x3f);
    }
    static const long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[n] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return -1;
    *length = n;
    return value;
}

void append_utf8(std::string &out, long value)
{
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xc0 | value >> 6);
        out += static_cast<char>(0x80 | (value & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | value >> 12);
        out += static_cast<char>(0x80 | (value >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (value & 0x3f));
    }
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text of the JSON string OUTPUT, which must be exactly one string.
std::string parse_json_string(const std::string &output)
{
    FUZZ_CHECK(output.size() >= 2 && output.front() == '"' && output.back() == '"');
    std::string text;
    for (size_t i = 1; i + 1 < output.size(); i++) {
        char c = output[i];
        FUZZ_CHECK(c != '"');
        if (c != '\\') {
            text += c;
            continue;
        }
        FUZZ_CHECK(i + 2 < output.size());
        char escape = output[++i];
        const char *simple = strchr("\"\\/bfnrt", escape);
        FUZZ_CHECK(escape != '\0' && (simple != nullptr || escape == 'u'));
        if (escape != 'u') {
            text += "\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"];
            continue;
        }
        FUZZ_CHECK(i + 4 < output.size());
        long value = 0;
        for (int k = 0; k < 4; k++) {
            int digit = hex_value(output[++i]);
            FUZZ_CHECK(digit >= 0);
            value = value * 16 + digit;
        }
        // The writer never needs a surrogate pair.
        FUZZ_CHECK(value < 0xd800 || value > 0xdfff);
        append_utf8(text, value);
    }
    return text;
}

void check_script_safe(const std::string &output)
{
    for (size_t at = 0; at < output.size();) {
        size_t length = 0;
        long value = decode_at(output, at, &length);
        FUZZ_CHECK(value >= 0x20 && value != '<' && value != '>' && value != '&');
        FUZZ_CHECK(value != 0x2028 && value != 0x2029);
        at += length;
    }
}

// Whether the K bytes of TEXT at AT start some valid sequence.  The
// values that its completions can take form one interval (the missing
// continuation bytes fill the low bits), so it is enough that the interval
// meets the values of that length that are allowed.
bool completable(const std::string &text, size_t at, size_t k)
{
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t n = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
    if (n == 0 || k > n || at + k > text.size())
        return false;
    long value = n == 1 ? lead : lead & (0x7f >> n);
    for (size_t i = 1; i < k; i++) {
        unsigned char c = static_cast<unsigned char>(text[at + i]);
        if (c >> 6 != 2)
            return false;
        value = value << 6 | (c & 0x3f);
    }
    int missing_bits = 6 * static_cast<int>(n - k);
    long low = value << missing_bits;
    long high = low | ((1L << missing_bits) - 1);
    static const long least[] = {0, 0, 0x80, 0x800, 0x10000};
    low = std::max(low, least[n]);
    high = std::min(high, 0x10ffffL);
    return low <= high && !(low >= 0xd800 && high <= 0xdfff);
}

// TEXT as a parser should read the writer's output: each valid sequence as
// it is, and U+FFFD for each maximal subpart of an invalid one.
std::string replaced_text(const std::string &text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t length = 0;
        if (decode_at(text, at, &length) >= 0) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        size_t k = 1;
        while (completable(text, at, k + 1))
            k++;
        out += "\xef\xbf\xbd";
        at += k;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text = norvel_fuzz::leading_text(data, size);
    char *copy = norvel_fuzz::exact_copy(text);
    norvel_fuzz::capture_stdout();
    CGI_print_json_string(copy);
    std::string output = norvel_fuzz::take_stdout();
    free(copy);

    check_script_safe(output);
    std::string parsed = parse_json_string(output);
    FUZZ_CHECK(parsed == replaced_text(text));

    CGI_print_json_string(nullptr);
    FUZZ_CHECK(norvel_fuzz::take_stdout() == "null");
    return 0;
}
