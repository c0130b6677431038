// SPDX-License-Identifier: MIT
// The response checker on its own: each row is a program's output and the
// findings, in order, that a server's reading of it gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check.h"

namespace {

using norvel_run::Finding;
using norvel_run::Severity;

// Gives the checker whole outputs of programs, as strings, and compares what it finds. In the main
// table each row is a test of its own: check_response() fills a list of findings, shown() turns
// each into text, and matches() holds it against the row's expectation at the same place, so a
// finding too many, too few or out of order fails. A second table takes the response that the same
// function returns and compares the lines made from it by what_the_server_sends(). The last test
// passes a total size larger than the bytes given.
struct Case {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    // A std::string rather than a C string, because an output may hold NUL bytes; the row for them
    // gives its length, 10, explicitly.
    std::string output;
    // "error: TEXT", "warning: TEXT": TEXT is a part of the finding.
    std::vector<std::string> expected;
    // The answer to HEAD may state the length that GET would send: 21 with an empty body gives no
    // finding. Once there is a body the length must agree, so 21 with 2 bytes is still an error.
    bool head = false; // the answer to a HEAD request
};

// GoogleTest finds this by the namespace of its argument, so it has to stay in the same one as
// Case. It prints a row's name in place of its raw bytes.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

// Puts a finding in the form that the tables use. Any severity other than error and warning shows
// as a note, which no row expects, so a stray note fails its row too.
std::string shown(const Finding &finding)
{
    const char *severity = finding.severity == Severity::error     ? "error: "
                           : finding.severity == Severity::warning ? "warning: "
                                                                   : "note: ";
    return severity + finding.text;
}

// The severity must agree exactly, the text only in part. For "warning: bare LF" the mark is at 7,
// so the first 9 characters are compared as they stand and "bare LF" may be anywhere in the
// finding.
bool matches(const Finding &finding, const std::string &expected)
{
    std::string text = shown(finding);
    // The first ": " ends the severity; later ones, as in 'Name: value', belong to the text. Every
    // expectation needs this mark, since the positions below are counted from it.
    size_t colon = expected.find(": ");
    return text.compare(0, colon + 2, expected, 0, colon + 2) == 0 &&
           text.find(expected.substr(colon + 2)) != std::string::npos;
}

// A complete header block, blank line included: what a row adds after it is the body, and what it
// puts in front is further header lines. It has to be defined before the table, which uses it
// while being initialized.
const std::string ok = "Content-Type: text/plain\r\n\r\n";

// Each row lists all the findings for its output, so an empty list means that nothing at all is
// reported. Lengths count every byte after the blank line: "hello" with its LF is 6, so a
// Content-Length of 10 and one of 2 are both errors. One output can give several findings: a lone
// X-Powered-By line with a body lacks a CGI field and also a type for its 5 bytes.
const Case cases[] = {
    {"crlf_document", ok + "hello\n", {}},
    {"library_writers_lower_case_content_type",
     "Content-type: text/plain\r\nContent-length: 5\r\n\r\nhello",
     {}},
    {"empty_body", ok, {}},
    {"bare_lf", "Content-Type: text/plain\n\nhello\n", {"warning: end with a bare LF"}},
    {"mixed_line_ends",
     "Content-Type: text/plain\r\nX-A: 1\n\r\nhi",
     {"warning: mixes line ends: line 2 ends"}},
    {"blank_line_with_lf_only",
     "Content-Type: text/plain\r\nX-A: 1\r\n\nhi",
     {"warning: line 3 ends with a bare LF"}},
    {"nothing", "", {"error: wrote nothing"}},
    {"no_header_block",
     "<html><body>hi</body></html>\n",
     {"error: does not begin with a header block: line 1 is '<html><body>hi</body></html>'"}},
    {"http_status_line", "HTTP/1.1 200 OK\r\n" + ok, {"error: HTTP status line"}},
    {"bad_name_on_line_1",
     "Content Type: text/plain\r\n\r\n",
     {"error: line 1 is not a header line"}},
    {"missing_blank_line",
     "Content-Type: text/plain\r\nhello, world\r\n",
     {"error: line 2 is not a header line 'Name: value' but 'hello, world'; if the body "
      "begins there, the blank line before it is missing"}},
    {"ends_inside_header_block",
     "Content-Type: text/plain\r\n",
     {"error: ends inside the header block"}},
    {"ends_without_line_end", "Content-Type: text/plain", {"error: ends inside the header"}},
    {"folded_line",
     "Content-Type: text/plain\r\n continued\r\n\r\n",
     {"error: line 2 begins with white space"}},
    {"stray_cr", "X-A: 1\r\r\n" + ok, {"error: line 1 holds the control byte \\r"}},
    {"nul_byte", std::string("X-A: a\0b\r\n", 10) + ok, {"error: control byte \\x00"}},
    {"length_too_large",
     "Content-Type: text/plain\r\nContent-Length: 10\r\n\r\nhello\n",
     {"error: Content-length says 10 bytes, but the body has 6"}},
    {"length_too_small",
     "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\nhello\n",
     {"error: says 2 bytes, but the body has 6"}},
    {"length_not_a_number",
     "Content-Type: text/plain\r\nContent-Length: 5 bytes\r\n\r\nhello",
     {"error: '5 bytes' is not a number"}},
    {"no_cgi_field",
     "X-Powered-By: hand\r\n\r\nhello",
     {"error: no Content-Type, Location or Status",
      "warning: a body of 5 bytes but no Content-Type"}},
    {"status_alone", "Status: 204 No Content\r\n\r\n", {}},
    {"status_and_document", "Status: 404 Not Found\r\n" + ok + "gone\n", {}},
    {"status_without_reason", "Status: 404\r\n" + ok, {"warning: no reason phrase"}},
    {"status_not_a_code", "Status: OK\r\n" + ok, {"error: the Status line 'OK' does not begin"}},
    {"status_out_of_range", "Status: 999 Odd\r\n" + ok, {"error: from 100 to 599"}},
    {"client_redirect", "Location: http://example.org/\r\n\r\n", {}},
    {"local_redirect", "Location: /elsewhere?x=1\r\n\r\n", {}},
    {"local_redirect_with_body",
     "Location: /elsewhere\r\n" + ok + "hi",
     {"warning: local redirect"}},
    {"relative_location",
     "Location: elsewhere.html\r\n\r\n",
     {"warning: neither an absolute URI nor a path"}},
    {"empty_location", "Location:\r\n\r\n", {"error: the Location line is empty"}},
    {"two_content_types",
     "Content-Type: text/plain\r\nContent-Type: text/html\r\n\r\n",
     {"warning: Content-Type appears 2 times"}},
    {"not_a_media_type", "Content-Type: html\r\n\r\n", {"warning: 'html' is not a media type"}},
    {"media_type_with_parameter", "Content-Type: text/html; charset=utf-8\r\n\r\n", {}},
    {"redirect_with_cookie",
     "Status: 303 See Other\r\nSet-Cookie: name=ann; Path=/\r\nLocation: /book\r\n\r\n",
     {}},
    {"cookie_without_name",
     "Set-Cookie: =ann\r\nSet-Cookie: flag; Secure\r\nSet-Cookie: a b=1\r\n" + ok,
     {"warning: Set-Cookie line '=ann' does not begin with NAME=VALUE",
      "warning: 'flag; Secure' does not begin", "warning: 'a b=1' does not begin"}},
    {"redirect_status_without_location",
     "Status: 302 Found\r\n" + ok,
     {"warning: is a redirect, but there is no Location line"}},
    {"not_modified_needs_no_location", "Status: 304 Not Modified\r\n\r\n", {}},
    {"everything_at_once",
     "Content-type: text/plain\nStatus: 200\nContent-length: 1\n\nhello",
     {"warning: bare LF", "warning: no reason phrase", "error: says 1 bytes, but the body has 5"}},
    {"length_without_its_body",
     "Content-Type: text/plain\r\nContent-Length: 21\r\n\r\n",
     {"error: says 21 bytes, but the body has 0"}},
    {"head_answer_has_get_length", "Content-Type: text/plain\r\nContent-Length: 21\r\n\r\n", {},
     true},
    {"head_answer_with_a_short_body",
     "Content-Type: text/plain\r\nContent-Length: 21\r\n\r\nhi",
     {"error: says 21 bytes, but the body has 2"},
     true},
};

class NorvelRunCheck : public ::testing::TestWithParam<Case> {};

TEST_P(NorvelRunCheck, FindsWhatAServerWould)
{
    const Case &c = GetParam();
    std::vector<Finding> findings;
    // Nothing has been cut from these outputs, so the total size is that of the string.
    norvel_run::check_response(c.output, c.output.size(), c.head, findings);
    // Every finding goes into the failure message, since one unexpected finding shifts all those
    // after it.
    std::string all;
    for (const Finding &finding : findings)
        all += "\n  " + shown(finding);
    // Has to stop the test here: the loop below uses the index of a finding for the expected list
    // as well, and would run past its end if that were shorter.
    ASSERT_EQ(findings.size(), c.expected.size()) << "findings:" << all;
    for (size_t i = 0; i < findings.size(); i++)
        EXPECT_TRUE(matches(findings[i], c.expected[i]))
            << "finding " << i << " should match '" << c.expected[i] << "'; findings:" << all;
}

// Names each test after its row, such as Outputs/NorvelRunCheck.FindsWhatAServerWould/bare_lf, so
// that one row can be run alone with a filter.
INSTANTIATE_TEST_SUITE_P(Outputs, NorvelRunCheck, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

struct SummaryCase {
    std::string output;
    // Whole lines, compared exactly, unlike the fragments in the table above.
    std::vector<std::string> expected;
};

TEST(NorvelRunSummary, SaysWhatTheServerSends)
{
    // Without a Status line the status depends on Location: none gives 200, an absolute URI gives
    // 302, and a path gives no status line at all, because the server answers with that path
    // instead. Cookies keep their order, one line for each.
    const SummaryCase cases[] = {
        {ok, {"status 200 OK (the server's, for a response without a Status)"}},
        {"Status: 404 Not Found\r\n" + ok, {"status 404 Not Found"}},
        {"Status: 303 See Other\r\nLocation: /book\r\nSet-Cookie: a=1; Path=/\r\n"
         "Set-Cookie: b=2\r\n\r\n",
         {"status 303 See Other", "location /book", "cookie set: a=1; Path=/", "cookie set: b=2"}},
        {"Location: http://example.org/\r\n\r\n",
         {"status 302 Found (the server's, for a Location without a Status)",
          "location http://example.org/"}},
        {"Location: /x\r\n\r\n",
         {"a local redirect: the server answers with /x instead", "location /x"}},
    };
    for (const SummaryCase &c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<Finding> findings;
        // The findings are collected because the call needs somewhere to put them; this test looks
        // only at the response.
        norvel_run::Response response =
            norvel_run::check_response(c.output, c.output.size(), false, findings);
        EXPECT_EQ(norvel_run::what_the_server_sends(response), c.expected);
    }
}

// Only the first bytes of a long output are kept; the body's length still
// counts all of them.
TEST(NorvelRunCheckLimits, BodyLengthCountsBytesNotKept)
{
    std::string head = "Content-Type: text/plain\r\nContent-Length: 1000000\r\n\r\n";
    std::string kept = head + std::string(100, 'x');
    std::vector<Finding> findings;
    // The string holds 100 bytes of the body, while the size passed says that 1000000 were
    // written. Counting the string alone would give 100 and an error against the Content-Length.
    auto response = norvel_run::check_response(kept, head.size() + 1000000, false, findings);
    // The message is built only when the check fails, and then the list has a first element to
    // show.
    EXPECT_TRUE(findings.empty()) << findings[0].text;
    EXPECT_EQ(response.body_size, 1000000u);
    // The body starts at the first byte after the blank line, which is where the header text ends.
    EXPECT_EQ(response.body_start, head.size());
}

} // namespace
