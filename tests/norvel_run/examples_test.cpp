// norvel-run on the example programs, on requests like the README's: each
// answers without a fault, and the parameters arrive as sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command.h"

namespace {

using norvel_test::lines_of;
using norvel_test::norvel_run;
using norvel_test::Result;

struct ExampleCase {
    const char *name;
    std::vector<std::string> arguments; // the program, the request, options
    std::string body;                   // the whole body norvel-run shows, or
    std::vector<std::string> parts;     // parts of it
};

void PrintTo(const ExampleCase &c, std::ostream *out)
{
    *out << c.name;
}

const ExampleCase cases[] = {
    {"hello_post",
     {HELLO_CGI, "POST /hello.cgi?lang=en", "-d", "user=ann%21&x"},
     "",
     {"<p>Hello, ann!!</p>", "lang -- en<br>", "user -- ann!<br>", "x -- <br>"}},
    {"hello_get", {HELLO_CGI, "/hello.cgi?user=Ann+Lee&lang=en&x"}, "", {"<p>Hello, Ann Lee!</p>"}},
    {"hello_escapes_markup",
     {HELLO_CGI, "POST /hello.cgi", "-d", "user=%3Cb%3Eann%3C/b%3E&x"},
     "",
     {"<p>Hello, &lt;b&gt;ann&lt;/b&gt;!</p>"}},
    {"hello_without_parameters", {HELLO_CGI}, "", {"<p>Hello, stranger!</p>"}},
    {"form_post",
     {FORM_CGI, "POST /form.cgi?lang=en", "-d", "name=Ann&comment=hi+there%0Ayou&colour=red"},
     "",
     {"<dd id=\"got-name\">Ann</dd>", "<dd id=\"got-comment\">hi there<br/>\nyou</dd>",
      "<dd id=\"got-colour\">red</dd>"}},
    {"form_get",
     {FORM_CGI, "/form.cgi?name=Bob"},
     "",
     {"<dd id=\"got-name\">Bob</dd>", "<dd id=\"got-colour\"><em>(not sent)</em></dd>"}},
    {"search_get",
     {SEARCH_CGI, "GET /search.cgi?q=a+b"},
     "",
     {"Page 1 of the results for &ldquo;a b&rdquo;.",
      "<a href=\"search.cgi?q=a+b&amp;page=2\">next</a>"}},
    {"search_page",
     {SEARCH_CGI, "/search.cgi?q=100%25&page=3"},
     "",
     {"Page 3 of the results for &ldquo;100%&rdquo;.",
      "<a href=\"search.cgi?q=100%25&amp;page=2\">previous</a>"}},
    {"params_post",
     {PARAMS_CGI, "POST /params.cgi?lang=en", "-d", "user=ann%21&x"},
     "status 0\n3 parameters\n\"lang\" = \"en\"\n\"user\" = \"ann!\"\n\"x\" (no value)\n",
     {}},
    {"params_get",
     {PARAMS_CGI, "/params.cgi?q=a+b&empty=&flag&quote=%22%5C"},
     "status 0\n4 parameters\n\"q\" = \"a b\"\n\"empty\" = \"\"\n\"flag\" (no value)\n"
     "\"quote\" = \"\\\"\\\\\"\n",
     {}},
    {"params_body_in_query",
     {PARAMS_CGI, "/params.cgi", "-G", "-d", "a=1", "-d", "b=%0A"},
     "status 0\n2 parameters\n\"a\" = \"1\"\n\"b\" = \"\\x0a\"\n",
     {}},
};

// The body section of norvel-run's output, as it was written.
std::string body_shown(const std::string &out)
{
    size_t heading = out.find("\n== body (");
    size_t start = out.find('\n', heading + 1);
    size_t end = out.find("\n== exit status", start);
    if (heading == std::string::npos || end == std::string::npos)
        return "";
    return out.substr(start + 1, end + 1 - (start + 1));
}

class NorvelRunExample : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(NorvelRunExample, AnswersAsExpected)
{
    const ExampleCase &c = GetParam();
    Result result = norvel_run(c.arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = lines_of(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "== result: a server would send this response") << result.out;
    std::string body = body_shown(result.out);
    if (!c.body.empty()) {
        EXPECT_EQ(body, c.body);
    }
    for (const std::string &part : c.parts)
        EXPECT_NE(body.find(part), std::string::npos) << part << " is not in:\n" << body;
}

// The same request to the same program run as a FastCGI responder: the
// same answer, byte for byte, and a clean stop.
TEST_P(NorvelRunExample, AnswersTheSameAsAResponder)
{
    const ExampleCase &c = GetParam();
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "--fastcgi");
    Result responder = norvel_run(arguments);
    Result cgi = norvel_run(c.arguments);
    EXPECT_EQ(responder.status, 0) << responder.out << responder.err;
    EXPECT_EQ(body_shown(responder.out), body_shown(cgi.out));
    EXPECT_NE(responder.out.find("== result: a server would send this response\n"
                                 "==== stop: the program exited with status 0\n"),
              std::string::npos)
        << responder.out;
}

INSTANTIATE_TEST_SUITE_P(Examples, NorvelRunExample, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every request of the table for one program, to one responder process in
// turn: each answer is the one it gives alone.
TEST(NorvelRunExamples, OneResponderServesThemAll)
{
    for (const char *program : {HELLO_CGI, FORM_CGI, SEARCH_CGI, PARAMS_CGI}) {
        std::vector<std::string> arguments = {"--fastcgi", program};
        std::vector<std::string> bodies;
        for (const ExampleCase &c : cases) {
            // Only the cases without options can share one command line.
            if (c.arguments[0] == program && c.arguments.size() == 2) {
                arguments.push_back(c.arguments[1]);
                bodies.push_back(body_shown(norvel_run(c.arguments).out));
            }
        }
        Result result = norvel_run(arguments);
        EXPECT_EQ(result.status, 0) << result.out;
        size_t at = 0;
        for (const std::string &body : bodies) {
            at = result.out.find("==== request", at);
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(body_shown(result.out.substr(at)), body);
            at++;
        }
    }
}

} // namespace
