// SPDX-License-Identifier: MIT
// Fuzz target: the encoder, and lower-casing.
//
// Input: any bytes; the text up to the first NUL is encoded.  The result
// may hold only letters, digits, the twelve marks, "+" and "%" with two
// lower-case hexadecimal digits; each byte takes one output byte when it
// stays or becomes "+", three otherwise; and decoding the result gives the
// text back.  Lower-casing a copy (in the "C" locale the targets run in)
// changes exactly the letters A to Z.
#include "norvel.h"
#include "support/check.h"

namespace {

bool is_kept(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c != '\0' && strchr("!$()*,-./_`~", c) != nullptr);
}

bool is_lower_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

void check_alphabet(const char *encoded)
{
    for (const char *at = encoded; *at != '\0'; at++) {
        if (*at == '%') {
            FUZZ_CHECK(is_lower_hex(at[1]) && is_lower_hex(at[2]));
            at += 2;
        } else {
            FUZZ_CHECK(*at == '+' || is_kept(static_cast<unsigned char>(*at)));
        }
    }
}

size_t encoded_length(const std::string &text)
{
    size_t length = 0;
    for (char c : text)
        length += c == ' ' || is_kept(static_cast<unsigned char>(c)) ? 1 : 3;
    return length;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text = norvel_fuzz::leading_text(data, size);
    char *copy = norvel_fuzz::exact_copy(text);

    char *encoded = CGI_encode(copy);
    FUZZ_CHECK(encoded != nullptr);
    FUZZ_CHECK(strcmp(copy, text.c_str()) == 0);
    check_alphabet(encoded);
    FUZZ_CHECK(strlen(encoded) == encoded_length(text));
    CGI_decode(encoded);
    FUZZ_CHECK(encoded == text);
    free(encoded);

    CGI_tolower(copy);
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        FUZZ_CHECK(copy[i] == (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    FUZZ_CHECK(copy[text.size()] == '\0');
    free(copy);
    return 0;
}
