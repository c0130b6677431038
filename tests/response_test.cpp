// SPDX-License-Identifier: MIT
// The response writers of version 1.1: header lines of the caller's choice,
// the status, redirects, cookies set, the content types that end the block,
// and the escapers for attribute values and JSON.  Each is checked byte for
// byte as it reaches standard output's file descriptor; every refusal is
// checked to leave the stream exactly as it was.
#include "support/all_bytes.h"
#include "support/cgi_fixture.h"
#include "support/random_text.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace norvel_test {
namespace {

// Runs the response writers with standard output captured and compares both the bytes that reach
// the descriptor and the returned result. Header, status and cookie calls only add to a block the
// library holds; a writer that ends the block sends the held lines, status first, and then its
// own. So written_by() shows what a call emits at once, and block_by() what it left held. The
// "earlier|" put in stdio's buffer beforehand shows that output keeps its order. Held lines
// outlast a capture until the block is ended or CGI_cleanup() drops them, so a test that leaves
// some behind affects the next output.
class ResponseTest : public CgiTest {
protected:
    // What ACTION writes, flushed by the test, after "earlier|" that the
    // program had buffered; RESULT gets ACTION's result.
    static std::string written_by(const std::function<int()> &action, int *result)
    {
        return captured_stdout([&] {
            fputs("earlier|", stdout);
            *result = action();
            // The capture sees only what reaches the descriptor; bytes still in stdio's buffer
            // would be missed without this.
            fflush(stdout);
        });
    }

