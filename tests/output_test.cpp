// SPDX-License-Identifier: MIT
// Response output: the header writers and the page frame, formatted output,
// the escaper and the two diagnostic dumps, byte for byte as they reach
// standard output's file descriptor, and what each of them does when that
// descriptor cannot be written.
#include "support/all_bytes.h"
#include "support/cgi_fixture.h"
#include "support/random_text.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norvel_test {
namespace {

// Runs the library's writers with standard output captured and compares the bytes that reach the
// descriptor with literal text. Most tests walk a table of cases, each holding a label for the
// failure trace, a callable or an input, and the expected output. Text written ahead of a writer
// without a flush shows whether the writer flushes by itself, since it appears in the capture only
// if something pushes the stream out. Long escaper inputs are checked against a simple
// byte-by-byte model kept here. The last two tests swap in a descriptor that fails and then check
// that the next capture works normally again.
class OutputTest : public CgiTest {
protected:
    // What CGI_print_html_escaped() writes for TEXT, with a flush of the
    // test's own so that it can be seen.
    static std::string print_escaped(const char *text)
    {
        // The pointer is captured by value and may be null, because the callable only hands it on
        // to the escaper.
        return captured_stdout([text] {
            CGI_print_html_escaped(text);
            fflush(stdout);
        });
    }
};

// The opening that both page writers share after the header block.
std::string page_opening(const std::string &title)
{
    // The title goes in without escaping, since the page writers are expected to pass < and %
    // through unchanged. The fixed text here is 56 bytes, 19 before the title and 37 after it.
    return "<html><head><title>" + title + "</title></head><body bgcolor=#ffffff>";
}

// One call of a writer that returns a status. The expected text and its size are stated separately
// so that each checks the other before the writer runs.
struct WriterCase {
    std::string what;
    std::function<int()> write;
    std::string expected;
    size_t size; // the byte count as the writer's contract gives it
};

// Each row gives its size as fixed bytes plus variable ones. For html_setup, 81 is the 25-byte
// header block plus the 56-byte page frame, and the RFC form has 83 because its two line ends gain
// a CR each. For content_length_setup, 43 is everything but the digits, so INT32_MIN, with its
// sign and ten digits, gives 43 + 11 = 54.
TEST_F(OutputTest, HeaderWritersAndCloseWriteTheirBytesAfterEarlierOutputAndFlush)
{
    // The titles are static so that the lambdas in the table can use them without a capture. The
    // conversions in this one, %n among them, would do harm or change the output if a writer used
    // the title as a format.
    static const std::string odd_title = "<b>50% & 100%s %d %n</b>";
    // This makes 140003 bytes with the special characters in the middle, so a writer that cut the
    // title at a fixed size would lose the tail of u's.
    static const std::string long_title = std::string(70000, 't') + "%s<" + std::string(70000, 'u');
    // The size column counts 255 bytes for this title, not 256, because a NUL would end the C
    // string that the writer receives.
    static const std::string byte_title = all_bytes();
    const std::string html = "Content-type: text/html\n\n";
    const std::string html_rfc = "Content-type: text/html\r\n\r\n";

    const std::vector<WriterCase> cases = {
        {"html_setup with a title", [] { return CGI_html_setup("Hello"); },
         "Content-type: text/html\n\n<html><head><title>Hello</title></head>"
         "<body bgcolor=#ffffff>",
         81 + 5},
        {"html_setup writes < and % in the title unchanged",
         [] { return CGI_html_setup(odd_title.c_str()); }, html + page_opening(odd_title),
         81 + odd_title.size()},
        {"html_setup with an empty title", [] { return CGI_html_setup(""); },
         html + page_opening(""), 81},
        {"html_setup with a null title writes an empty title element",
         [] { return CGI_html_setup(nullptr); }, html + page_opening(""), 81},
        {"html_setup with every byte value in the title",
         [] { return CGI_html_setup(byte_title.c_str()); }, html + page_opening(byte_title),
         81 + 255},
        {"html_setup with a title longer than any buffer",
         [] { return CGI_html_setup(long_title.c_str()); }, html + page_opening(long_title),
         81 + long_title.size()},
        {"html_setup_RFC with a title", [] { return CGI_html_setup_RFC("Hello"); },
         "Content-type: text/html\r\n\r\n<html><head><title>Hello</title></head>"
         "<body bgcolor=#ffffff>",
         83 + 5},
        {"html_setup_RFC writes < and % in the title unchanged",
         [] { return CGI_html_setup_RFC(odd_title.c_str()); }, html_rfc + page_opening(odd_title),
         83 + odd_title.size()},
        {"html_setup_RFC with an empty title", [] { return CGI_html_setup_RFC(""); },
         html_rfc + page_opening(""), 83},
        {"html_setup_RFC with a null title writes an empty title element",
         [] { return CGI_html_setup_RFC(nullptr); }, html_rfc + page_opening(""), 83},
        {"html_setup_RFC with a title longer than any buffer",
         [] { return CGI_html_setup_RFC(long_title.c_str()); }, html_rfc + page_opening(long_title),
         83 + long_title.size()},
        {"plain_setup", [] { return CGI_plain_setup(); }, "Content-type: text/plain\n\n", 26},
        {"plain_setup_RFC", [] { return CGI_plain_setup_RFC(); },
         "Content-type: text/plain\r\n\r\n", 28},
        {"xml_setup ends its lines with CR LF", [] { return CGI_xml_setup(); },
         "Content-type: text/xml\r\n\r\n", 26},
        {"content_length_setup with 123", [] { return CGI_content_length_setup(123); },
         "Content-type: text/plain\nContent-length: 123\n\n", 43 + 3},
        {"content_length_setup with -5", [] { return CGI_content_length_setup(-5); },
         "Content-type: text/plain\nContent-length: -5\n\n", 43 + 2},
        {"content_length_setup with 0", [] { return CGI_content_length_setup(0); },
         "Content-type: text/plain\nContent-length: 0\n\n", 43 + 1},
        {"content_length_setup with INT32_MIN", [] { return CGI_content_length_setup(INT32_MIN); },
         "Content-type: text/plain\nContent-length: -2147483648\n\n", 43 + 11},
        {"content_length_setup with INT32_MAX", [] { return CGI_content_length_setup(INT32_MAX); },
         "Content-type: text/plain\nContent-length: 2147483647\n\n", 43 + 10},
        {"content_length_setup_RFC with 123", [] { return CGI_content_length_setup_RFC(123); },
         "Content-type: text/plain\r\nContent-length: 123\r\n\r\n", 46 + 3},
        {"content_length_setup_RFC with -5", [] { return CGI_content_length_setup_RFC(-5); },
         "Content-type: text/plain\r\nContent-length: -5\r\n\r\n", 46 + 2},
        {"content_length_setup_RFC with 0", [] { return CGI_content_length_setup_RFC(0); },
         "Content-type: text/plain\r\nContent-length: 0\r\n\r\n", 46 + 1},
        {"content_length_setup_RFC with INT32_MIN",
         [] { return CGI_content_length_setup_RFC(INT32_MIN); },
         "Content-type: text/plain\r\nContent-length: -2147483648\r\n\r\n", 46 + 11},
        {"content_length_setup_RFC with INT32_MAX",
         [] { return CGI_content_length_setup_RFC(INT32_MAX); },
         "Content-type: text/plain\r\nContent-length: 2147483647\r\n\r\n", 46 + 10},
        {"html_close", [] { return CGI_html_close(); }, "</body>\n\n</html>\n", 17},
    };
    for (const WriterCase &c : cases) {
        SCOPED_TRACE(c.what);
        // This checks the table, not the library: a slip in an expected literal stops the test
        // here before it can be taken for a writer's mistake.
        ASSERT_EQ(c.expected.size(), c.size);
        // The start value differs from the 0 that means success, so the check below passes only if
        // the writer's own result was stored.
        int result = -1;
        // Output that the program left in the buffer goes out first, with
        // the writer's own flush; nothing reaches the descriptor otherwise.
        std::string written = captured_stdout([&] {
            // This stays in the stream's buffer. Finding it ahead of the writer's bytes proves
            // both that the order is kept and that the writer flushed.
            fputs("earlier|", stdout);
            result = c.write();
        });
        // Success is 0, not a byte count as printf would return.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(written, "earlier|" + c.expected);
    }
}

// Neither writer puts a line end between the opening and closing body tags. A program that wants
// one there has to write it, and adding one to either writer would change pages that rely on these
// bytes.
TEST_F(OutputTest, CloseRightAfterSetupEndsTheBodyOnTheSameLine)
{
    // No flush is needed between or after the two calls, since each one flushes for itself.
    std::string written = captured_stdout([] {
        CGI_html_setup("T");
        CGI_html_close();
    });
    EXPECT_EQ(written, "Content-type: text/html\n\n<html><head><title>T</title></head>"
                       "<body bgcolor=#ffffff></body>\n\n</html>\n");
}

// The callable returns nothing, so these rows judge the formatter by its output alone.
struct FormatCase {
    std::string what;
    std::function<void()> write;
    std::string expected;
};

// The first row covers padding on both sides: %5s turns ab into three blanks and ab, and %-3c
// turns z into z and two blanks. 1L << 40 gives 1099511627776 and needs a long of 64 bits. The
// callables do not flush, so seeing any text at all shows that the formatter did.
TEST_F(OutputTest, HtmlOutFormatsLikePrintfAddsNothingAndFlushes)
{
    // These 105003 bytes are passed as an argument, so the % in the middle must come out as plain
    // text. The field width of 70000 in the last row gets long output from a short call instead:
    // 69999 blanks and the digit 7.
    static const std::string long_text = std::string(100000, 'x') + "<%>" + std::string(5000, 'y');
    const std::vector<FormatCase> cases = {
        {"conversions with their arguments",
         [] { CGI_html_out("%d|%5s|%-3c|%.2f|%x|%ld|%%", -42, "ab", 'z', 2.5, 255u, 1L << 40); },
         "-42|   ab|z  |2.50|ff|1099511627776|%"},
        {"no line end of its own", [] { CGI_html_out("<p>%s</p>", "text"); }, "<p>text</p>"},
        {"an argument with % and < is written as it is", [] { CGI_html_out("[%s]", "100%d <b>"); },
         "[100%d <b>]"},
        {"a format without conversions", [] { CGI_html_out("plain\n"); }, "plain\n"},
        {"a long argument", [] { CGI_html_out("(%s)", long_text.c_str()); }, "(" + long_text + ")"},
        {"a long field width", [] { CGI_html_out("%70000d", 7); }, std::string(69999, ' ') + "7"},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(captured_stdout(c.write), c.expected);
    }
}

// A formatter that returned early on an empty format would skip the flush, and the pending text
// would be missing from the capture.
TEST_F(OutputTest, HtmlOutWithAnEmptyFormatWritesNothingButFlushes)
{
    std::string written = captured_stdout([] {
        fputs("earlier", stdout);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
        // GCC warns about a format of length zero, which is the very case wanted here, so the
        // warning is switched off around this one call.
        CGI_html_out("");
#pragma GCC diagnostic pop
    });
    EXPECT_EQ(written, "earlier");
}

// The escaping, one byte at a time, as the page needs it.
std::string escaped(const std::string &text)
{
    // This is the reference that the long texts are measured against. It keeps no buffer and looks
    // at one byte at a time, so it has no boundaries at which it could go wrong. Any change to the
    // escaper's replacements has to be made here too.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\b':
        // Backspace and CR share this break and add nothing, so CR LF comes out just like a lone
        // LF.
        case '\r': break;
        // The line feed is kept after the tag, so one input byte becomes six.
        case '\n': out += "<br/>\n"; break;
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&#x27;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// The text is held as a std::string but reaches the escaper through c_str(), so a NUL inside it
// would end the input early.
struct EscapeCase {
    std::string what;
    std::string text;
    std::string expected;
};

// The escaper knows nothing of entities already present: in &amp;&lt; each ampersand is replaced
// again, giving &amp;amp;&amp;lt;. Nor does it decode UTF-8, so stray bytes such as 0xFF and 0x80
// pass like complete sequences do.
TEST_F(OutputTest, EscapesTheSpecialBytesAndPassesEveryOtherByte)
{
    std::string high;
    // The counter is an int because an unsigned char could never reach 0x100 and the loop would
    // not end.
    for (int c = 0x80; c < 0x100; c++)
        high += static_cast<char>(c);

    const std::vector<EscapeCase> cases = {
        {"markup", "a<b>&c", "a&lt;b&gt;&amp;c"},
        {"less-than alone", "<", "&lt;"},
        {"greater-than alone", ">", "&gt;"},
        {"ampersand alone", "&", "&amp;"},
        {"double quote alone", "\"", "&quot;"},
        {"apostrophe alone", "'", "&#x27;"},
        {"LF alone", "\n", "<br/>\n"},
        {"CR alone is dropped", "\r", ""},
        {"backspace alone is dropped", "\b", ""},
        {"CR LF line ends lose the CR", "one\r\ntwo\r\n", "one<br/>\ntwo<br/>\n"},
        {"a CR without a LF", "a\rb", "ab"},
        {"both quotes", "say \"hi\", it's", "say &quot;hi&quot;, it&#x27;s"},
        {"a backspace disappears", "ab\bc\b", "abc"},
        {"tab, form feed and 0x7F pass", "a\tb\fc\x7f", "a\tb\fc\x7f"},
        {"an entity is escaped again", "&amp;&lt;", "&amp;amp;&amp;lt;"},
        {"a script", "<script>alert('x')</script>",
         "&lt;script&gt;alert(&#x27;x&#x27;)&lt;/script&gt;"},
        {"UTF-8 passes byte for byte", "caf\xc3\xa9 \xe2\x82\xac<", "caf\xc3\xa9 \xe2\x82\xac&lt;"},
        {"invalid UTF-8 passes", "\xff\xfe\xc3<\x80", "\xff\xfe\xc3&lt;\x80"},
        {"every byte from 0x80 up passes", high, high},
        {"every byte value in one text", all_bytes(), escaped(all_bytes())},
        {"specials back to back", "<<>>&&\"\"''\n\n",
         "&lt;&lt;&gt;&gt;&amp;&amp;&quot;&quot;"
         "&#x27;&#x27;<br/>\n<br/>\n"},
        {"a % is no conversion", "%s%n%d", "%s%n%d"},
    };
    for (const EscapeCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(print_escaped(c.text.c_str()), c.expected);
    }
}

// A null text counts as an empty one here, so a caller may pass on a missing value without testing
// it first.
TEST_F(OutputTest, EscaperWritesNothingForNullOrEmptyText)
{
    EXPECT_EQ(print_escaped(nullptr), "");
    EXPECT_EQ(print_escaped(""), "");
}

// The escaper is meant to be called many times within a page, and its output stays in the stream
// until something else flushes. The first capture is therefore empty although three bytes were
// handed over.
TEST_F(OutputTest, EscaperDoesNotFlush)
{
    EXPECT_EQ(captured_stdout([] { CGI_print_html_escaped("a<b"); }), "");
    // What it wrote waits in the stream for the program's next flush.
    EXPECT_EQ(captured_stdout([] {
                  // The expected text holds the escaped piece once, so what the first capture left
                  // pending must not turn up in this one. The header writer supplies the flush
                  // that brings the piece out, in front of its own header.
                  CGI_print_html_escaped("a<b");
                  CGI_plain_setup();
              }),
              "a&lt;bContent-type: text/plain\n\n");
}

// Long texts, against the byte-by-byte escaping: special bytes at and
// around the multiples of 4 KiB and of the escaper's 16 KiB buffer,
// long runs of plain bytes, texts made only of replacements, and random
// texts.
TEST_F(OutputTest, EscapesLongTextsAcrossBufferBoundaries)
{
    // These are the eight bytes that the escaper treats specially. Each gets its own set of 46
    // texts below, which with the pairs and the random texts makes 429.
    const std::string specials = "\b\r\n\"&'<>";
    std::vector<std::string> texts;
    for (char special : specials) {
        // The first form puts the special byte at input offset N and again at N + 2. The second
        // shifts input against output: five double quotes become 30 bytes, so after N - 30 plain
        // bytes the next replacement starts at output offset N exactly. For < the five take 20
        // bytes and it starts at N - 10. The smallest N is 4090, so the unsigned subtraction
        // cannot wrap.
        for (size_t before :
             {4090u, 4091u, 4092u, 4093u, 4094u, 4095u, 4096u, 4097u, 8186u, 8191u, 8192u, 8193u,
              16362u, 16367u, 16368u, 16369u, 16375u, 16383u, 16384u, 16385u, 32767u, 32768u}) {
            texts.push_back(std::string(before, 'p') + special + "q" + special);
            // The same, with the buffer partly filled by replacements first.
            texts.push_back(std::string(5, special) + std::string(before - 30, 'p') + special +
                            std::string(4100, 'r') + special);
        }
        // With a six-byte replacement, 3000 bytes of input grow to 18000 of output, passing 16 KiB
        // although the input is far below it.
        texts.push_back(std::string(3000, special));
        // This goes from dense replacements to a plain run longer than 16 KiB and ends on a
        // special byte, so the switch back from copying to replacing is tested at the very end of
        // the text.
        texts.push_back(std::string(2000, special) + std::string(20000, 'p') + special);
    }
    std::string pairs;
    // The pieces join up as a<&"b over and over, three specials between two plain bytes. The 12500
    // bytes of input become 42500, as each group of five grows to 17.
    for (int i = 0; i < 5000; i++)
        pairs += i % 2 == 0 ? "a<" : "&\"b";
    texts.push_back(pairs);

    // The first set holds the bytes to be replaced or dropped, the second holds bytes that must
    // pass unchanged, including %, tab, 0x7F and some above 0x80.
    RandomText random(specials, "abcXYZ 0123%\t\x7f\xc3\xa9\xff", 20000, 20240517u);
    for (int i = 0; i < 60; i++)
        texts.push_back(random.next());

    // Mismatches are counted rather than asserted one by one, so that a single broken boundary
    // does not fill the log with texts of many kilobytes.
    int mismatches = 0;
    for (const std::string &text : texts) {
        std::string expected = escaped(text);
        std::string actual = print_escaped(text.c_str());
        // The counter goes up only when the texts differ, because the right side of && is skipped
        // otherwise. After five reports the counting goes on in silence.
        if (actual != expected && ++mismatches <= 5) {
            size_t at = 0;
            // If one text is the beginning of the other, the loop stops at the shorter one's end
            // and reports that length as the place of the difference.
            while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
                at++;
            ADD_FAILURE() << "a text of " << text.size() << " bytes: " << actual.size()
                          << " bytes written, " << expected.size()
                          << " expected; first difference at byte " << at;
        }
    }
    // This gives the total, including the mismatches past the fifth that were not described.
    EXPECT_EQ(mismatches, 0);
}

// Variables that are not set still get their line, with nothing after the colon and blank, so the
// dump has the same ten lines whatever the server provides. The query is shown raw apart from the
// escaping; it is not decoded.
TEST_F(OutputTest, EnvironmentDumpWithOnlyMethodAndQuery)
{
    request("GET", "a=<script>alert(\"x\")</script>&b='1'");
    int result = -1;
    std::string written = captured_stdout([&] {
        fputs("earlier|", stdout);
        result = CGI_print_env();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(written, "earlier|"
                       "<hr>\n"
                       "REQUEST_METHOD: GET<br>\n"
                       "QUERY_STRING: a=&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"
                       "&amp;b=&#x27;1&#x27;<br>\n"
                       "REMOTE_HOST: <br>\n"
                       "REMOTE_ADDR: <br>\n"
                       "REMOTE_USER: <br>\n"
                       "REMOTE_IDENT: <br>\n"
                       "CONTENT_TYPE: <br>\n"
                       "CONTENT_LENGTH: <br>\n"
                       "<hr>\n");
}

// The values are chosen so that each line needs its own escaping or shows that it needs none. The
// length and the type are passed to the fixture in one order and printed in the other, type first.
TEST_F(OutputTest, EnvironmentDumpEscapesEveryVariableInItsOrder)
{
    request("PO<ST", "q=1\r\n2", "1&2", "text/\"html\"");
    set_env("REMOTE_HOST", "<host>");
    set_env("REMOTE_ADDR", "10.0.0.1\b");
    set_env("REMOTE_USER", "o'neil");
    // The %s must come out as text, which it would not if a value were used as a format.
    set_env("REMOTE_IDENT", "caf\xc3\xa9 %s");
    // Two kinds of break appear: <br/> comes from a line feed inside a value, and <br> is the
    // dump's own line end. The CR in the query and the backspace in the address are gone.
    EXPECT_EQ(captured_stdout([] { CGI_print_env(); }), "<hr>\n"
                                                        "REQUEST_METHOD: PO&lt;ST<br>\n"
                                                        "QUERY_STRING: q=1<br/>\n2<br>\n"
                                                        "REMOTE_HOST: &lt;host&gt;<br>\n"
                                                        "REMOTE_ADDR: 10.0.0.1<br>\n"
                                                        "REMOTE_USER: o&#x27;neil<br>\n"
                                                        "REMOTE_IDENT: caf\xc3\xa9 %s<br>\n"
                                                        "CONTENT_TYPE: text/&quot;html&quot;<br>\n"
                                                        "CONTENT_LENGTH: 1&amp;2<br>\n"
                                                        "<hr>\n");
}

// A preset query steers what is loaded but must not alter this dump, which is there to show what
// the server passed. Each comparison covers only the first three lines, as the rest does not bear
// on the question.
TEST_F(OutputTest, EnvironmentDumpShowsTheEnvironmentNotThePresetQuery)
{
    request("POST", "b=2");
    const std::string expected_b = "<hr>\nREQUEST_METHOD: POST<br>\nQUERY_STRING: b=2<br>\n";
    CGI_set_query("a=1");
    EXPECT_EQ(captured_stdout([] { CGI_print_env(); }).substr(0, expected_b.size()), expected_b);

    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    // This proves that the preset did take effect on the load, so the unchanged dump that follows
    // is not simply the result of an ignored preset.
    ASSERT_EQ(loaded_table(), (std::vector<Pair>{{"a", "1"}}));
    EXPECT_EQ(captured_stdout([] { CGI_print_env(); }).substr(0, expected_b.size()), expected_b);

    // The environment as it stands at the call, not as a load captured it.
    set_env("QUERY_STRING", "c=3");
    // The method is taken away after it was loaded. An empty line for it shows that the dump does
    // not fall back on a remembered value.
    set_env("REQUEST_METHOD", nullptr);
    EXPECT_EQ(captured_stdout([] {
                  CGI_print_env();
              }).substr(0, strlen("<hr>\nREQUEST_METHOD: <br>\nQUERY_STRING: c=3<br>\n")),
              "<hr>\nREQUEST_METHOD: <br>\nQUERY_STRING: c=3<br>\n");
}

struct NamvalCase {
    std::string what;
    const char *query;
    std::string lines; // between the two rules
};

// Splitting comes first, then decoding, then escaping. In %3Cb%3E=x%26y the encoded ampersand
// therefore does not start a new pair; it becomes a plain & in the value and leaves as &amp;. An
// empty pair between two ampersands keeps its place as a record with an empty name and value.
TEST_F(OutputTest, ParameterDumpShowsEachRecordEscaped)
{
    const std::vector<NamvalCase> cases = {
        {"a value and a pair without =", "a=1&b", "a -- 1<br>\nb -- <br>\n"},
        {"an empty name", "=v", " -- v<br>\n"},
        {"an empty value", "a=", "a -- <br>\n"},
        {"an empty pair", "a=1&&b=2", "a -- 1<br>\n -- <br>\nb -- 2<br>\n"},
        {"names and values are shown decoded and escaped", "%3Cb%3E=x%26y+%22z%22&'=<",
         "&lt;b&gt; -- x&amp;y &quot;z&quot;<br>\n&#x27; -- &lt;<br>\n"},
        {"a LF in a name and in a value", "n%0Am=1%0D%0A2", "n<br/>\nm -- 1<br/>\n2<br>\n"},
        {"a script in a value", "q=%3Cscript%3Ealert(1)%3C/script%3E",
         "q -- &lt;script&gt;alert(1)&lt;/script&gt;<br>\n"},
        {"bytes from 0x80 up and a %", "%C3%A9=%25s%FF", "\xc3\xa9 -- %s\xff<br>\n"},
        {"an empty query", "", ""},
    };
    for (const NamvalCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The query is preset rather than put in the environment, so no method or variable has to
        // be set up for each row.
        CGI_set_query(c.query);
        ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
        int result = -1;
        std::string written = captured_stdout([&] {
            fputs("earlier|", stdout);
            result = CGI_print_namval();
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(written, "earlier|<hr>\n" + c.lines + "<hr>\n");
        // The next load would not release this table, so it has to be freed before the loop goes
        // round.
        CGI_cleanup();
    }
}

// Both ways of having no table are tried, before any load and after a cleanup. The second would go
// wrong if cleanup left an old pointer or count behind for the dump to follow.
TEST_F(OutputTest, ParameterDumpWithoutATableWritesTheRulesOnly)
{
    EXPECT_EQ(captured_stdout([] { CGI_print_namval(); }), "<hr>\n<hr>\n");
    request("GET", "a=1");
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    CGI_cleanup();
    EXPECT_EQ(captured_stdout([] { CGI_print_namval(); }), "<hr>\n<hr>\n");
}

TEST_F(OutputTest, ParameterDumpWritesNothingForANullNameOrValue)
{
    request("GET", "a=1&b=2&c=3");
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    // The dump will walk as many records as the load counted, so the count must match the three
    // records put in place below. With a larger count it would read past the end of the array.
    ASSERT_EQ(CGI_number_of_parameters(), 3);
    // Records that could not be filled, in a table of the test's own for
    // the duration of the dump.
    char value[] = "v<";
    // The names and values are arrays because the records hold pointers to writable characters,
    // which a string literal does not convert to.
    char name[] = "n>";
    CGI_namval records[3] = {{0, nullptr, value}, {0, name, nullptr}, {0, nullptr, nullptr}};
    // The loaded table's address has to be kept, or its memory could no longer be released once
    // cgidata points elsewhere.
    CGI_namval *loaded = cgidata;
    cgidata = records;
    std::string written = captured_stdout([] { CGI_print_namval(); });
    // The pointer is restored before the local array goes out of scope, so that later code finds
    // the library's own table and not a dead stack address.
    cgidata = loaded;
    EXPECT_EQ(written, "<hr>\n -- v&lt;<br>\nn&gt; -- <br>\n -- <br>\n<hr>\n");
}

// The writers that report the result of their writes, with what makes them
// write something.
struct ReportingCase {
    std::string what;
    std::function<int()> write;
};

// Each of the twelve writers is tried on both sinks. Writes to /dev/full fail for lack of space
// and writes to a closed descriptor fail at once, so a writer that looked only at its buffered
// calls and not at the flush would wrongly report success.
TEST_F(OutputTest, WritersReportAFullOrClosedStandardOutput)
{
    // The request gives both dumps something to print besides their fixed lines.
    request("GET", "a=<1>&b", "0", "text/plain");
    ASSERT_EQ(CGI_save_env(), CGI_SUCCESS);
    static const std::string long_title(100000, 't');
    const std::vector<ReportingCase> cases = {
        {"html_setup", [] { return CGI_html_setup("T"); }},
        {"html_setup with a null title", [] { return CGI_html_setup(nullptr); }},
        {"html_setup with a long title", [] { return CGI_html_setup(long_title.c_str()); }},
        {"html_setup_RFC", [] { return CGI_html_setup_RFC("T"); }},
        {"plain_setup", [] { return CGI_plain_setup(); }},
        {"plain_setup_RFC", [] { return CGI_plain_setup_RFC(); }},
        {"xml_setup", [] { return CGI_xml_setup(); }},
        {"content_length_setup", [] { return CGI_content_length_setup(INT32_MIN); }},
        {"content_length_setup_RFC", [] { return CGI_content_length_setup_RFC(123); }},
        {"html_close", [] { return CGI_html_close(); }},
        {"print_env", [] { return CGI_print_env(); }},
        {"print_namval", [] { return CGI_print_namval(); }},
    };
    const std::vector<std::pair<const char *, BrokenStdout>> sinks = {
        {"on /dev/full", BrokenStdout::full},
        {"closed", BrokenStdout::closed},
    };
    // A writer that hung would end the test here rather than stall it.
    alarm(60);
    for (const auto &sink : sinks) {
        SCOPED_TRACE(sink.first);
        for (const ReportingCase &c : cases) {
            SCOPED_TRACE(c.what);
            // The start value is the success code, so the check for EOF fails if the callable
            // never stored a result.
            int result = 0;
            with_broken_stdout(sink.second, [&] { result = c.write(); });
            EXPECT_EQ(result, EOF);
            // Nothing of the failure sticks: the next writer succeeds.
            int after = -1;
            // This runs after every single failure. An error flag or leftover text in the stream
            // would show up here as a bad result or as extra bytes.
            std::string written = captured_stdout([&] { after = CGI_html_close(); });
            EXPECT_EQ(after, 0);
            EXPECT_EQ(written, "</body>\n\n</html>\n");
        }
    }
    // The pending alarm is cancelled, since its signal would otherwise end the process in the
    // middle of some later test.
    alarm(0);
}

// These two writers give no result to check here, so the test asks only that they return and leave
// the stream usable.
TEST_F(OutputTest, UnreportingWritersSurviveAFullOrClosedStandardOutput)
{
    // As escaper input the first half grows fourfold, giving 250000 bytes in all; the formatter
    // writes the same text at its plain 100000.
    static const std::string long_text = std::string(50000, '<') + std::string(50000, 'x');
    alarm(60);
    for (BrokenStdout sink : {BrokenStdout::full, BrokenStdout::closed}) {
        with_broken_stdout(sink, [] {
            CGI_html_out("%s|%d", "text", 1);
            CGI_html_out("%s", long_text.c_str());
            CGI_print_html_escaped("a<b");
            CGI_print_html_escaped(long_text.c_str());
            // The escaper leaves its output in the stream, so this makes the failure happen while
            // the broken sink is still in place.
            fflush(stdout);
        });
    }
    alarm(0);
    // The capture must hold these two bytes and nothing else, so none of the text that failed to
    // go out may reappear.
    EXPECT_EQ(captured_stdout([] { CGI_html_out("%s", "ok"); }), "ok");
}

} // namespace
} // namespace norvel_test
