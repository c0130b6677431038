// SPDX-License-Identifier: MIT
// CGI_error: which form the request's Accept header (or body) asks for,
// the bytes of each form, and what it refuses.
#include "support/cgi_fixture.h"

#include <string>
#include <vector>

namespace norvel_test {
namespace {

// Each test sets the request's variables, runs CGI_error() inside a capture of standard output and
// compares the bytes that come out.
class ErrorTest : public CgiTest {};

// Both constants end with the blank line that closes the header block, so held lines must come
// before them in an expected answer and the body directly after.
const std::string page_type = "Content-type: text/html; charset=utf-8\r\n\r\n";
const std::string json_type = "Content-type: application/problem+json\r\n\r\n";

// Only the start of each answer is compared here, the Status line and the content type; the bodies
// have a test of their own below.
TEST_F(ErrorTest, TheFormFollowsTheAcceptHeader)
{
    struct Case {
        const char *accept; // null: no Accept header
        // This decides the form only where accept is null or empty: "text/html" with a JSON body
        // still expects the page.
        const char *content_type;
        bool json;
    };
    const std::vector<Case> cases = {
        {"*/*", nullptr, true},
        {"application/json", nullptr, true},
        {"application/problem+json", nullptr, true},
        {"application/vnd.api+json", nullptr, true},
        {"application/*", nullptr, true},
        {"text/html", nullptr, false},
        {"text/*", nullptr, false},
        {"text/plain", nullptr, false},
        // Chromium's address bar, and its fetch().
        {"text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
         "image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.7",
         nullptr, false},
        // Equal qualities favour JSON; a higher one for the page wins.
        {"text/html, application/json", nullptr, true},
        {"text/html;q=0.9, application/json;q=0.8", nullptr, false},
        {"text/html;q=0.8, application/json;q=0.9", nullptr, true},
        {"application/json;q=0, text/html;q=0", nullptr, false},
        // The most specific range decides a type's quality.
        {"*/*, application/json;q=0, application/problem+json;q=0", nullptr, false},
        {"*/*;q=0.1, text/html;q=0.05", nullptr, true},
        {"application/*;q=0.2, text/*;q=0.3", nullptr, false},
        {"text/html;q=0.5, */*", nullptr, true},
        {"application/json;q=0, */*", nullptr, true}, // problem+json by */*
        {"application/json;q=0.5, application/json;q=0.7, text/html;q=0.6", nullptr, true},
        // Case, blanks, other parameters and quoted strings.
        {"APPLICATION/JSON ; Q=0.5 , TEXT/HTML;q=0.4", nullptr, true},
        {"text/html;level=\"1;q=0, x\";q=0.2,application/json;q=0.1", nullptr, false},
        {"application/json;charset=utf-8;q=1.000", nullptr, true},
        {"application/x+json;q=0.001, text/html;q=0", nullptr, true},
        {"*", nullptr, true},
        // Elements that do not parse count for nothing.
        {"application/json;q=2", nullptr, false},
        {"application/json;q=0.1234", nullptr, false},
        {"application/json;q=.5", nullptr, false},
        {"application/json;q=1.5", nullptr, false},
        {"application/json;q", nullptr, false},
        {"application", nullptr, false},
        {"application/json;level=\"unclosed", nullptr, false},
        {"application/json junk, text/plain", nullptr, false},
        {",,, ,", nullptr, false},
        {"+json/x", nullptr, false},
        // No Accept header: the body's type decides.
        {nullptr, nullptr, false},
        {nullptr, "application/json", true},
        {nullptr, "application/merge-patch+json; charset=utf-8", true},
        {nullptr, "application/x-www-form-urlencoded", false},
        {"", "application/json", true},
        {"text/html", "application/json", false},
    };
    for (const Case &c : cases) {
        // The null checks are needed because a std::string cannot be built from a null pointer.
        SCOPED_TRACE(std::string(c.accept != nullptr ? c.accept : "(none)") + " / " +
                     (c.content_type != nullptr ? c.content_type : "(none)"));
        // Both variables are set in every round, null included, so that no row sees the values of
        // the row before it.
        set_env("HTTP_ACCEPT", c.accept);
        set_env("CONTENT_TYPE", c.content_type);
        std::string written = captured_stdout([] { EXPECT_EQ(CGI_error(404, nullptr), 0); });
        // A written answer shorter than this head makes substr() return less, which fails the
        // comparison instead of throwing.
        std::string head = "Status: 404 Not Found\r\n" + (c.json ? json_type : page_type);
        EXPECT_EQ(written.substr(0, head.size()), head);
    }
}

TEST_F(ErrorTest, ThePageAndTheDocumentByteForByte)
{
    set_env("HTTP_ACCEPT", "text/html");
    // The valid two-byte character passes through unchanged, while the lone 0xFF byte becomes
    // U+FFFD, written as EF BF BD.
    EXPECT_EQ(captured_stdout([] { CGI_error(404, "no note <7> & \"x\" 'y' caf\xC3\xA9 \xFF."); }),
              "Status: 404 Not Found\r\n" + page_type +
                  "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>404 Not "
                  "Found</title></head><body>\n<h1>404 Not Found</h1>\n<p>no note &lt;7&gt; "
                  "&amp; &quot;x&quot; &#x27;y&#x27; caf\xC3\xA9 \xEF\xBF\xBD.</p>\n"
                  "</body></html>\n");
    // With a null detail the paragraph is left out altogether, not written empty.
    EXPECT_EQ(captured_stdout([] { CGI_error(503, nullptr); }),
              "Status: 503 Service Unavailable\r\n" + page_type +
                  "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>503 Service "
                  "Unavailable</title></head><body>\n<h1>503 Service Unavailable</h1>\n"
                  "</body></html>\n");
    set_env("HTTP_ACCEPT", "application/json");
    EXPECT_EQ(captured_stdout([] { CGI_error(422, "\"title\" </script>\n\xE2\x82"); }),
              "Status: 422 Unprocessable Content\r\n" + json_type +
                  "{\"type\":\"about:blank\",\"title\":\"Unprocessable Content\",\"status\":422,"
                  "\"detail\":\"\\\"title\\\" \\u003c/script\\u003e\\n\\ufffd\"}\n");
    EXPECT_EQ(captured_stdout([] { CGI_error(400, nullptr); }),
              "Status: 400 Bad Request\r\n" + json_type +
                  "{\"type\":\"about:blank\",\"title\":\"Bad Request\",\"status\":400}\n");
}

// The 200 set beforehand gives way to the 410, so one Status line is expected, ahead of the held
// line. HEAD keeps the Content-type line and loses only the body.
TEST_F(ErrorTest, StatusAndHeldLinesFirstAndNoBodyForHead)
{
    set_env("HTTP_ACCEPT", "*/*");
    set_env("REQUEST_METHOD", "HEAD");
    EXPECT_EQ(captured_stdout([] {
                  CGI_status(200, nullptr);
                  CGI_header("Cache-Control", "no-store");
                  EXPECT_EQ(CGI_error(410, "gone"), 0);
              }),
              "Status: 410 Gone\r\nCache-Control: no-store\r\n" + json_type);
    // After a method not allowed, the Allow line too.
    set_env("REQUEST_METHOD", "PUT");
    set_env("PATH_INFO", "/a");
    const CGI_route routes[] = {{"GET", "/a"}, {"POST", "/a"}};
    // The routing has to come first, since it supplies the Allow line expected below. HEAD is
    // listed there although the table has only GET and POST.
    ASSERT_EQ(CGI_route_request(routes, 2), CGI_ROUTE_NOT_ALLOWED);
    EXPECT_EQ(captured_stdout([] { CGI_error(405, nullptr); }),
              "Status: 405 Method Not Allowed\r\nAllow: GET, HEAD, POST\r\n" + json_type +
                  "{\"type\":\"about:blank\",\"title\":\"Method Not Allowed\",\"status\":405}\n");
}

TEST_F(ErrorTest, CodesWithoutAnErrorReasonAreRefused)
{
    // 418, 430 and 499 lie within the error range but are refused like the codes outside it.
    for (int code : {0, 200, 302, 399, 418, 430, 499, 600, -404}) {
        SCOPED_TRACE(code);
        // The line held here must outlive the refusal and then be written exactly once, so each
        // round also relies on CGI_end_headers() leaving nothing held for the next.
        EXPECT_EQ(captured_stdout([code] {
                      CGI_header("X-A", "1");
                      EXPECT_EQ(CGI_error(code, "x"), CGI_ERR_HEADER);
                      // Flushing inside the capture brings out anything the refused call may have
                      // left in stdio's buffer.
                      fflush(stdout);
                  }),
                  "");
        // The held lines stay for the writer that ends the block.
        EXPECT_EQ(captured_stdout([] { CGI_end_headers(); }), "X-A: 1\r\n\r\n");
    }
    // Over the whole range an answer must either begin with its own code or be empty; the loop
    // does not pin down which codes are known.
    for (int code = 400; code <= 599; code++) {
        std::string written = captured_stdout([code] { CGI_error(code, nullptr); });
        // rfind() with position 0 can match only at the start, which makes it a prefix test.
        bool known = written.rfind("Status: " + std::to_string(code) + " ", 0) == 0;
        EXPECT_TRUE(known || written.empty()) << code;
    }
}

TEST_F(ErrorTest, AFailedWriteIsEof)
{
    for (BrokenStdout how : {BrokenStdout::full, BrokenStdout::closed}) {
        // Starting from 0, the value of success, shows that EOF came from the call.
        int result = 0;
        with_broken_stdout(how, [&] { result = CGI_error(500, "x"); });
        EXPECT_EQ(result, EOF);
    }
}

} // namespace
} // namespace norvel_test
