// SPDX-License-Identifier: MIT
// The JSON document writer: what each call writes, the calls that would
// break a document's shape (refused, writing nothing, the document going on
// as before), numbers whatever the locale, documents one after the other,
// and failed writes.  Random documents against Python's parser are in
// json/json_document.py.
#include "support/cgi_fixture.h"

#include <limits.h>
#include <locale.h>
#include <string.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

namespace norvel_test {
namespace {

// Runs series of CGI_json calls with standard output captured, and compares the bytes written and
// the codes returned. The writer takes no handle: the open document, its levels and a pending key
// are state shared by the calls, and they outlast a test case. The loops over cases therefore call
// CGI_cleanup() after each one, so that the next starts with no document behind it. Calls are kept
// in tables as functions and run later inside written_by(), which adds a flush; the test of
// flushing uses captured_stdout() directly, without that help. One table of numbers serves both
// the plain test and the one under a German locale.
class JsonWriterTest : public CgiTest {
protected:
    // What ACTION writes, flushed by the test so that unfinished documents
    // show too.
    static std::string written_by(const std::function<void()> &action)
    {
        // The flush stands inside the captured action: bytes still in the buffer when the action
        // ends are missing from the result.
        return captured_stdout([&] {
            action();
            fflush(stdout);
        });
    }
};

struct DocumentCase {
    std::string what;
    // Held as a function so that nothing is written while the table is built, only once the output
    // is captured.
    std::function<void()> calls;
    std::string expected;
};

// A macro, so that a failure is reported at the line of the call and with its text. EXPECT rather
// than ASSERT lets the rest of the sequence run on.
#define OK(call) EXPECT_EQ((call), 0)

TEST_F(JsonWriterTest, WritesCompactDocumentsWithTheirCommasAndColons)
{
    const std::vector<DocumentCase> cases = {
        {"an empty object", [] { OK(CGI_json_begin_object()); OK(CGI_json_end_object()); }, "{}"},
        {"an empty array", [] { OK(CGI_json_begin_array()); OK(CGI_json_end_array()); }, "[]"},
        {"a scalar at the top", [] { OK(CGI_json_integer(7)); }, "7"},
        {"members and elements",
         [] {
             OK(CGI_json_begin_object());
             OK(CGI_json_key("a"));
             OK(CGI_json_integer(1));
             OK(CGI_json_key("b"));
             OK(CGI_json_begin_array());
             // Any value but 0 is written as true, not only 1.
             OK(CGI_json_bool(5));
             OK(CGI_json_bool(0));
             OK(CGI_json_null());
             OK(CGI_json_begin_object());
             OK(CGI_json_end_object());
             OK(CGI_json_begin_array());
             OK(CGI_json_end_array());
             OK(CGI_json_end_array());
             // The empty string is a key like another; only a null pointer is refused as a key.
             OK(CGI_json_key(""));
             OK(CGI_json_string("x"));
             OK(CGI_json_end_object());
         },
         R"({"a":1,"b":[true,false,null,{},[]],"":"x"})"},
        {"keys and strings escaped as CGI_print_json_string escapes them",
         [] {
             OK(CGI_json_begin_object());
             // The angle brackets are escaped so that the text cannot close a script element in
             // HTML. The byte 0xff is not valid UTF-8 and becomes U+FFFD.
             OK(CGI_json_key("</script>\"\xff"));
             OK(CGI_json_string("\xe2\x80\xa8\n\x01\xc3\xa9"));
             OK(CGI_json_end_object());
         },
         R"({"\u003c/script\u003e\"\ufffd":"\u2028\n\u0001é"})"},
        {"null for a null string, whatever the length",
         [] {
             OK(CGI_json_begin_array());
             OK(CGI_json_string(nullptr));
             OK(CGI_json_string_n(nullptr, 12));
             OK(CGI_json_end_array());
         },
         "[null,null]"},
        {"string_n takes its bytes, NUL bytes included",
         [] {
             OK(CGI_json_begin_array());
             // Five bytes: a, NUL, b, a quotation mark and c. A length taken with strlen() would
             // be 1. In the next call a length of 0 with a pointer that is not null gives an empty
             // string, not null.
             OK(CGI_json_string_n("a\0b\"c", 5));
             OK(CGI_json_string_n("abc", 0));
             OK(CGI_json_end_array());
         },
         R"(["a\u0000b\"c",""])"},
        {"integers to the ends of their range",
         [] {
             OK(CGI_json_begin_array());
             OK(CGI_json_integer(0));
             OK(CGI_json_integer(-1));
             OK(CGI_json_integer(LLONG_MAX));
             // The magnitude of LLONG_MIN does not fit in a long long, so code that negates the
             // number before writing its digits would overflow here.
             OK(CGI_json_integer(LLONG_MIN));
             OK(CGI_json_end_array());
         },
         "[0,-1,9223372036854775807,-9223372036854775808]"},
        {"documents after a LF, as JSON lines",
         [] {
             // A scalar at the top is a complete document, so the next call starts another. The LF
             // goes before each later document and not after the last one, which is why the
             // expected text ends without it.
             OK(CGI_json_integer(1));
             OK(CGI_json_begin_object());
             OK(CGI_json_end_object());
             OK(CGI_json_string("s"));
         },
         "1\n{}\n\"s\""},
    };
    for (const DocumentCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(written_by(c.calls), c.expected);
        // Without this the next case would be a later document and its output would begin with a
        // LF.
        CGI_cleanup();
    }
}

