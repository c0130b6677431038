// SPDX-License-Identifier: MIT
// CGI_decode: percent-decoding in place.
//
// Besides a table of cases, the decoder is compared with a model that
// converts each escape with the C library's own sscanf("%2x"), over every
// two-byte continuation of a "%" and over random strings.  Each string is
// decoded where its NUL is the last accessible byte, so an over-read or an
// over-write faults.
#include "support/cgi_fixture.h"
#include "support/decode_model.h"
#include "support/guarded_area.h"
#include "support/random_text.h"

#include <string>
#include <vector>

namespace norvel_test {
namespace {

// TEXT decoded by the library, in place right before an inaccessible page.
std::string guarded_decode(GuardedArea &area, const std::string &text)
{
    char *copy = area.place(text);
    CGI_decode(copy);
    return copy;
}

// Counts a difference from the model, reporting the first ten.
void compare(const std::string &text, const std::string &expected, const std::string &actual,
             long &mismatches)
{
    if (actual != expected && ++mismatches <= 10)
        ADD_FAILURE() << "text " << ::testing::PrintToString(text) << ": expected "
                      << ::testing::PrintToString(expected) << ", got "
                      << ::testing::PrintToString(actual);
}

struct DecodeCase {
    const char *what;
    std::string text;
    std::string expected;
};

TEST(Decode, DecodesEachForm)
{
    const std::vector<DecodeCase> cases = {
        {"+ is a space", "a+b", "a b"},
        {"two hexadecimal digits", "%41", "A"},
        {"lower-case digits", "%7e", "~"},
        {"upper-case digits", "%7E", "~"},
        {"mixed-case digits", "%c3%A9", "\xc3\xa9"},
        {"an escape that yields a byte from 0x80 up", "%ff%80", "\xff\x80"},
        {"bytes from 0x80 up pass through", "\xe9\xff", "\xe9\xff"},
        {"one digit before the end stays", "%4", "%4"},
        {"a % at the end stays", "%", "%"},
        {"a % before the end of a longer text", "ab%", "ab%"},
        {"a % before + keeps the %, and the + is decoded", "%+", "% "},
        {"no digit is ?, three bytes consumed", "%zz", "?"},
        {"a % after a %", "%%41", "?1"},
        {"one digit and a non-digit", "%4g", "\x04"},
        {"one pass: an escaped % is not decoded again", "%253F", "%3F"},
        {"one pass: an escaped + stays", "%2B", "+"},
        {"a minus sign negates", "%-1", "\xff"},
        {"a minus sign before f", "%-f", "\xf1"},
        {"a plus sign uses up one of the two characters", "%+41", "\x04" "1"},
        {"a sign alone is ?", "%-x", "?"},
        {"a sign followed by a blank is ?", "%- 1", "?1"},
        {"a blank before the digits is skipped", "% 41", "A1"},
        {"a tab before the digits is skipped", "%\t41", "A1"},
        {"skipped white space does not count towards the width", "%  41", "A41"},
        {"a LF is white space too", "%\n\n7e", "~7e"},
        {"a blank, then a sign", "% -1", "\xff" "1"},
        {"a 0x prefix uses up the width", "a%0x1", "a"},
        {"an x without a 0 is ?", "%x41", "?1"},
        {"a 0 and a non-digit", "a%0g", "a"},
        {"%00 ends the string", "a%00b", "a"},
        {"escapes between text", "x%41y%42z", "xAyBz"},
        {"the empty string", "", ""},
    };
    GuardedArea area;
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(guarded_decode(area, c.text), c.expected) << "text " << c.text;
    }
}

TEST(Decode, NullIsIgnored)
{
    CGI_decode(nullptr);
}

// "%" followed by every pair of bytes from 0x01 to 0xFF, in several
// surroundings: the pair at the very end, and followed by text that a
// conversion might or might not take in.
TEST(Decode, MatchesSscanfOnEveryTwoByteContinuation)
{
    const std::vector<std::pair<std::string, std::string>> contexts = {
        {"", ""},   {"", "41"}, {"", " 41"}, {"", "x"}, {"", "0"},     {"", "%"},
        {"", "+"},  {"a", ""},  {"a+", "7"}, {"%", ""}, {"%41", "%4"}, {"", "\t"},
        // The escape straddling, or following, a block of plain text.
        {"0123456789ab+de", "fghijklmnopqrstuvw"},
        {"0123456789ab+def", "ghijklmnopqrstuvwx"},
        {"0123456789abcdef+12345", "%7e"},
    };
    GuardedArea area;
    long mismatches = 0;
    for (const auto &context : contexts) {
        for (int first = 1; first < 256; first++) {
            for (int second = 1; second < 256; second++) {
                std::string text = context.first + '%' + static_cast<char>(first) +
                                   static_cast<char>(second) + context.second;
                std::string expected = model_decode(text);
                std::string actual = guarded_decode(area, text);
                compare(text, expected, actual, mismatches);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Random strings: some dense with escapes and the bytes that the
// conversion treats specially, some with long plain runs between them, so
// that escapes fall at every offset of the decoder's blocks of plain text.
TEST(Decode, MatchesSscanfOnRandomStrings)
{
    RandomText random("%%%%%%%%++++    \t\n\v\f\r--0123456789abcdefABCDEFxXg=&\xe9",
                      "abcXYZ019+ .\x80", 48, 3875);
    GuardedArea area;
    const int rounds = 300000;
    long mismatches = 0;
    for (int round = 0; round < rounds; round++) {
        std::string text = random.next();
        std::string expected = model_decode(text);
        std::string actual = guarded_decode(area, text);
        compare(text, expected, actual, mismatches);
    }
    EXPECT_EQ(mismatches, 0);
}

// Long runs of "%" and texts that end in a "%" or one byte after it, each
// ending right before an inaccessible page.
TEST(Decode, StaysInsideTheString)
{
    std::vector<std::string> texts = {
        std::string(4000, '%'),
        std::string(4001, '%'),
        std::string(4002, '%'),
        std::string(1000, '%') + "4",
        "a%",
        "a%4",
        "a% ",
        "a%-",
        "a%0",
        "%41%",
        "%41%4",
        std::string(4095, 'a'),
        std::string(4000, '+') + "%4",
        std::string(17, 'a') + "%",
    };
    std::string blanks;
    for (int i = 0; i < 1000; i++)
        blanks += "% ";
    texts.push_back(blanks);
    texts.push_back(blanks + "%");
    GuardedArea area;
    for (const std::string &text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text.substr(0, 16)) + ", length " +
                     std::to_string(text.size()));
        EXPECT_EQ(guarded_decode(area, text), model_decode(text));
    }
}

} // namespace
} // namespace norvel_test
