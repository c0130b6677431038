// SPDX-License-Identifier: MIT
// Every value of a name (CGI_find_value) and the checked getters: long,
// double, choice and text, each against a table of its boundaries.
#include "support/cgi_fixture.h"

#include <limits.h>
#include <locale.h>
#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

namespace norvel_test {
namespace {

using namespace std::string_literals;

// The query "v=VALUE" with every byte of VALUE but letters and digits
// percent-encoded, so that "+" and the like reach the getter as they are.
std::string query_of(const std::string &value)
{
    // Uppercase hexadecimal digits, indexed by the two halves of a byte: "+" is 0x2B, so it
    // becomes "%2B", and "-0.5" becomes "v=%2D0%2E5".
    static const char digits[] = "0123456789ABCDEF";
    std::string query = "v=";
    for (unsigned char c : value) {
        // The loop variable is unsigned because isalnum() is defined only for EOF and unsigned
        // char values; a plain char could be negative for bytes from 0x80 up.
        if (isalnum(c)) {
            query += static_cast<char>(c);
        } else {
            query += '%';
            query += digits[c >> 4];
            query += digits[c & 15];
        }
    }
    return query;
}

// The cases of CGI_get_double, checked in the locale in force.
struct DoubleCase {
    std::string value;
    int status;
    // Compared only when the status is CGI_SUCCESS, so failing rows leave it out or fill it with 0
    // just to reach the bounds.
    double number = 0;
    // The default bounds take in both infinities, so a CGI_ERR_RANGE row without bounds of its
    // own, such as "1e309", fails because the number overflows a double.
    double min = -HUGE_VAL;
    double max = HUGE_VAL;
};

// Form is judged before range: "x" within [0, 1] is CGI_ERR_INVALID, not CGI_ERR_RANGE. In the
// last two rows one bound is NAN. Comparisons with NAN are false, so a test of the shape "number <
// min || number > max" would let 1 through, while these rows require CGI_ERR_RANGE.
const std::vector<DoubleCase> double_cases = {
    {"1", CGI_SUCCESS, 1},
    {"-2.5", CGI_SUCCESS, -2.5},
    {".5", CGI_SUCCESS, 0.5},
    {"5.", CGI_SUCCESS, 5},
    {"+.5e-3", CGI_SUCCESS, 0.0005},
    {"6.02E23", CGI_SUCCESS, 6.02e23},
    {"1e309", CGI_ERR_RANGE},
    {"-1e309", CGI_ERR_RANGE},
    {"1.7976931348623157e308", CGI_SUCCESS, 1.7976931348623157e308},
    {"4.9e-324", CGI_SUCCESS, std::numeric_limits<double>::denorm_min()},
    {"2.2250738585072011e-308", CGI_SUCCESS, 2.2250738585072011e-308},
    {"1e-400", CGI_SUCCESS, 0}, // rounds to zero, which is in range
    {"0.1000000000000000055511151231257827021181583404541015625", CGI_SUCCESS, 0.1},
    {"nan", CGI_ERR_INVALID},
    {"inf", CGI_ERR_INVALID},
    {"-infinity", CGI_ERR_INVALID},
    {"0x1p3", CGI_ERR_INVALID},
    {"1,5", CGI_ERR_INVALID},
    {"1.5.", CGI_ERR_INVALID},
    {".", CGI_ERR_INVALID},
    {"+", CGI_ERR_INVALID},
    {"e5", CGI_ERR_INVALID},
    {"1e", CGI_ERR_INVALID},
    {"1e+", CGI_ERR_INVALID},
    {" 1", CGI_ERR_INVALID},
    {"1 ", CGI_ERR_INVALID},
    {"1_000", CGI_ERR_INVALID},
    {"x", CGI_ERR_INVALID, 0, 0, 1},
    {"0", CGI_SUCCESS, 0, 0, 1},
    {"1", CGI_SUCCESS, 1, 0, 1},
    {"1.0000001", CGI_ERR_RANGE, 0, 0, 1},
    {"-0.5", CGI_ERR_RANGE, 0, 0, 1},
    {"1", CGI_ERR_RANGE, 0, NAN, 2},
    {"1", CGI_ERR_RANGE, 0, 0, NAN},
};

// Both loaders drop the previous request before they set up the next, so a test can call them
// repeatedly in a loop over its cases.
class GetterTest : public CgiTest {
protected:
    // Loads a request whose field "v" holds VALUE, with the request load.
    void load_value(const std::string &value)
    {
        CGI_cleanup();
        query_ = query_of(value);
        request("GET", query_.c_str());
        // A failed ASSERT_EQ returns from this method only, which is why it returns void; the
        // calling test carries on with its next statement.
        ASSERT_EQ(CGI_save_request(), CGI_SUCCESS);
    }

