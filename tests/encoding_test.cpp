// SPDX-License-Identifier: MIT
// Percent-encoding and lower-casing.
//
// The encoder is checked against the byte sets that define it, built here
// from their own lists, over every byte value; then by its round trip
// through CGI_decode().  Inputs lie where their NUL is the last accessible
// byte, so reading past it faults.
#include "support/cgi_fixture.h"
#include "support/guarded_area.h"
#include "support/random_text.h"

#include <ctype.h>
#include <locale.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace norvel_test {
namespace {

struct FreeDeleter {
    void operator()(char *p) const { free(p); }
};
using Encoded = std::unique_ptr<char, FreeDeleter>;

// CGI_encode of TEXT, placed right before an inaccessible page.
Encoded guarded_encode(GuardedArea &area, const std::string &text)
{
    return Encoded(CGI_encode(area.place(text)));
}

std::string encode(GuardedArea &area, const std::string &text)
{
    Encoded encoded = guarded_encode(area, text);
    if (encoded == nullptr) {
        ADD_FAILURE() << "CGI_encode returned null";
        return {};
    }
    return encoded.get();
}

// What each byte value is written as, from the lists of bytes that stay,
// the space, and the bytes that are escaped.  Fails the test unless the
// three lists split 0x01 to 0xFF between them, 74, 1 and 180.
std::vector<std::string> expected_encodings()
{
    enum Kind { unset, kept, plus, escape };
    std::vector<Kind> kind(256, unset);
    auto mark = [&](int from, int to, Kind k) {
        for (int c = from; c <= to; c++) {
            EXPECT_EQ(kind[c], unset) << "byte " << c << " in two lists";
            kind[c] = k;
        }
    };
    mark(0x30, 0x39, kept);
    mark(0x41, 0x5a, kept);
    mark(0x61, 0x7a, kept);
    for (int c : {0x21, 0x24, 0x28, 0x29, 0x2a, 0x2c, 0x2d, 0x2e, 0x2f, 0x5f, 0x60, 0x7e})
        mark(c, c, kept);
    mark(0x20, 0x20, plus);
    mark(0x01, 0x1f, escape);
    for (int c : {0x22, 0x23, 0x25, 0x26, 0x27, 0x2b})
        mark(c, c, escape);
    mark(0x3a, 0x40, escape);
    mark(0x5b, 0x5e, escape);
    mark(0x7b, 0x7d, escape);
    mark(0x7f, 0xff, escape);

    int counts[4] = {0, 0, 0, 0};
    std::vector<std::string> encodings(256);
    for (int c = 1; c < 256; c++) {
        counts[kind[c]]++;
        switch (kind[c]) {
        case unset: ADD_FAILURE() << "byte " << c << " in no list"; break;
        case kept: encodings[c] = std::string(1, static_cast<char>(c)); break;
        case plus: encodings[c] = "+"; break;
        case escape: {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02x", static_cast<unsigned>(c));
            encodings[c] = hex;
            break;
        }
        }
    }
    EXPECT_EQ(counts[kept], 74);
    EXPECT_EQ(counts[plus], 1);
    EXPECT_EQ(counts[escape], 180);
    return encodings;
}

TEST(Encode, EveryByteValue)
{
    const std::vector<std::string> encodings = expected_encodings();
    GuardedArea area;
    std::string all, all_expected;
    for (int c = 1; c < 256; c++) {
        SCOPED_TRACE("byte " + std::to_string(c));
        std::string byte(1, static_cast<char>(c));
        EXPECT_EQ(encode(area, byte), encodings[c]);
        all += byte;
        all_expected += encodings[c];
    }
    std::string encoded = encode(area, all);
    EXPECT_EQ(encoded, all_expected);
    // Every escape has two lower-case hexadecimal digits.
    for (size_t at = encoded.find('%'); at != encoded.npos; at = encoded.find('%', at + 1)) {
        ASSERT_LE(at + 3, encoded.size());
        EXPECT_EQ(encoded.substr(at + 1, 2).find_first_not_of("0123456789abcdef"),
                  std::string::npos)
            << encoded.substr(at, 3);
    }
}

struct EncodeCase {
    std::string text;
    std::string expected;
};

TEST(Encode, Examples)
{
    const std::vector<EncodeCase> cases = {
        {"", ""},
        {" ", "+"},
        {"a b+c", "a+b%2bc"},
        {"100% sure?", "100%25+sure%3f"},
        {"~user/x.y_(1)*,!", "~user/x.y_(1)*,!"},
        {"$`-", "$`-"},
        {"[x]", "%5bx%5d"},
        {"{a|b}", "%7ba%7cb%7d"},
        {"\n", "%0a"},
        {"\x7f", "%7f"},
        {"\xe9", "%e9"},
        {"\xff", "%ff"},
        {"a=1&b=<2>#", "a%3d1%26b%3d%3c2%3e%23"},
        {"caf\xc3\xa9", "caf%c3%a9"},
    };
    GuardedArea area;
    for (const EncodeCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(encode(area, c.text), c.expected);
    }
}

TEST(Encode, DoesNotChangeItsArgument)
{
    GuardedArea area;
    char *text = area.place("a b&\xff");
    Encoded encoded(CGI_encode(text));
    ASSERT_NE(encoded, nullptr);
    EXPECT_STREQ(text, "a b&\xff");
    EXPECT_NE(encoded.get(), text);
}

// Whether CGI_decode(CGI_encode(TEXT)) gives TEXT back.
bool round_trips(GuardedArea &area, const std::string &text)
{
    Encoded encoded = guarded_encode(area, text);
    if (encoded == nullptr)
        return false;
    CGI_decode(encoded.get());
    return text == encoded.get();
}

TEST(Encode, DecodingGivesEverySingleByteAndEveryPairBack)
{
    GuardedArea area;
    int failures = 0;
    for (int a = 1; a < 256; a++) {
        std::string one(1, static_cast<char>(a));
        if (!round_trips(area, one) && ++failures <= 10)
            ADD_FAILURE() << "byte " << a;
        for (int b = 1; b < 256; b++) {
            std::string two = one + static_cast<char>(b);
            if (!round_trips(area, two) && ++failures <= 10)
                ADD_FAILURE() << "bytes " << a << ", " << b;
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(Encode, DecodingGivesRandomTextsBack)
{
    std::string plain;
    for (int c = 1; c < 256; c++)
        plain += static_cast<char>(c);
    RandomText random(" +%&=0123456789abcdefABCDEF", plain, 3000, 77u);
    GuardedArea area(3000);
    int failures = 0;
    for (int i = 0; i < 3000; i++) {
        std::string text = random.next();
        if (!round_trips(area, text) && ++failures <= 5)
            ADD_FAILURE() << ::testing::PrintToString(text);
    }
    EXPECT_EQ(failures, 0);
}

// The component encoder keeps RFC 3986's unreserved characters alone and
// writes every other byte as an escape with upper-case digits.
TEST(EncodeComponent, EveryByteValueAndExamples)
{
    const std::string unreserved =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    GuardedArea area;
    for (int c = 1; c < 256; c++) {
        SCOPED_TRACE("byte " + std::to_string(c));
        char expected[4];
        if (unreserved.find(static_cast<char>(c)) != std::string::npos)
            snprintf(expected, sizeof expected, "%c", c);
        else
            snprintf(expected, sizeof expected, "%%%02X", c);
        Encoded encoded(CGI_encode_component(area.place(std::string(1, static_cast<char>(c)))));
        ASSERT_NE(encoded, nullptr);
        EXPECT_STREQ(encoded.get(), expected);
    }
    const std::vector<EncodeCase> cases = {
        {"", ""},
        {"a b+c", "a%20b%2Bc"},
        {"x/y,z;w", "x%2Fy%2Cz%3Bw"},
        {"~user.name_-", "~user.name_-"},
        {"caf\xc3\xa9 \xe5\xad\x97", "caf%C3%A9%20%E5%AD%97"},
        {"a=1&b=?#", "a%3D1%26b%3D%3F%23"},
    };
    for (const EncodeCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        Encoded encoded(CGI_encode_component(area.place(c.text)));
        ASSERT_NE(encoded, nullptr);
        EXPECT_EQ(std::string(encoded.get()), c.expected);
    }
    EXPECT_EQ(CGI_encode_component(nullptr), nullptr);
}

TEST(EncodeComponent, DecodingGivesRandomTextsBack)
{
    std::string plain;
    for (int c = 1; c < 256; c++)
        plain += static_cast<char>(c);
    RandomText random(" +%&=/0123456789abcdefABCDEF", plain, 3000, 78u);
    GuardedArea area(3000);
    int failures = 0;
    for (int i = 0; i < 3000; i++) {
        std::string text = random.next();
        Encoded encoded(CGI_encode_component(area.place(text)));
        ASSERT_NE(encoded, nullptr);
        CGI_decode(encoded.get());
        if (text != encoded.get() && ++failures <= 5)
            ADD_FAILURE() << ::testing::PrintToString(text);
    }
    EXPECT_EQ(failures, 0);
}

// The block has room for three bytes per byte of the text and the NUL,
// whatever the text encodes to: it is neither sized to the output nor
// shrunk afterwards.  The allocator may give more than was asked for, so
// only the lower bound can be seen.
TEST(Encode, BlockHasTheWorstCaseSize)
{
    GuardedArea area(100000);
    for (size_t length : {0u, 1u, 2u, 100u, 1000u, 100000u}) {
        for (char c : {'a', ' ', '<'}) {
            SCOPED_TRACE(std::to_string(length) + " times " + std::string(1, c));
            Encoded encoded = guarded_encode(area, std::string(length, c));
            ASSERT_NE(encoded, nullptr);
            EXPECT_GE(malloc_usable_size(encoded.get()), 3 * length + 1);
        }
    }
}

// CGI_tolower of TEXT, in place right before an inaccessible page; the
// bytes after the first NUL are checked to be left alone.
std::string lowered(GuardedArea &area, const std::string &text)
{
    char *copy = area.place(text);
    CGI_tolower(copy);
    return std::string(copy, text.size());
}

struct LowerCase {
    std::string what;
    std::string text;
    std::string expected;
};

TEST(ToLower, InTheCLocale)
{
    ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
    std::string high;
    for (int c = 0x80; c < 0x100; c++)
        high += static_cast<char>(c);
    const std::vector<LowerCase> cases = {
        {"mixed case, digits and a blank", "MiXeD 123", "mixed 123"},
        {"the empty string", "", ""},
        {"the whole alphabet", "ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{", "abcdefghijklmnopqrstuvwxyz@[`{"},
        {"every byte from 0x80 up is unchanged", high, high},
        {"it stops at the NUL", std::string("AB\0CD", 5), std::string("ab\0CD", 5)},
    };
    GuardedArea area;
    for (const LowerCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lowered(area, c.text), c.expected);
    }
}

// Each byte becomes what tolower() gives for its unsigned value.
TEST(ToLower, EveryByteAsTolowerMapsItsUnsignedValue)
{
    ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
    std::string all, expected;
    for (int c = 1; c < 256; c++) {
        all += static_cast<char>(c);
        expected += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    GuardedArea area;
    EXPECT_EQ(lowered(area, all), expected);
}

} // namespace
} // namespace norvel_test
