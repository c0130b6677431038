// norvel-run on the example programs, on requests like the README's: each
// answers without a fault, and the parameters arrive as sent.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command.h"

namespace {

using norvel_test::lines_of;
using norvel_test::run_command;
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
    {"upload_form",
     {UPLOAD_CGI, "POST /upload.cgi?x=1", "-F", "title=a & <b>", "-F", "note=one\ntwo", "-F",
      "attachment=@" UPLOAD_CGI ";filename=\"up\".cgi", "-F", "pictures=</dev/null"},
     "",
     {"<dd id=\"got-title\">a &amp; &lt;b&gt;</dd>", "<dd id=\"got-note\">one<br/>\ntwo</dd>",
      "<td class=\"field\">attachment</td><td class=\"filename\">%22up%22.cgi</td>"
      "<td class=\"type\">application/octet-stream</td>"}},
    {"upload_page", {UPLOAD_CGI}, "", {"enctype=\"multipart/form-data\"", "multiple>"}},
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

// The guestbook, with an entries directory of its own for each test.
class Guestbook : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = std::filesystem::temp_directory_path() / "norvel-guestbook-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override { run_command({"rm", "-rf", directory_}); }

    Result run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), GUESTBOOK_CGI);
        arguments.push_back("-e");
        arguments.push_back("GUESTBOOK_DIR=" + directory_);
        return norvel_run(arguments);
    }

    size_t stored_entries()
    {
        std::ifstream file(directory_ + "/entries");
        std::string line;
        size_t count = 0;
        while (std::getline(file, line))
            count++;
        return count;
    }

    std::string directory_;
};

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(Guestbook, PostRedirectsRemembersTheNameAndThePageShowsItEscaped)
{
    Result post = run({"POST /guestbook.cgi", "-d",
                       "name=Ann%2C+%3Cb%3E&message=hi+%26+%22there%22%0D%0Aline+2"});
    EXPECT_EQ(post.status, 0) << post.out;
    EXPECT_TRUE(contains(post.out, "== headers\n"
                                   "Status: 303 See Other\\r\\n\n"
                                   "Set-Cookie: name=Ann%2c+%3cb%3e; Path=/; Max-Age=31536000; "
                                   "HttpOnly; SameSite=Lax\\r\\n\n"
                                   "Location: /guestbook.cgi\\r\\n\n"
                                   "Content-type: text/plain\\r\\n\n\\r\\n\n"))
        << post.out;
    EXPECT_TRUE(contains(post.out, "== body (0 bytes)")) << post.out;

    Result page = run({"/guestbook.cgi", "-b", "name=Ann%2c+%3cb%3e"});
    EXPECT_EQ(page.status, 0) << page.out;
    std::string body = body_shown(page.out);
    EXPECT_TRUE(contains(body, "<b class=\"name\">Ann, &lt;b&gt;</b>: <span class=\"message\">"
                               "hi &amp; &quot;there&quot;<br/>\nline 2</span>"))
        << body;
    EXPECT_TRUE(contains(body, "value=\"Ann, &lt;b&gt;\"")) << body;

    Result json = run({"/guestbook.cgi?format=json"});
    EXPECT_EQ(body_shown(json.out), "{\"entries\": [\n{\"name\": \"Ann, \\u003cb\\u003e\", "
                                    "\"message\": \"hi \\u0026 \\\"there\\\"\\r\\nline 2\"}]}\n");
}

TEST_F(Guestbook, RefusesAnIncompleteEntryAndStoresNothing)
{
    for (const char *body : {"name=Ann", "message=hi", "name=&message=hi"}) {
        SCOPED_TRACE(body);
        Result post = run({"POST /guestbook.cgi", "-d", body});
        EXPECT_TRUE(contains(post.out, "Status: 400 Bad Request\\r\\n")) << post.out;
    }
    EXPECT_EQ(stored_entries(), 0u);
}

// Posts at once from several processes: every entry is stored, whole.
TEST_F(Guestbook, ConcurrentPostsLoseNothing)
{
    const int writers = 8;
    const int posts = 15;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; w++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failures = 0;
            for (int p = 0; p < posts; p++) {
                std::string body = "name=w" + std::to_string(w) + "&message=" +
                                   std::string(3000, 'a' + static_cast<char>(p % 26));
                failures += run({"POST /guestbook.cgi", "-d", body}).status != 0;
            }
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::ifstream file(directory_ + "/entries");
    std::string line;
    size_t count = 0;
    while (std::getline(file, line)) {
        count++;
        EXPECT_EQ(line.size(), line.find('\t') + 1 + 3000) << "entry " << count << " is cut";
    }
    EXPECT_EQ(count, static_cast<size_t>(writers * posts));
}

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

// A pool of two workers: every request on a connection of its own, each
// answer the one the program gives alone and said to come from a worker;
// then the pool stops with status 0.
TEST(NorvelRunExamples, APoolShowsWhichWorkerAnswered)
{
    Result alone = norvel_run({HELLO_CGI, "/hello.cgi?user=ann"});
    Result pool = norvel_run({"--fastcgi", "--workers", "2", HELLO_CGI, "/hello.cgi?user=ann",
                              "/hello.cgi?user=ann", "/hello.cgi?user=ann"});
    EXPECT_EQ(pool.status, 0) << pool.out << pool.err;
    size_t at = 0;
    for (int i = 0; i < 3; i++) {
        at = pool.out.find("==== request", at);
        ASSERT_NE(at, std::string::npos) << pool.out;
        std::string rest = pool.out.substr(at);
        size_t said = rest.find("\n== answered by worker ");
        EXPECT_EQ(said, rest.find('\n')) << rest;
        EXPECT_TRUE(said != std::string::npos && isdigit(static_cast<unsigned char>(
                                                     rest[said + sizeof "\n== answered by worker " - 1])))
            << rest;
        EXPECT_EQ(body_shown(rest), body_shown(alone.out));
        at++;
    }
    EXPECT_NE(pool.out.find("==== stop: the program exited with status 0\n"), std::string::npos)
        << pool.out;
}

} // namespace