// The shortest form that reads back, placed as JavaScript places it.
struct NumberCase {
    double number;
    std::string expected;
};

// Digits are written in full from 1e-6 to just below 1e21, and with an exponent outside that: 1e20
// has its 21 digits, 1e21 is "1e+21"; 1e-6 is "0.000001", 1e-7 stays "1e-7". Negative zero keeps
// its sign and a fraction, "-0.0", so that it reads back as the same double. 9007199254740993 is
// 2^53 + 1, which a double cannot hold: the literal itself is already rounded to the even
// neighbour, ending in 992.
const std::vector<NumberCase> number_cases = {
    {0.0, "0"},
    {-0.0, "-0.0"},
    {1.0, "1"},
    {-3.0, "-3"},
    {0.5, "0.5"},
    {-0.25, "-0.25"},
    {0.1, "0.1"},
    {19.99, "19.99"},
    {123456.789, "123456.789"},
    {0.1 + 0.2, "0.30000000000000004"},
    {1.0 / 3.0, "0.3333333333333333"},
    {9007199254740993.0, "9007199254740992"},
    {1e22, "1e+22"},
    {1.7976931348623157e308, "1.7976931348623157e+308"},
    {5e-324, "5e-324"},
    {2.2250738585072014e-308, "2.2250738585072014e-308"},
    {1e-7, "1e-7"},
    {1e-6, "0.000001"},
    {1.5e-9, "1.5e-9"},
    {1e20, "100000000000000000000"},
    {1e21, "1e+21"},
    {123456789012345680000.0, "123456789012345680000"},
    {1e16, "10000000000000000"},
    // Of two candidates equally near, the even one: 0.25 above the digits.
    {1658206780088562.25, "1658206780088562.2"},
    {0.001, "0.001"},
    {0.001953125, "0.001953125"},
    {9007199254740991.0, "9007199254740991"},
    {-1234.5e-2, "-12.345"},
    {1.5e-300, "1.5e-300"},
};

TEST_F(JsonWriterTest, NumbersReadBackAsTheSameDouble)
{
    for (const NumberCase &c : number_cases) {
        SCOPED_TRACE(c.expected);
        std::string written = written_by([&] { OK(CGI_json_number(c.number)); });
        EXPECT_EQ(written, c.expected);
        double back = strtod(written.c_str(), nullptr);
        // Compares the bytes, since == would take 0.0 and -0.0 for the same number.
        EXPECT_EQ(memcmp(&back, &c.number, sizeof back), 0) << written;
        EXPECT_EQ(written.find_first_of(", "), std::string::npos) << written;
        CGI_cleanup();
    }
}