    // Loads a multipart body whose text field "v" holds VALUE byte for byte.
    void load_multipart_value(const std::string &value)
    {
        CGI_cleanup();
        // An empty line ends the part's headers, and the CRLF before "--b--" belongs to the
        // delimiter, not to the value. Joining std::string objects keeps NUL bytes inside VALUE.
        std::string body =
            "--b\r\nContent-Disposition: form-data; name=\"v\"\r\n\r\n" + value + "\r\n--b--\r\n";
        // The content length comes from size(), which counts NUL bytes, so the declared length
        // matches the body to its end.
        request("POST", nullptr, std::to_string(body.size()).c_str(),
                "multipart/form-data; boundary=b");
        stdin_file(body);
        ASSERT_EQ(CGI_save_request(), CGI_SUCCESS);
    }

    // Every case of double_cases, in the locale in force.
    void check_doubles();

private:
    // A member rather than a local, because request() is handed a pointer into it; the bytes stay
    // in place after load_value() returns, until the next load replaces them.
    std::string query_;
};

TEST_F(GetterTest, FindValueWalksEveryValueOfAName)
{
    // The pairs take the indexes 0 to 6 in query order. Index 3 has "a" only as its value and
    // index 5 differs in case, so neither may be found under the name "a".
    request("GET", "a=1&b=2&a=&x=a&a&A=5&a=3");
    ASSERT_EQ(CGI_save_request(), CGI_SUCCESS);
    std::vector<std::pair<int, Text>> found;
    char *value;
    // Each search resumes one past the last hit; restarting at i itself would find the same entry
    // for ever. A negative index ends the walk.
    for (int i = CGI_find_value("a", 0, &value); i >= 0; i = CGI_find_value("a", i + 1, &value))
        found.push_back({i, text(value)});
    // Index 2 ("a=") has an empty text while index 4 (a bare "a") has none, and the walk must keep
    // the two apart.
    const std::vector<std::pair<int, Text>> expected = {{0, "1"}, {2, ""}, {4, {}}, {6, "3"}};
    EXPECT_EQ(found, expected);

    // Start from a non-null pointer, so that the null seen after the failed search must have been
    // written by that search.
    value = cgidata[0].value;
    EXPECT_EQ(CGI_find_value("a", -1, &value), -1);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(CGI_find_value(nullptr, 0, &value), -1);
    // The last index is 6, so 7 is the first start past the end; INT_MAX tries the far extreme.
    EXPECT_EQ(CGI_find_value("a", 7, &value), -1);
    EXPECT_EQ(CGI_find_value("a", INT_MAX, &value), -1);
    // The value pointer may be null when only the index is wanted.
    EXPECT_EQ(CGI_find_value("b", 0, nullptr), 1);
    EXPECT_EQ(CGI_find_value("", 0, &value), -1);
    CGI_cleanup();
    EXPECT_EQ(CGI_find_value("a", 0, &value), -1);
}

TEST_F(GetterTest, MissingValues)
{
    // What makes every getter answer CGI_ERR_MISSING, leaving *OUT alone.
    struct Case {
        const char *label;
        const char *query;
        const char *name;
    };
    // In the row "v=&v=5" the empty first value settles the answer, although the second one would
    // satisfy the long and double getters.
    const std::vector<Case> cases = {
        {"no such field", "w=1", "v"},
        {"a pair without \"=\"", "v", "v"},
        {"an empty value", "v=", "v"},
        {"the first value counts, not a later one", "v=&v=5", "v"},
        {"no table", "", "v"},
        {"a null name", "v=1", nullptr},
    };
    // The same text as the value in the "a null name" row, so the choice getter has nothing but
    // the name to object to.
    const char *const choices[] = {"1"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        CGI_cleanup();
        request("GET", c.query);
        ASSERT_EQ(CGI_save_request(), CGI_SUCCESS);
        // The four outputs hold marker values that must survive. The widest bounds are passed
        // below, so a range error cannot take the place of CGI_ERR_MISSING.
        long l = 42;
        double d = 42;
        int i = 42;
        const char *t = "untouched";
        EXPECT_EQ(CGI_get_long(c.name, LONG_MIN, LONG_MAX, &l), CGI_ERR_MISSING);
        EXPECT_EQ(CGI_get_double(c.name, -HUGE_VAL, HUGE_VAL, &d), CGI_ERR_MISSING);
        EXPECT_EQ(CGI_get_choice(c.name, choices, 1, &i), CGI_ERR_MISSING);
        EXPECT_EQ(CGI_get_text(c.name, 0, SIZE_MAX, &t), CGI_ERR_MISSING);
        EXPECT_EQ(l, 42);
        EXPECT_EQ(d, 42);
        EXPECT_EQ(i, 42);
        EXPECT_STREQ(t, "untouched");
    }
    // A null OUT too, where the field is fine.
    CGI_cleanup();
    // The value "1" suits all four getters: a number within [0, 9], a listed choice and a text of
    // one byte. Only the null output pointer is left to cause the refusal.
    request("GET", "v=1");
    ASSERT_EQ(CGI_save_request(), CGI_SUCCESS);
    EXPECT_EQ(CGI_get_long("v", 0, 9, nullptr), CGI_ERR_MISSING);
    EXPECT_EQ(CGI_get_double("v", 0, 9, nullptr), CGI_ERR_MISSING);
    EXPECT_EQ(CGI_get_choice("v", choices, 1, nullptr), CGI_ERR_MISSING);
    EXPECT_EQ(CGI_get_text("v", 0, 9, nullptr), CGI_ERR_MISSING);
}

TEST_F(GetterTest, Long)
{
    struct Case {
        std::string value;
        int status;
        long number = 0;
        long min = LONG_MIN;
        long max = LONG_MAX;
    };
    const std::string long_max = std::to_string(LONG_MAX);
    const std::string long_min = std::to_string(LONG_MIN);
    // The rows that spell out the 19-digit limits presuppose a 64-bit long. Leading zeros must not
    // count towards overflow, so the number of digits cannot decide it. A text that has already
    // overflowed must still be read to its end: "12345678901234567890123x" is CGI_ERR_INVALID
    // because of its last byte, not CGI_ERR_RANGE.
    const std::vector<Case> cases = {
        {"0", CGI_SUCCESS, 0},
        {"-0", CGI_SUCCESS, 0},
        {"+7", CGI_SUCCESS, 7},
        {"-7", CGI_SUCCESS, -7},
        {"007", CGI_SUCCESS, 7},
        {long_max, CGI_SUCCESS, LONG_MAX},
        {long_min, CGI_SUCCESS, LONG_MIN},
        {"9223372036854775808", CGI_ERR_RANGE},  // LONG_MAX + 1
        {"-9223372036854775809", CGI_ERR_RANGE}, // LONG_MIN - 1
        {"000000000000000000000000009223372036854775807", CGI_SUCCESS, LONG_MAX},
        {"123456789012345678901234567890", CGI_ERR_RANGE},
        {"+", CGI_ERR_INVALID},
        {"-", CGI_ERR_INVALID},
        {"+-1", CGI_ERR_INVALID},
        {" 1", CGI_ERR_INVALID},
        {"1 ", CGI_ERR_INVALID},
        {"0x1", CGI_ERR_INVALID},
        {"1e3", CGI_ERR_INVALID},
        {"1.0", CGI_ERR_INVALID},
        {"1,000", CGI_ERR_INVALID},
        {"\xD9\xA1", CGI_ERR_INVALID}, // ARABIC-INDIC DIGIT ONE
        {"12345678901234567890123x", CGI_ERR_INVALID},
        {"x", CGI_ERR_INVALID, 0, 1, 4}, // the kind before the bounds
        {"1", CGI_SUCCESS, 1, 1, 4},
        {"4", CGI_SUCCESS, 4, 1, 4},
        {"0", CGI_ERR_RANGE, 0, 1, 4},
        {"5", CGI_ERR_RANGE, 0, 1, 4},
        {"-5", CGI_ERR_RANGE, 0, -4, -1},
        {"2", CGI_ERR_RANGE, 0, 3, 1}, // bounds that admit nothing
    };
    for (const Case &c : cases) {
        // The bounds are part of the trace because values such as "1" and "x" would not by
        // themselves tell which row failed.
        SCOPED_TRACE(c.value + " in [" + std::to_string(c.min) + ", " + std::to_string(c.max) +
                     "]");
        load_value(c.value);
        long out = 42;
        EXPECT_EQ(CGI_get_long("v", c.min, c.max, &out), c.status);
        // On failure the output must still hold 42, a number that no row expects as its result.
        EXPECT_EQ(out, c.status == CGI_SUCCESS ? c.number : 42);
        // The parse function gives the getter's answers for any text.
        long parsed = 42;
        EXPECT_EQ(CGI_parse_long(c.value.c_str(), c.min, c.max, &parsed), c.status);
        // Compared with the getter's output rather than the table, so the two must agree on
        // failure as well, where both stay 42.
        EXPECT_EQ(parsed, out);
    }
}

void GetterTest::check_doubles()
{
    for (const DoubleCase &c : double_cases) {
        SCOPED_TRACE(c.value);
        load_value(c.value);
        double out = 42;
        EXPECT_EQ(CGI_get_double("v", c.min, c.max, &out), c.status);
        // EXPECT_EQ on doubles is exact, with no tolerance, so the rows also fix the rounding:
        // "4.9e-324" must give the smallest subnormal, and the 55 decimals of the long row exactly
        // the double 0.1.
        if (c.status == CGI_SUCCESS)
            EXPECT_EQ(out, c.number);
        else
            EXPECT_EQ(out, 42);
        double parsed = 42;
        EXPECT_EQ(CGI_parse_double(c.value.c_str(), c.min, c.max, &parsed), c.status);
        EXPECT_EQ(parsed, out);
    }
}

TEST_F(GetterTest, Double)
{
    check_doubles();
    // Negative zero has a test of its own because -0.0 == 0.0, so a table row could not see a lost
    // sign. It also passes the lower bound 0, since -0.0 is not less than 0; signbit() then
    // confirms the sign.
    load_value("-0");
    double out = 1;
    ASSERT_EQ(CGI_get_double("v", 0, 1, &out), CGI_SUCCESS);
    EXPECT_TRUE(out == 0 && signbit(out));
}

// A locale whose decimal mark is ",": the system's, or one built from the
// system's locale sources into a directory of the test's own.
bool use_comma_locale(std::string *built)
{
    // A successful setlocale() changes the whole process and stays in force on return, so the
    // caller has to set the locale back.
    if (setlocale(LC_ALL, "de_DE.UTF-8") != nullptr)
        return true;
    const char *temporary = getenv("TMPDIR");
    std::string pattern = std::string(temporary != nullptr ? temporary : P_tmpdir) +
                          "/norvel-locale-XXXXXX";
    // mkdtemp() replaces the X's in place and returns a pointer into the same buffer, so it needs
    // writable storage, and the result is good only while pattern lives. The copy in *built
    // outlasts this function and is made before localedef runs, so the caller can remove the
    // directory even if the build fails.
    char *directory = mkdtemp(pattern.data());
    if (directory == nullptr)
        return false;
    *built = directory;
    std::string command = "localedef -i de_DE -f UTF-8 " + *built + "/de_DE.UTF-8 2>/dev/null";
    if (system(command.c_str()) != 0)
        return false;
    // glibc looks for locales in the directory LOCPATH names, so it must be set before the second
    // setlocale() call.
    setenv("LOCPATH", directory, 1);
    return setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST_F(GetterTest, DoubleIgnoresTheProgramsLocale)
{
    std::string built;
    bool have_locale = use_comma_locale(&built);
    // The name is empty when the system had the locale, and then there is nothing to remove. The
    // removal comes before the skip so that a failed build leaves no directory behind either; a
    // locale already loaded stays usable without its files.
    if (!built.empty())
        system(("rm -rf " + built).c_str());
    if (!have_locale)
        GTEST_SKIP() << "no locale with a decimal comma (the locales package has their sources)";
    // Makes sure the comma is really in force; under a decimal point the table would pass without
    // showing anything about the locale.
    ASSERT_STREQ(localeconv()->decimal_point, ",");
    // The same table must hold unchanged: "-2.5" still parses, though strtod() would now stop at
    // the point, and "1,5" is still refused, though strtod() would now take it.
    check_doubles();
    // The locale belongs to the process, so later tests would otherwise run with the decimal
    // comma.
    setlocale(LC_ALL, "C");
}

TEST_F(GetterTest, Choice)
{
    // The null entry is passed over rather than ending the list: "Asc" behind it is found at index
    // 3. The repeated "desc" shows that the lowest matching index is returned.
    const char *const choices[] = {"asc", "desc", nullptr, "Asc", "desc"};
    struct Case {
        const char *value;
        int status;
        int index;
    };
    const std::vector<Case> cases = {
        {"asc", CGI_SUCCESS, 0},
        {"desc", CGI_SUCCESS, 1}, // the first of two equal ones
        {"Asc", CGI_SUCCESS, 3},
        {"ASC", CGI_ERR_INVALID, 0},
        {"as", CGI_ERR_INVALID, 0},
        {"ascx", CGI_ERR_INVALID, 0},
        {" asc", CGI_ERR_INVALID, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        load_value(c.value);
        int out = 42;
        EXPECT_EQ(CGI_get_choice("v", choices, 5, &out), c.status);
        EXPECT_EQ(out, c.status == CGI_SUCCESS ? c.index : 42);
        int parsed = 42;
        EXPECT_EQ(CGI_parse_choice(c.value, choices, 5, &parsed), c.status);
        EXPECT_EQ(parsed, out);
    }
    load_value("asc");
    int out = 42;
    // An empty list, a negative count and a null list make the value invalid, not missing, because
    // the field itself is there.
    EXPECT_EQ(CGI_get_choice("v", choices, 0, &out), CGI_ERR_INVALID);
    EXPECT_EQ(CGI_get_choice("v", choices, -1, &out), CGI_ERR_INVALID);
    EXPECT_EQ(CGI_get_choice("v", nullptr, 3, &out), CGI_ERR_INVALID);
    // The window of three entries starting at index 1 is "desc", null and "Asc", so "asc" lies
    // just outside it.
    EXPECT_EQ(CGI_get_choice("v", choices + 1, 3, &out), CGI_ERR_INVALID);
    EXPECT_EQ(out, 42);
}

TEST_F(GetterTest, Text)
{
    struct Case {
        const char *label;
        std::string value;
        int status;
        // The bounds are inclusive byte counts: "abc" passes with 3 and 3, and the two bytes of
        // one accented letter exceed a maximum of 1.
        size_t min = 1;
        size_t max = SIZE_MAX;
    };
    // The values holding NUL use the s suffix, which keeps the literal's full length; a plain
    // literal would turn "a\0b" into "a". The encoding rows sit at the edges of UTF-8: F4 8F BF BF
    // is U+10FFFF and passes, while F4 90 80 80 is one code point further and fails.
    const std::vector<Case> cases = {
        {"ASCII", "hello", CGI_SUCCESS},
        {"tab, LF and CR", "a\tb\nc\r", CGI_SUCCESS},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", CGI_SUCCESS},
        {"the last code point", "\xF4\x8F\xBF\xBF", CGI_SUCCESS},
        {"a no-break space follows the C1 controls", "\xC2\xA0", CGI_SUCCESS},
        {"U+FFFF is a code point like any", "\xEF\xBF\xBF", CGI_SUCCESS},
        {"a C0 control", "a\x01", CGI_ERR_INVALID},
        {"ESC", "\x1B[0m", CGI_ERR_INVALID},
        {"DEL", "\x7F", CGI_ERR_INVALID},
        {"U+0080", "\xC2\x80", CGI_ERR_INVALID},
        {"U+009F", "\xC2\x9F", CGI_ERR_INVALID},
        {"an overlong slash", "\xC0\xAF", CGI_ERR_INVALID},
        {"an overlong three-byte form", "\xE0\x80\xAF", CGI_ERR_INVALID},
        {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", CGI_ERR_INVALID},
        {"a surrogate", "\xED\xA0\x80", CGI_ERR_INVALID},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", CGI_ERR_INVALID},
        {"F5", "\xF5\x80\x80\x80", CGI_ERR_INVALID},
        {"cut short", "\xE2\x82", CGI_ERR_INVALID},
        {"a lone continuation byte", "a\x80", CGI_ERR_INVALID},
        {"Latin-1", "caf\xE9", CGI_ERR_INVALID},
        {"a decoded NUL", "a\0b"s, CGI_ERR_INVALID},
        {"a decoded NUL alone is not empty", "\0"s, CGI_ERR_INVALID},
        {"within the bounds", "abc", CGI_SUCCESS, 3, 3},
        {"below them", "abc", CGI_ERR_RANGE, 4, 10},
        {"above them", "abc", CGI_ERR_RANGE, 1, 2},
        {"bytes, not characters, are counted", "\xC3\xA9", CGI_ERR_RANGE, 1, 1},
        {"the kind before the bounds", "\x01", CGI_ERR_INVALID, 5, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        load_value(c.value);
        const char *out = "untouched";
        EXPECT_EQ(CGI_get_text("v", c.min, c.max, &out), c.status);
        // The text's bytes, NUL bytes and all, with nothing after them.
        std::vector<char> bytes(c.value.begin(), c.value.end());
        // The length is passed, not searched for, so "a\0b" is checked as three bytes and refused
        // for its NUL.
        EXPECT_EQ(CGI_check_text(bytes.data(), bytes.size(), c.min, c.max), c.status);
        if (c.status == CGI_SUCCESS) {
            EXPECT_EQ(out, c.value);
            // Both sides are character pointers, so this compares addresses: the getter hands out
            // the stored value itself, not a copy.
            EXPECT_EQ(out, CGI_get_value("v"));
        } else {
            EXPECT_STREQ(out, "untouched");
        }
    }
}

// What the parse functions take for missing, where no field is looked up.
TEST_F(GetterTest, ParseFunctionsTakeNullAndEmptyTextForMissing)
{
    // The list contains an empty choice on purpose: empty text must be reported missing before it
    // can match index 0.
    const char *const choices[] = {"", "a"};
    long l = 42;
    double d = 42;
    int i = 42;
    // The cast gives both list elements the type const char *, without which the braced list would
    // have no single element type.
    for (const char *missing : {static_cast<const char *>(nullptr), ""}) {
        EXPECT_EQ(CGI_parse_long(missing, 0, 9, &l), CGI_ERR_MISSING);
        EXPECT_EQ(CGI_parse_double(missing, 0, 9, &d), CGI_ERR_MISSING);
        EXPECT_EQ(CGI_parse_choice(missing, choices, 2, &i), CGI_ERR_MISSING);
    }
    EXPECT_EQ(CGI_parse_long("1", 0, 9, nullptr), CGI_ERR_MISSING);
    EXPECT_EQ(CGI_parse_double("1", 0, 9, nullptr), CGI_ERR_MISSING);
    EXPECT_EQ(CGI_parse_choice("a", choices, 2, nullptr), CGI_ERR_MISSING);
    EXPECT_EQ(l, 42);
    EXPECT_EQ(d, 42);
    EXPECT_EQ(i, 42);
    // A text of no bytes is a text: its length decides.
    EXPECT_EQ(CGI_check_text(nullptr, 0, 0, 9), CGI_ERR_MISSING);
    // With a minimum of 0 the empty text passes, and with 1 it is out of range. The getter
    // differs: it answers CGI_ERR_MISSING for an empty field even with a minimum of 0.
    EXPECT_EQ(CGI_check_text("", 0, 0, 9), CGI_SUCCESS);
    EXPECT_EQ(CGI_check_text("", 0, 1, 9), CGI_ERR_RANGE);
    // Only the first two bytes of "abc" count, so bounds of exactly 2 accept it.
    EXPECT_EQ(CGI_check_text("abc", 2, 2, 2), CGI_SUCCESS);
}

TEST_F(GetterTest, ANulByteInAFieldMakesEveryGetterRefuseIt)
{
    // A multipart text field holds its bytes as sent; a C string of it would
    // end at the NUL and hide the rest.
    const char *const choices[] = {"1"};
    // Cut at the NUL, the first and third values would read as an acceptable "1" and the second as
    // an empty, hence missing, value. CGI_ERR_INVALID therefore shows that the bytes behind the
    // NUL were taken into account.
    for (const std::string &value : {"1\0x"s, "\0"s, "1\0"s}) {
        // PrintToString() escapes the NUL, so the trace shows the whole value.
        SCOPED_TRACE(::testing::PrintToString(value));
        load_multipart_value(value);
        long l;
        double d;
        int i;
        const char *t;
        EXPECT_EQ(CGI_get_long("v", 0, 9, &l), CGI_ERR_INVALID);
        EXPECT_EQ(CGI_get_double("v", 0, 9, &d), CGI_ERR_INVALID);
        EXPECT_EQ(CGI_get_choice("v", choices, 1, &i), CGI_ERR_INVALID);
        EXPECT_EQ(CGI_get_text("v", 0, 9, &t), CGI_ERR_INVALID);
    }
    // The counterpart without a NUL: the same multipart route delivers a usable "1", so the
    // refusals above come from the NUL and not from the route.
    load_multipart_value("1");
    long l = 0;
    EXPECT_EQ(CGI_get_long("v", 0, 9, &l), CGI_SUCCESS);
    EXPECT_EQ(l, 1);
    // The form load tracks a decoded "%00" too; the loads of 1.0 keep no
    // byte of a value past it.
    CGI_cleanup();
    request("GET", "v=1%00x");
    ASSERT_EQ(CGI_save_form(), CGI_SUCCESS);
    EXPECT_EQ(CGI_get_long("v", 0, 9, &l), CGI_ERR_INVALID);
    CGI_cleanup();
    request("GET", "v=1%00x");
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    // After this load the value is just "1", which lies within [0, 9], so the query refused above
    // is now accepted.
    EXPECT_EQ(CGI_get_long("v", 0, 9, &l), CGI_SUCCESS);
}

TEST_F(GetterTest, TheGettersReadTheFirstValue)
{
    // The first "v" is malformed and the second would pass, so CGI_ERR_INVALID proves that the
    // getter does not move on to a later value. The field "w" shows that "5" is accepted with the
    // same bounds.
    request("GET", "v=abc&v=5&w=5");
    ASSERT_EQ(CGI_save_request(), CGI_SUCCESS);
    long out = 42;
    EXPECT_EQ(CGI_get_long("v", 0, 9, &out), CGI_ERR_INVALID);
    EXPECT_EQ(CGI_get_long("w", 0, 9, &out), CGI_SUCCESS);
    EXPECT_EQ(out, 5);
}

} // namespace
} // namespace norvel_test