    // What ACTION writes, the block then ended by CGI_end_headers(), after
    // "earlier|" that the program had buffered: the header lines are held
    // until a writer ends the block.
    static std::string block_by(const std::function<int()> &action, int *result)
    {
        return captured_stdout([&] {
            fputs("earlier|", stdout);
            *result = action();
            // Flushes by itself and adds the empty line, so callers expect one more CR LF after
            // the held lines.
            CGI_end_headers();
        });
    }
};

struct WriterCase {
    std::string what;
    // Returns the writer's own result, 0 on success.
    std::function<int()> write;
    // Only the writer's own bytes; the tests add "earlier|" in front and, for held lines, the
    // closing CR LF.
    std::string expected;
};

// A call that must fail, and write nothing.
struct FailingCase {
    std::string what;
    // The expected result depends on the test: CGI_ERR_HEADER for a refused argument, EOF for a
    // failed write.
    std::function<int()> write;
};

TEST_F(ResponseTest, HeaderWritersWriteTheirLinesExactly)
{
    // The longest line the held block takes: 64 KiB with its CR LF.
    static const std::string long_value(65536 - strlen("X-Long: \r\n"), 'v');
    // long_value is static so that a lambda without captures can use it. The name, colon, blank
    // and CR LF take 10 bytes, so a value of 65526 makes a line of exactly 65536.
    const std::vector<WriterCase> cases = {
        {"a header", [] { return CGI_header("X-Frame-Options", "DENY"); },
         "X-Frame-Options: DENY\r\n"},
        {"a header with every token character in its name",
         [] { return CGI_header("!#$%&'*+-.^_`|~09azAZ", "v"); }, "!#$%&'*+-.^_`|~09azAZ: v\r\n"},
        {"a header with an empty value", [] { return CGI_header("X-Empty", ""); },
         "X-Empty: \r\n"},
        {"a header value keeps tabs, quotes, colons and UTF-8",
         [] { return CGI_header("Content-Disposition", "attachment;\tfilename=\"r\xc3\xa9.pdf\": x"); },
         "Content-Disposition: attachment;\tfilename=\"r\xc3\xa9.pdf\": x\r\n"},
        {"a header line of the held block's size",
         [] { return CGI_header("X-Long", long_value.c_str()); }, "X-Long: " + long_value + "\r\n"},
        {"status with its standard phrase", [] { return CGI_status(404, nullptr); },
         "Status: 404 Not Found\r\n"},
        {"status 200", [] { return CGI_status(200, nullptr); }, "Status: 200 OK\r\n"},
        {"status 429 has a phrase", [] { return CGI_status(429, nullptr); },
         "Status: 429 Too Many Requests\r\n"},
        {"status 413 has its current phrase", [] { return CGI_status(413, nullptr); },
         "Status: 413 Content Too Large\r\n"},
        {"status 505", [] { return CGI_status(505, nullptr); },
         "Status: 505 HTTP Version Not Supported\r\n"},
        {"status with the caller's reason", [] { return CGI_status(418, "I'm a teapot"); },
         "Status: 418 I'm a teapot\r\n"},
        {"an empty reason is the standard one", [] { return CGI_status(503, ""); },
         "Status: 503 Service Unavailable\r\n"},
        {"the lowest and highest codes, the later replacing the earlier",
         [] { return CGI_status(200, "a") | CGI_status(599, "b"); }, "Status: 599 b\r\n"},
        {"a cookie", [] { return CGI_set_cookie("name", "ann", nullptr); },
         "Set-Cookie: name=ann\r\n"},
        {"a cookie with attributes",
         [] { return CGI_set_cookie("sid", "a1%2Cb", "Path=/; HttpOnly; SameSite=Lax"); },
         "Set-Cookie: sid=a1%2Cb; Path=/; HttpOnly; SameSite=Lax\r\n"},
        {"empty attributes add nothing", [] { return CGI_set_cookie("a", "1", ""); },
         "Set-Cookie: a=1\r\n"},
        {"an empty cookie value", [] { return CGI_set_cookie("gone", "", "Max-Age=0"); },
         "Set-Cookie: gone=; Max-Age=0\r\n"},
        {"every cookie octet in a value",
         [] {
             // The value leaves out the blank, double quote, comma, semicolon and backslash, which
             // RefusalsWriteNothing expects to be refused.
             return CGI_set_cookie("c", "!#$%&'()*+-./09:<=>?@AZ[]^_`az{|}~", nullptr);
         },
         "Set-Cookie: c=!#$%&'()*+-./09:<=>?@AZ[]^_`az{|}~\r\n"},
    };
    for (const WriterCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Neither success nor a likely leftover: a result that was never assigned fails the check
        // for 0.
        int result = -1;
        // First run: the call succeeds but nothing of it reaches the stream, even with a flush.
        EXPECT_EQ(written_by(c.write, &result), "earlier|");
        EXPECT_EQ(result, 0);
        // The first run left its line held; without this the second run would send a header or
        // cookie twice.
        CGI_cleanup();
        EXPECT_EQ(block_by(c.write, &result), "earlier|" + c.expected + "\r\n");
        EXPECT_EQ(result, 0);
    }
}

TEST_F(ResponseTest, BlockEndingWritersWriteTheirBytesAndFlush)
{
    // CGI_html5_setup() writes the header block and the start of the page in one call, so the
    // expected text is these two pieces with the escaped title between them.
    const std::string html5 = "Content-type: text/html; charset=utf-8\r\n\r\n<!DOCTYPE html>\n"
                              "<html><head><meta charset=\"utf-8\"><title>";
    const std::string html5_end = "</title></head><body>\n";
    const std::vector<WriterCase> cases = {
        {"redirect 303", [] { return CGI_redirect(303, "https://example.org/book?x=1"); },
         "Status: 303 See Other\r\nLocation: https://example.org/book?x=1\r\n\r\n"},
        {"redirect 301", [] { return CGI_redirect(301, "/new"); },
         "Status: 301 Moved Permanently\r\nLocation: /new\r\n\r\n"},
        {"redirect 302", [] { return CGI_redirect(302, "a"); }, "Status: 302 Found\r\nLocation: a\r\n\r\n"},
        {"redirect 307", [] { return CGI_redirect(307, "b"); },
         "Status: 307 Temporary Redirect\r\nLocation: b\r\n\r\n"},
        {"redirect 308", [] { return CGI_redirect(308, "c"); },
         "Status: 308 Permanent Redirect\r\nLocation: c\r\n\r\n"},
        {"json", [] { return CGI_json_setup(); }, "Content-type: application/json\r\n\r\n"},
        {"any content type", [] { return CGI_content_setup("application/pdf"); },
         "Content-type: application/pdf\r\n\r\n"},
        {"a content type with parameters",
         [] { return CGI_content_setup("text/csv; charset=utf-8; header=present"); },
         "Content-type: text/csv; charset=utf-8; header=present\r\n\r\n"},
        {"html5 with a title", [] { return CGI_html5_setup("Guestbook"); },
         html5 + "Guestbook" + html5_end},
        {"html5 escapes its title for an attribute or title",
         [] { return CGI_html5_setup("<b>\"Tom\" & 'Jerry'</b>\n"); },
         html5 + "&lt;b&gt;&quot;Tom&quot; &amp; &#x27;Jerry&#x27;&lt;/b&gt;\n" + html5_end},
        {"html5 with a null title", [] { return CGI_html5_setup(nullptr); }, html5 + html5_end},
    };
    // No cleanup is needed between cases, as each writer here ends the block and leaves nothing
    // held.
    for (const WriterCase &c : cases) {
        SCOPED_TRACE(c.what);
        int result = -1;
        // No flush of the test's own: what is seen, the writer flushed.
        std::string written = captured_stdout([&] {
            // Stays in stdio's buffer until the writer flushes, so a writer that went around the
            // stream would lose it or put it out of order.
            fputs("earlier|", stdout);
            result = c.write();
        });
        EXPECT_EQ(written, "earlier|" + c.expected);
        EXPECT_EQ(result, 0);
    }
}

TEST_F(ResponseTest, HeaderLinesWaitForTheWriterThatEndsTheBlock)
{
    EXPECT_EQ(captured_stdout([] {
                  CGI_status(201, nullptr);
                  CGI_header("Cache-Control", "no-store");
                  CGI_set_cookie("a", "1", nullptr);
                  // Even a flush brings nothing out, because held lines are kept apart from
                  // stdio's buffer.
                  fflush(stdout);
              }),
              "");
    // The lines held during the first capture come out in this one, the status first and the
    // others in the order of the calls.
    EXPECT_EQ(captured_stdout([] {
                  CGI_json_setup();
                  // The setup has flushed already and this call does not, so "ok" is still
                  // buffered when the capture ends and is absent from the expected bytes.
                  CGI_print_json_string("ok");
              }),
              "Status: 201 Created\r\nCache-Control: no-store\r\nSet-Cookie: a=1\r\n"
              "Content-type: application/json\r\n\r\n");
}

// Every writer that ends a block, each with the bytes of its own.
struct BlockEnder {
    std::string what;
    std::function<int()> end;
    // Follows the held lines directly and includes the empty line that ends the block.
    std::string own;
};

// The writers without RFC in their name that have an RFC twin end their own lines with a bare LF,
// while held lines keep CR LF before any of them. CGI_redirect() is not in the list because it
// brings a status of its own, which would replace the one these tests hold; it has a separate
// test.
std::vector<BlockEnder> block_enders()
{
    return {
        {"json", [] { return CGI_json_setup(); }, "Content-type: application/json\r\n\r\n"},
        {"content", [] { return CGI_content_setup("text/csv"); }, "Content-type: text/csv\r\n\r\n"},
        {"html5", [] { return CGI_html5_setup("t"); },
         "Content-type: text/html; charset=utf-8\r\n\r\n<!DOCTYPE html>\n<html><head><meta "
         "charset=\"utf-8\"><title>t</title></head><body>\n"},
        {"html RFC", [] { return CGI_html_setup_RFC("t"); },
         "Content-type: text/html\r\n\r\n<html><head><title>t</title></head><body "
         "bgcolor=#ffffff>"},
        {"html", [] { return CGI_html_setup("t"); },
         "Content-type: text/html\n\n<html><head><title>t</title></head><body bgcolor=#ffffff>"},
        {"plain RFC", [] { return CGI_plain_setup_RFC(); }, "Content-type: text/plain\r\n\r\n"},
        {"plain", [] { return CGI_plain_setup(); }, "Content-type: text/plain\n\n"},
        {"xml", [] { return CGI_xml_setup(); }, "Content-type: text/xml\r\n\r\n"},
        {"content length RFC", [] { return CGI_content_length_setup_RFC(5); },
         "Content-type: text/plain\r\nContent-length: 5\r\n\r\n"},
        {"content length", [] { return CGI_content_length_setup(5); },
         "Content-type: text/plain\nContent-length: 5\n\n"},
        {"download", [] { return CGI_download_setup("text/csv", "a.csv", 3); },
         "Content-type: text/csv\r\nContent-Disposition: attachment; filename=\"a.csv\"; "
         "filename*=UTF-8''a.csv\r\nContent-Length: 3\r\n\r\n"},
        {"end of headers", [] { return CGI_end_headers(); }, "\r\n"},
    };
}

// The lines of 1.1's order, the status first and the others in the order
// given, against the same calls in every order: what the status-first
// order writes is byte for byte what 1.2 wrote, and every other order
// writes the same lines, the Status line first.
TEST_F(ResponseTest, HeldLinesInAnyOrderGiveTheStatusFirstOrdersBytes)
{
    struct Line {
        std::function<int()> call;
        // The line as held, after any encoding: CGI_set_cookie_text() turns the blank of "x y"
        // into %20.
        std::string bytes;
    };
    const std::vector<Line> lines = {
        {[] { return CGI_header("Cache-Control", "no-store"); }, "Cache-Control: no-store\r\n"},
        {[] { return CGI_set_cookie("a", "1", "Path=/"); }, "Set-Cookie: a=1; Path=/\r\n"},
        {[] { return CGI_set_cookie_text("b", "x y", nullptr); }, "Set-Cookie: b=x%20y\r\n"},
    };
    const std::string status = "Status: 404 Not Found\r\n";
    // Each writer meets 6 orders of the lines times 4 places for the status, 24 blocks in all.
    // Ending each block empties it for the next one.
    for (const BlockEnder &ender : block_enders()) {
        // The status's place among the three lines: 0 first, 3 last.
        std::vector<int> order = {0, 1, 2};
        // The order starts sorted and std::next_permutation() returns false once it wraps round to
        // that, so all 6 are visited; the do form includes the first.
        do {
            for (int status_at = 0; status_at <= 3; status_at++) {
                SCOPED_TRACE(ender.what + ", status at " + std::to_string(status_at) +
                             ", lines " + std::to_string(order[0]) + std::to_string(order[1]) +
                             std::to_string(order[2]));
                std::string expected = status;
                std::string written = captured_stdout([&] {
                    // Four slots for three lines: the status goes in before line i, or after all
                    // of them at 3. With order 2, 0, 1 and the status at 1, the calls are the
                    // second cookie, the status, the header, the first cookie.
                    for (int i = 0; i <= 3; i++) {
                        if (i == status_at) {
                            EXPECT_EQ(CGI_status(404, nullptr), 0);
                        }
                        if (i < 3) {
                            EXPECT_EQ(lines[order[i]].call(), 0);
                        }
                    }
                    EXPECT_EQ(ender.end(), 0);
                });
                // The lines are expected in the order of their calls; only the status, already in
                // front, is moved.
                for (int i : order)
                    expected += lines[i].bytes;
                EXPECT_EQ(written, expected + ender.own);
            }
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

TEST_F(ResponseTest, ARedirectWritesItsStatusBeforeTheHeldLines)
{
    EXPECT_EQ(captured_stdout([] {
                  // Held before the redirect is called, yet it lands between the redirect's Status
                  // line and its Location line.
                  CGI_set_cookie("sid", "1", nullptr);
                  CGI_redirect(303, "/book");
              }),
              "Status: 303 See Other\r\nSet-Cookie: sid=1\r\nLocation: /book\r\n\r\n");
    // Its own status, not the one held.
    EXPECT_EQ(captured_stdout([] {
                  // The 500 is dropped rather than sent as a second Status line, while X-A stays
                  // held and goes out before Location.
                  CGI_status(500, nullptr);
                  CGI_header("X-A", "1");
                  CGI_redirect(302, "/b");
              }),
              "Status: 302 Found\r\nX-A: 1\r\nLocation: /b\r\n\r\n");
}

TEST_F(ResponseTest, EndOfHeadersWritesNoStatusUnlessOneIsHeld)
{
    // With nothing held, the block is just its empty line; no default status is made up.
    EXPECT_EQ(captured_stdout([] { CGI_end_headers(); }), "\r\n");
    EXPECT_EQ(captured_stdout([] {
                  CGI_header("ETag", "\"v1\"");
                  // Set after the ETag but written before it, as the status has a place of its own
                  // in the held block.
                  CGI_status(304, nullptr);
                  CGI_end_headers();
              }),
              "Status: 304 Not Modified\r\nETag: \"v1\"\r\n\r\n");
}

TEST_F(ResponseTest, LinesTheProgramPrintsGoOutBeforeTheHeldOnes)
{
    EXPECT_EQ(captured_stdout([] {
                  CGI_status(404, nullptr);
                  // Enters stdio's buffer at once, while the held status enters it only when the
                  // setup call ends the block. A line printed this way can therefore come before
                  // the Status line, and must bring its own CR LF.
                  fputs("X-Own: 1\r\n", stdout);
                  CGI_plain_setup_RFC();
              }),
              "X-Own: 1\r\nStatus: 404 Not Found\r\nContent-type: text/plain\r\n\r\n");
}

TEST_F(ResponseTest, CleanupForgetsTheHeldLinesAndTheStatus)
{
    CGI_status(404, nullptr);
    CGI_header("X-A", "1");
    CGI_set_cookie("a", "1", nullptr);
    // All three kinds of held line must be gone, so the JSON setup below writes nothing but its
    // own header.
    CGI_cleanup();
    EXPECT_EQ(captured_stdout([] { CGI_json_setup(); }), "Content-type: application/json\r\n\r\n");
    // A block once ended starts the next one empty.
    EXPECT_EQ(captured_stdout([] {
                  CGI_header("X-B", "2");
                  CGI_end_headers();
                  // The first call sent X-B and emptied the block, so this one adds a lone CR LF.
                  CGI_end_headers();
              }),
              "X-B: 2\r\n\r\n\r\n");
}

// 64 KiB in all, every line with its CR LF and the Status line counted; a
// line beyond is refused and leaves the others as they were.
TEST_F(ResponseTest, TheHeldLinesTakeSixtyFourKibibytesInAll)
{
    const size_t limit = 65536;
    const std::string status = "Status: 200 " + std::string(100, 'r') + "\r\n";
    const std::string cookie = "Set-Cookie: c=1\r\n";
    // The Status line takes 114 bytes and the cookie 17, which leaves 65405 for the filling
    // header.
    const size_t header_room = limit - status.size() - cookie.size();
    // Less the 10 bytes around it, the value is 65395 long and the three lines fill the block to
    // the last byte.
    const std::string value(header_room - strlen("X-Fill: \r\n"), 'v');
    std::string written = captured_stdout([&] {
        EXPECT_EQ(CGI_status(200, std::string(100, 'r').c_str()), 0);
        EXPECT_EQ(CGI_set_cookie("c", "1", nullptr), 0);
        EXPECT_EQ(CGI_header("X-Fill", value.c_str()), 0);
        // The block is full: no line more, not even an empty value, nor a
        // longer reason; a shorter one fits.
        EXPECT_EQ(CGI_header("X", ""), CGI_ERR_HEADER);
        // A second way into the block, to show that the limit also holds for the cookie writer
        // that encodes its value.
        EXPECT_EQ(CGI_set_cookie_text("d", "%", nullptr), CGI_ERR_HEADER);
        // One byte too many. The refused status must leave the one with 100 letters in force.
        EXPECT_EQ(CGI_status(200, std::string(101, 'r').c_str()), CGI_ERR_HEADER);
        // A new status is measured in place of the old one, not on top of it, so it fits in a full
        // block and frees one byte.
        EXPECT_EQ(CGI_status(200, std::string(99, 'r').c_str()), 0);
        // Even with an empty value this line needs 5 bytes, and only 1 is free.
        EXPECT_EQ(CGI_header("Y", ""), CGI_ERR_HEADER);
        EXPECT_EQ(CGI_header("", ""), CGI_ERR_HEADER);
        // The empty line is not counted against the limit: 65535 bytes are held and its 2 still go
        // out.
        EXPECT_EQ(CGI_end_headers(), 0);
    });
    EXPECT_EQ(written, "Status: 200 " + std::string(99, 'r') + "\r\n" + cookie + "X-Fill: " +
                           value + "\r\n\r\n");
}

// Texts holding each byte that may not stand in a header value, at the
// start, in the middle and at the end, each with a label for the trace.
std::vector<std::pair<std::string, std::string>> texts_with_forbidden_bytes()
{
    std::vector<std::pair<std::string, std::string>> texts;
    // Starts at 1, since a NUL would only end the C string, and stops before 0x80, since the bytes
    // of UTF-8 may stand in a value.
    for (int c = 1; c < 0x80; c++) {
        // Skips the tab and printable ASCII. That leaves 30 control bytes and DEL, 31 in all, so
        // with three positions each and the text added at the end the list has 94 entries.
        if (c == '\t' || (c >= 0x20 && c < 0x7f))
            continue;
        std::string byte(1, static_cast<char>(c));
        std::string label = "byte " + std::to_string(c);
        texts.push_back({label + " first", byte + "x"});
        // If the byte were let through and ended the line, the rest would read as a cookie header
        // of its own.
        texts.push_back({label + " inside", "x" + byte + "Set-Cookie: evil=1"});
        texts.push_back({label + " last", "x" + byte});
    }
    texts.push_back({"a whole injected body", "x\r\n\r\n<script>alert(1)</script>"});
    return texts;
}

TEST_F(ResponseTest, RefusalsWriteNothing)
{
    // A status needs a code from 200 to 599, and a null or empty reason works only for codes with
    // a standard phrase, which 299, 306 and 418 lack. A redirect takes just the codes that the
    // test of block-ending writers lists, so 300 and 304 fail although they are in the 3xx range.
    std::vector<FailingCase> cases = {
        {"header: null name", [] { return CGI_header(nullptr, "v"); }},
        {"header: empty name", [] { return CGI_header("", "v"); }},
        {"header: null value", [] { return CGI_header("X-A", nullptr); }},
        {"header: a colon in the name", [] { return CGI_header("X-A: b", "v"); }},
        {"header: a space in the name", [] { return CGI_header("X A", "v"); }},
        {"header: a tab in the name", [] { return CGI_header("X\tA", "v"); }},
        {"header: a UTF-8 name", [] { return CGI_header("X-\xc3\xa9", "v"); }},
        {"header: separators in the name", [] { return CGI_header("X(A)", "v"); }},
        {"status: 199", [] { return CGI_status(199, "x"); }},
        {"status: 600", [] { return CGI_status(600, "x"); }},
        {"status: 100", [] { return CGI_status(100, nullptr); }},
        {"status: negative", [] { return CGI_status(-404, nullptr); }},
        {"status: no phrase for 299", [] { return CGI_status(299, nullptr); }},
        {"status: no phrase for 306", [] { return CGI_status(306, ""); }},
        {"status: no phrase for 418", [] { return CGI_status(418, nullptr); }},
        {"redirect: code 200", [] { return CGI_redirect(200, "/a"); }},
        {"redirect: code 304", [] { return CGI_redirect(304, "/a"); }},
        {"redirect: code 300", [] { return CGI_redirect(300, "/a"); }},
        {"redirect: null location", [] { return CGI_redirect(303, nullptr); }},
        {"redirect: empty location", [] { return CGI_redirect(303, ""); }},
        {"cookie: null name", [] { return CGI_set_cookie(nullptr, "1", nullptr); }},
        {"cookie: empty name", [] { return CGI_set_cookie("", "1", nullptr); }},
        {"cookie: = in the name", [] { return CGI_set_cookie("a=b", "1", nullptr); }},
        {"cookie: null value", [] { return CGI_set_cookie("a", nullptr, nullptr); }},
        {"content type null", [] { return CGI_content_setup(nullptr); }},
        {"content type empty", [] { return CGI_content_setup(""); }},
    };
    // Each value has one byte that a cookie value may not hold, though a header value may hold all
    // of them.
    for (const char *bad_value : {"a b", "\"q\"", "a,b", "a;b", "a\\b", "a\tb", "\xc3\xa9"}) {
        // The lambda copies the pointer, which stays valid after this loop because it points to a
        // string literal.
        cases.push_back({std::string("cookie value ") + bad_value,
                         [bad_value] { return CGI_set_cookie("a", bad_value, nullptr); }});
    }
    for (const FailingCase &c : cases) {
        SCOPED_TRACE(c.what);
        int result = -1;
        // The single CR LF comes from block_by(). It shows that a refused call held no line, and
        // that a refused redirect or content type did not end the block.
        EXPECT_EQ(block_by(c.write, &result), "earlier|\r\n");
        EXPECT_EQ(result, CGI_ERR_HEADER);
    }
}

// Response splitting: every byte that could end a line, start one or end
// the block, at the start, in the middle and at the end of every argument
// that a header writer takes.
TEST_F(ResponseTest, EveryControlByteInEveryArgumentIsRefused)
{
    using Writer = std::function<int(const char *)>;
    // Each writer puts the text into one argument and gives valid values for the others, so a
    // refusal can only be due to that text.
    const std::vector<std::pair<std::string, Writer>> writers = {
        {"header name", [](const char *t) { return CGI_header(t, "v"); }},
        {"header value", [](const char *t) { return CGI_header("X-A", t); }},
        {"status reason", [](const char *t) { return CGI_status(200, t); }},
        {"redirect location", [](const char *t) { return CGI_redirect(303, t); }},
        {"cookie name", [](const char *t) { return CGI_set_cookie(t, "1", nullptr); }},
        {"cookie value", [](const char *t) { return CGI_set_cookie("a", t, nullptr); }},
        {"cookie attributes", [](const char *t) { return CGI_set_cookie("a", "1", t); }},
        {"content type", [](const char *t) { return CGI_content_setup(t); }},
    };
    // 8 writers times 94 texts. Each pass ends its block, so a line wrongly held shows up in its
    // own pass and not in a later one.
    for (const auto &[what, write] : writers) {
        for (const auto &[label, text] : texts_with_forbidden_bytes()) {
            SCOPED_TRACE(what + ": " + label);
            int result = -1;
            EXPECT_EQ(block_by([&] { return write(text.c_str()); }, &result), "earlier|\r\n");
            EXPECT_EQ(result, CGI_ERR_HEADER);
        }
    }
}

TEST_F(ResponseTest, EveryCodeFrom200To599TakesAReasonOfTheCallers)
{
    // Takes in codes without a standard phrase, such as 299, which fail only when the caller gives
    // no reason.
    for (int code = 200; code <= 599; code++) {
        int result = -1;
        std::string written = block_by([code] { return CGI_status(code, "R"); }, &result);
        EXPECT_EQ(written, "earlier|Status: " + std::to_string(code) + " R\r\n\r\n");
        EXPECT_EQ(result, 0);
    }
}

TEST_F(ResponseTest, WritersReportAFailedWrite)
{
    // Static for the lambdas below that capture nothing.
    static const std::string long_value(20000, 'v');
    const std::vector<FailingCase> cases = {
        {"redirect", [] { return CGI_redirect(303, "/x"); }},
        {"json setup", [] { return CGI_json_setup(); }},
        {"content setup", [] { return CGI_content_setup("text/csv"); }},
        {"html5 setup", [] { return CGI_html5_setup("t<"); }},
        {"end of headers", [] { return CGI_end_headers(); }},
        // Held lines go out with the writer that ends the block, which
        // reports that they could not.
        {"held lines longer than the stream's buffer",
         [] {
             // Three lines of a little over 20000 bytes come to 60040, under the 65536 the block
             // takes. They are all accepted, and the failure has to come from the write.
             CGI_header("X-Long", long_value.c_str());
             CGI_set_cookie("a", long_value.c_str(), nullptr);
             CGI_status(200, long_value.c_str());
             // Only this result counts: the three calls before it write nothing, so they cannot
             // notice the broken stream.
             return CGI_end_headers();
         }},
    };
    for (BrokenStdout how : {BrokenStdout::full, BrokenStdout::closed}) {
        for (const FailingCase &c : cases) {
            SCOPED_TRACE(c.what);
            // Starts at 0 here, unlike in the other tests, because EOF is usually -1 and an
            // unassigned -1 would pass for a reported failure.
            int result = 0;
            with_broken_stdout(how, [&] { result = c.write(); });
            EXPECT_EQ(result, EOF);
        }
    }
}

struct EscapeCase {
    std::string what;
    // Handed over with c_str(), so it must hold no NUL byte.
    std::string text;
    // For JSON this includes the surrounding double quotes.
    std::string expected;
};

// The attribute escaping, one byte at a time.
std::string attr_escaped(const std::string &text)
{
    std::string out;
    // Looks at each input byte once and never at its own output, so the ampersand of a replacement
    // is not escaped again.
    for (char c : text) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&#x27;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // Line breaks, control bytes and bytes from 0x80 up pass unchanged, so the encoding of the
        // text does not matter.
        default: out += c;
        }
    }
    return out;
}

TEST_F(ResponseTest, AttributeEscaperReplacesTheFiveMarkupBytesOnly)
{
    // The escaper does not look for entities already present: the ampersand of "&amp;" becomes
    // "&amp;amp;", so text must be escaped exactly once.
    const std::vector<EscapeCase> cases = {
        {"the five", "&<>\"'", "&amp;&lt;&gt;&quot;&#x27;"},
        {"a value that would leave its attribute", "\" onmouseover=\"alert(1)",
         "&quot; onmouseover=&quot;alert(1)"},
        {"a textarea's end tag", "</textarea><script>", "&lt;/textarea&gt;&lt;script&gt;"},
        {"line breaks stay", "one\r\ntwo\nthree\r", "one\r\ntwo\nthree\r"},
        {"other control bytes stay", "\b\t\f\x7f", "\b\t\f\x7f"},
        {"an entity is escaped again", "&amp;", "&amp;amp;"},
        {"UTF-8 and other high bytes stay", "caf\xc3\xa9 \xff\xfe", "caf\xc3\xa9 \xff\xfe"},
        {"every byte value", all_bytes(), attr_escaped(all_bytes())},
        {"empty", "", ""},
    };
    for (const EscapeCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(captured_stdout([&] {
                      CGI_print_attr_escaped(c.text.c_str());
                      // The escaper leaves its output in stdio's buffer, so without this the
                      // capture would be empty.
                      fflush(stdout);
                  }),
                  c.expected);
    }
    // A null text is accepted and gives no bytes, whereas the JSON writer prints a word for it.
    EXPECT_EQ(captured_stdout([] {
                  CGI_print_attr_escaped(nullptr);
                  fflush(stdout);
              }),
              "");
}

// Long texts against the byte-by-byte escaping, so that special bytes fall
// at every offset of the escaper's chunks and across its buffer's end.
TEST_F(ResponseTest, AttributeEscaperAgreesWithTheModelOnLongTexts)
{
    // The first set holds the five bytes to be replaced, the second bytes that must come through
    // unchanged, among them line breaks and parts of UTF-8 sequences.
    RandomText random("&<>\"'", "abc XYZ\r\n\t\xc3\xa9\xff", 40000, 20261223u);
    for (int i = 0; i < 30; i++) {
        std::string text = random.next();
        std::string actual = captured_stdout([&] {
            CGI_print_attr_escaped(text.c_str());
            fflush(stdout);
        });
        // Ends the test at the first difference, as one mismatch between such long texts already
        // prints a lot.
        ASSERT_EQ(actual, attr_escaped(text)) << "a text of " << text.size() << " bytes";
    }
}

TEST_F(ResponseTest, JsonStringWriterEscapesForJsonAndForScripts)
{
    // Some literals are split, as in "a\x80" "b", because a hex escape takes in every hex digit
    // after it and would swallow the b.
    const std::vector<EscapeCase> cases = {
        {"plain", "hello", "\"hello\""},
        {"empty", "", "\"\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"the short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {"other control bytes", "\x01\x1f\x0b", "\"\\u0001\\u001f\\u000b\""},
        {"DEL stays", "\x7f", "\"\x7f\""},
        {"markup", "</script><!--&", "\"\\u003c/script\\u003e\\u003c!--\\u0026\""},
        {"slash stays", "a/b", "\"a/b\""},
        {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9",
         "\"a\\u2028b\\u2029\""},
        {"neighbours of the separators stay", "\xe2\x80\xa7\xe2\x80\xaa",
         "\"\xe2\x80\xa7\xe2\x80\xaa\""},
        {"valid UTF-8 of every length", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",
         "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\""},
        {"a lone continuation byte", "a\x80" "b", "\"a\\ufffdb\""},
        {"bytes that never start a sequence", "\xc0\xc1\xf5\xff", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"an overlong form", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
        {"an overlong three-byte form", "\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\""},
        {"a surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"a truncated three-byte sequence is one subpart", "\xe2\x82" "a", "\"\\ufffda\""},
        {"a truncated four-byte sequence is one subpart", "\xf0\x9f\x98" "a", "\"\\ufffda\""},
        {"a truncated sequence at the end", "a\xf0\x9f\x98", "\"a\\ufffd\""},
        {"a subpart then a new sequence", "\xe2\x82\xc3\xa9", "\"\\ufffd\xc3\xa9\""},
        {"a truncated separator", "\xe2\x80", "\"\\ufffd\""},
    };
    for (const EscapeCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Compares the whole output, quotes included, so a missing or doubled quote fails as
        // surely as a wrong escape.
        EXPECT_EQ(captured_stdout([&] {
                      CGI_print_json_string(c.text.c_str());
                      fflush(stdout);
                  }),
                  c.expected);
    }
    // A null text becomes the JSON word null without quotes, which keeps it apart from the empty
    // string, written as two quotes.
    EXPECT_EQ(captured_stdout([] {
                  CGI_print_json_string(nullptr);
                  fflush(stdout);
              }),
              "null");
}

TEST_F(ResponseTest, EscapersDoNotFlush)
{
    // Nothing arrives because no call here flushes, the one for a null text included. A program
    // that ends its output with an escaper has to flush, or exit normally, for the bytes to go
    // out.
    EXPECT_EQ(captured_stdout([] {
                  CGI_print_attr_escaped("a<b");
                  CGI_print_json_string("c");
                  CGI_print_json_string(nullptr);
              }),
              "");
}

} // namespace
} // namespace norvel_test