TEST_F(JsonWriterTest, NumbersAreTheSameUnderAGermanLocale)
{
    // A locale of the test's own making (see tests/CMakeLists.txt) where the
    // system has none.
#ifdef NORVEL_TEST_LOCALE_PATH
    if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        setenv("LOCPATH", NORVEL_TEST_LOCALE_PATH, 1);
#endif
    // After LOCPATH has been set above, the same call may now find the locale. A system without it
    // skips the test instead of failing it.
    if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    char probe[16];
    snprintf(probe, sizeof probe, "%g", 0.5);
    // Makes sure that printf really writes a decimal comma now; otherwise the comparison below
    // would hold without showing anything about locales.
    ASSERT_STREQ(probe, "0,5") << "the locale is in force";
    std::string expected;
    // In an array a decimal comma would change the document itself: 0,5 reads as two elements.
    std::string written = written_by([] {
        OK(CGI_json_begin_array());
        for (const NumberCase &c : number_cases)
            OK(CGI_json_number(c.number));
        OK(CGI_json_end_array());
    });
    // Set back before the comparisons, so that the tests that follow run in the "C" locale
    // whatever these give.
    setlocale(LC_ALL, "C");
    // The expected text is empty only for the first number, which gets the opening bracket; the
    // others get a comma.
    for (const NumberCase &c : number_cases)
        expected += (expected.empty() ? "[" : ",") + c.expected;
    EXPECT_EQ(written, expected + "]");
    // The program's locale is left as it was.
}

// A call that breaks the shape, made in the state that CALLS_BEFORE leave.
struct ShapeErrorCase {
    std::string what;
    std::function<void()> before;
    // Returns the writer's code instead of checking it with OK, because here the call has to fail.
    std::function<int()> call;
};

TEST_F(JsonWriterTest, CallsThatBreakTheShapeWriteNothingAndChangeNothing)
{
    auto object = [] { OK(CGI_json_begin_object()); };
    auto array = [] { OK(CGI_json_begin_array()); };
    // Leaves an object whose key waits for its value. Another key, the end of the object and a
    // number that JSON lacks must each be refused without using up that key.
    auto after_key = [] {
        OK(CGI_json_begin_object());
        OK(CGI_json_key("k"));
    };
    // Fills every level that the writer allows, so that one more begin is too many.
    auto sixty_four_arrays = [] {
        for (int i = 0; i < 64; i++)
            OK(CGI_json_begin_array());
    };
    // A real function that does nothing: calling an empty std::function would throw.
    auto nothing = [] {};
    const std::vector<ShapeErrorCase> cases = {
        {"a key at the top", nothing, [] { return CGI_json_key("k"); }},
        {"a key in an array", array, [] { return CGI_json_key("k"); }},
        {"a key after a key", after_key, [] { return CGI_json_key("k"); }},
        {"a null key", object, [] { return CGI_json_key(nullptr); }},
        {"a value in an object without a key", object, [] { return CGI_json_integer(1); }},
        {"a string in an object without a key", object, [] { return CGI_json_string("s"); }},
        {"a null string in an object without a key", object,
         [] { return CGI_json_string(nullptr); }},
        {"an array in an object without a key", object, [] { return CGI_json_begin_array(); }},
        {"an end of object at the top", nothing, [] { return CGI_json_end_object(); }},
        {"an end of array at the top", nothing, [] { return CGI_json_end_array(); }},
        {"an end of object for an array", array, [] { return CGI_json_end_object(); }},
        {"an end of array for an object", object, [] { return CGI_json_end_array(); }},
        {"an end of object after a key", after_key, [] { return CGI_json_end_object(); }},
        {"a 65th level", sixty_four_arrays, [] { return CGI_json_begin_object(); }},
        {"a NaN", array, [] { return CGI_json_number(NAN); }},
        {"an infinity", array, [] { return CGI_json_number(INFINITY); }},
        {"a negative infinity", after_key, [] { return CGI_json_number(-INFINITY); }},
    };
    for (const ShapeErrorCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Captured apart from the refused call, so that the output of that call alone can be
        // compared with nothing.
        std::string before = written_by(c.before);
        int result = 0;
        EXPECT_EQ(written_by([&] { result = c.call(); }), "");
        EXPECT_EQ(result, CGI_ERR_JSON);
        // The document goes on as if the call had not been made: one more
        // value where one fits, and every level closed, gives a document.
        std::string rest = written_by([] {
            // A null fits at the top, in an array and after a key. Only an object without a
            // pending key refuses it, and there a key has to come first.
            int made = CGI_json_null();
            if (made == CGI_ERR_JSON) {
                OK(CGI_json_key("z"));
                OK(CGI_json_null());
            }
            // Closes from the innermost level outwards without knowing what is open: a refused end
            // of array is followed by an end of object, and when both are refused nothing is left
            // open. This leans on the rule under test, that a refused call changes nothing.
            for (int i = 0; i < 64; i++) {
                if (CGI_json_end_array() != 0 && CGI_json_end_object() != 0)
                    break;
            }
        });
        EXPECT_NE(rest, "");
        CGI_cleanup();
    }
}

// The other side of the "a 65th level" case: together they put the limit at exactly 64.
TEST_F(JsonWriterTest, SixtyFourLevelsAreAllowed)
{
    std::string written = written_by([] {
        for (int i = 0; i < 64; i++)
            OK(CGI_json_begin_array());
        for (int i = 0; i < 64; i++)
            OK(CGI_json_end_array());
    });
    EXPECT_EQ(written, std::string(64, '[') + std::string(64, ']'));
}

TEST_F(JsonWriterTest, FlushesWhenTheDocumentIsCompleteAndNotBefore)
{
    // captured_stdout() does not flush for the action: what arrives was
    // flushed by the writer.
    EXPECT_EQ(captured_stdout([] {
                  OK(CGI_json_begin_array());
                  OK(CGI_json_integer(1));
              }),
              "");
    // Drops the array left open above; otherwise the next begin would open an array inside it.
    CGI_cleanup();
    EXPECT_EQ(captured_stdout([] {
                  OK(CGI_json_begin_array());
                  OK(CGI_json_integer(1));
                  OK(CGI_json_end_array());
              }),
              "[1]");
}

TEST_F(JsonWriterTest, CleanupForgetsAnUnfinishedDocument)
{
    std::string written = written_by([] {
        OK(CGI_json_begin_object());
        OK(CGI_json_key("k"));
        CGI_cleanup();
        OK(CGI_json_begin_array());
        OK(CGI_json_end_array());
    });
    // Cleanup takes back nothing already written: the start of the object stays, and the array
    // follows it with no LF between.
    EXPECT_EQ(written, R"({"k":[])");
}

TEST_F(JsonWriterTest, FailedWritesGiveEofAndKeepTheShape)
{
    for (BrokenStdout how : {BrokenStdout::full, BrokenStdout::closed}) {
        std::vector<int> results;
        with_broken_stdout(how, [&] {
            results.push_back(CGI_json_begin_object());
            // The temporary string lives until the whole statement ends, so the pointer is good
            // throughout the call.
            results.push_back(CGI_json_key(std::string(70000, 'k').c_str()));
            results.push_back(CGI_json_string("v"));
            results.push_back(CGI_json_end_object());
        });
        // Only the last call reaches the file descriptor: it flushes.
        EXPECT_EQ(results.back(), EOF);
        // None may be CGI_ERR_JSON: a call whose bytes are lost still counts for the shape, so the
        // end of the object finds its object open.
        for (int r : results)
            EXPECT_TRUE(r == 0 || r == EOF);
        // The document that failed counts as complete, hence the LF before the next one.
        EXPECT_EQ(written_by([] { OK(CGI_json_integer(2)); }), "\n2");
        CGI_cleanup();
    }
}

} // namespace
} // namespace norvel_test
