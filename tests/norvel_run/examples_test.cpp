// SPDX-License-Identifier: MIT
// norvel-run on the example programs, on requests like the guide's: each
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
using norvel_test::norvel_run;
using norvel_test::Result;
using norvel_test::run_command;

// Runs the example programs under norvel-run and checks the report it prints. A table of requests
// drives two parameterised tests, one for plain CGI and one that compares a FastCGI run with it;
// body_shown cuts the body out of the report for these and most later tests. The guestbook and
// notes tests pass the program a fresh temporary directory through -e, and what one request stores
// there is seen by the next. The remaining tests cover uploads, several requests to one responder,
// and a pool of workers.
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

// Rows with an empty body are checked by their parts alone. Parameters travel encoded: user=ann%21
// arrives as "ann!", and the greeting adds its own mark, hence "ann!!". A plus sign is a blank, so
// page=+2 is " 2" and refused, and with page=9&page=2 the first value decides, so that is refused
// too. A name without an equals sign has no value, which the params rows tell apart from an empty
// one.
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
    {"search_page_first_value_counts",
     {SEARCH_CGI, "/search.cgi?q=x&page=9&page=2"},
     "",
     {"<p id=\"status\">The page must be a number from 1 to 5.</p>"}},
    {"search_page_with_blank",
     {SEARCH_CGI, "/search.cgi?q=x&page=+2"},
     "",
     {"<p id=\"status\">The page must be a number from 1 to 5.</p>"}},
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
    // The first body section in the text, so a caller with several answers passes the text from
    // the wanted one on. The heading's own line is skipped, and the line feed before the exit
    // status line is kept as the body's last byte.
    size_t heading = out.find("\n== body (");
    // The match begins with a line feed, so the search for the end of the heading line starts one
    // further on.
    size_t start = out.find('\n', heading + 1);
    // Searching from start and not from start + 1 lets an empty body work: the exit status line
    // then follows the heading directly, end equals start, and the length comes to 0.
    size_t end = out.find("\n== exit status", start);
    // A report without the section gives the same empty string as an empty body, so callers check
    // the status or the result line as well.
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
    // Stops the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    // In a CGI run the result is the last line. Under --fastcgi a stop line comes after it, so the
    // test below searches the text instead.
    EXPECT_EQ(lines.back(), "== result: a server would send this response") << result.out;
    std::string body = body_shown(result.out);
    // An exact comparison is made just for rows that give a whole body; for the others an empty
    // string here means "see the parts".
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
    // The option goes before the program; what follows the program is its request and the
    // request's options.
    arguments.insert(arguments.begin(), "--fastcgi");
    Result responder = norvel_run(arguments);
    Result cgi = norvel_run(c.arguments);
    EXPECT_EQ(responder.status, 0) << responder.out << responder.err;
    // Two reports without a body section would also compare equal here, so the checks of the
    // status and of the result line are needed beside this one.
    EXPECT_EQ(body_shown(responder.out), body_shown(cgi.out));
    // One literal for both lines demands that the stop line follows the result directly.
    EXPECT_NE(responder.out.find("== result: a server would send this response\n"
                                 "==== stop: the program exited with status 0\n"),
              std::string::npos)
        << responder.out;
}

INSTANTIATE_TEST_SUITE_P(Examples, NorvelRunExample, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

// search.cgi takes a page number of an optional sign and digits alone,
// within its pages, and answers anything else with 400: what strtol()
// would have taken too.  An empty field is page 1.
TEST(SearchPageNumber, DigitsWithinThePagesOnly)
{
    struct {
        const char *page; // as it goes into the query
        const char *shown; // "Page N" of the answer, or null for 400
    } const cases[] = {
        {"1", "Page 1 "}, {"5", "Page 5 "}, {"05", "Page 5 "},
        {"%2B3", "Page 3 "}, {"%203", nullptr}, {"3%20", nullptr}, {"3abc", nullptr},
        {"-1", nullptr}, {"0", nullptr}, {"6", nullptr},
        // An empty field asks for the default, as no field does.
        {"", "Page 1 "},
        {"99999999999999999999", nullptr},
    };
    for (const auto &c : cases) {
        Result result = norvel_run({SEARCH_CGI, std::string("/search.cgi?q=a&page=") + c.page});
        SCOPED_TRACE(c.page);
        EXPECT_EQ(result.status, 0) << result.err;
        std::string body = body_shown(result.out);
        if (c.shown != nullptr) {
            EXPECT_NE(body.find(c.shown), std::string::npos) << body;
            EXPECT_EQ(result.out.find("Status: 400"), std::string::npos) << result.out;
        } else {
            EXPECT_NE(result.out.find("\nStatus: 400 Bad Request\\r\\n\n"), std::string::npos)
                << result.out;
            EXPECT_NE(body.find("The page must be a number from 1 to 5."), std::string::npos)
                << body;
        }
    }
}

// The guestbook, with an entries directory of its own for each test.
class Guestbook : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and
        // afterwards pattern is the name of the new directory.
        std::string pattern = std::filesystem::temp_directory_path() / "norvel-guestbook-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override { run_command({"rm", "-rf", directory_}); }

    // Takes its arguments by value because it extends them: the program goes first and the
    // directory setting last. A call with "/guestbook.cgi" therefore runs the program, that
    // request, then -e and GUESTBOOK_DIR.
    Result run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), GUESTBOOK_CGI);
        arguments.push_back("-e");
        arguments.push_back("GUESTBOOK_DIR=" + directory_);
        return norvel_run(arguments);
    }

    // Counts lines, relying on an entry taking exactly one. If the file was never created the
    // stream fails at once and the count is 0, which is what a test for refused posts needs.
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

// An empty part is found in any text, so a caller that expects an empty text has to compare for
// equality.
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
    // The template keeps the message's CR LF as typed.
    EXPECT_TRUE(contains(body, "<b class=\"name\">Ann, &lt;b&gt;</b>: <span class=\"message\" "
                               "style=\"white-space: pre-wrap\">"
                               "hi &amp; &quot;there&quot;\r\nline 2</span>"))
        << body;
    EXPECT_TRUE(contains(body, "value=\"Ann, &lt;b&gt;\"")) << body;

    Result json = run({"/guestbook.cgi?format=json"});
    EXPECT_EQ(body_shown(json.out), "{\"entries\": [\n{\"name\": \"Ann, \\u003cb\\u003e\", "
                                    "\"message\": \"hi \\u0026 \\\"there\\\"\\r\\nline 2\"}]}\n");
}

TEST_F(Guestbook, RefusesAnIncompleteEntryAndStoresNothing)
{
    // One field missing, the other missing, and a name that is sent but empty, which has to count
    // as missing too.
    for (const char *body : {"name=Ann", "message=hi", "name=&message=hi"}) {
        SCOPED_TRACE(body);
        Result post = run({"POST /guestbook.cgi", "-d", body});
        EXPECT_TRUE(contains(post.out, "Status: 400 Bad Request\\r\\n")) << post.out;
    }
    // Looked at after all three posts, so one stored entry from any of them fails the test.
    EXPECT_EQ(stored_entries(), 0u);
}

// Posts at once from several processes: every entry is stored, whole.
TEST_F(Guestbook, ConcurrentPostsLoseNothing)
{
    // 8 processes with 15 posts each make the 120 entries expected at the end.
    const int writers = 8;
    const int posts = 15;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; w++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child does the posts and must leave through _exit: returning would carry on with the
        // test run in a second process, and exit would flush output buffers inherited from the
        // parent.
        if (child == 0) {
            int failures = 0;
            for (int p = 0; p < posts; p++) {
                // A long message of one repeated letter gives overlapping writes a chance to show;
                // the letter changes with the post, from a to o over the 15.
                std::string body = "name=w" + std::to_string(w) +
                                   "&message=" + std::string(3000, 'a' + static_cast<char>(p % 26));
                // The comparison yields 0 or 1, so this counts the runs that failed, and the exit
                // status passes the outcome to the parent.
                failures += run({"POST /guestbook.cgi", "-d", body}).status != 0;
            }
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    // All children have to be reaped before the file is read, or entries still being written would
    // be counted as lost.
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
        // Exactly 3000 bytes must follow the first tab. With the tab at index 2 the line has to be
        // 2 + 1 + 3000 = 3003 bytes long; a cut line or two run together would differ.
        EXPECT_EQ(line.size(), line.find('\t') + 1 + 3000) << "entry " << count << " is cut";
    }
    EXPECT_EQ(count, static_cast<size_t>(writers * posts));
}

#ifdef NOTES_API_CGI
// One step of a session with the notes API: the request, the status that
// norvel-run says a server would send, and a part of the body ("" for
// none at all).
struct NotesStep {
    // The request and its options; the test adds the program in front and the directory setting
    // behind.
    std::vector<std::string> arguments;
    // Compared from the start of the line but not to its end, so "status 400" fits whatever reason
    // follows.
    const char *status;
    const char *body;
};

// Steps that send JSON name the type with this header. Without it -d sends form fields, which are
// accepted for a new note but answered with 415 when PUT is to replace one.
const char json_type[] = "Content-Type: application/json";

// A session, each step on the store that the ones before it left: every
// route and method, the validation of JSON and of form fields, and the
// refusal of a change from another site.  Run once as CGI and once by one
// FastCGI responder per step.
const NotesStep notes_session[] = {
    {{"/notes-api.cgi"}, "status 200 OK (the server's", "{\"notes\":[]}\n"},
    {{"/notes-api.cgi", "-H", json_type, "-d", R"({"title":"Milk","tags":["home"]})"},
     "status 201 Created",
     R"({"id":1,"title":"Milk","text":"","priority":3,"tags":["home"]})"},
    {{"/notes-api.cgi", "-d",
      "title=caf%C3%A9&text=a%0D%0Ab&priority=5&tag=work&tag=later&tag=work"},
     "status 201 Created",
     R"({"id":2,"title":"café","text":"a\r\nb","priority":5,"tags":["work","later"]})"},
    {{"/notes-api.cgi/1", "-X", "PUT", "-H", json_type, "-d",
      R"({"title":"Oat milk","text":"2 l","priority":1,"tags":["home","urgent"]})"},
     "status 200 OK",
     R"({"id":1,"title":"Oat milk","text":"2 l","priority":1,"tags":["home","urgent"]})"},
    {{"/notes-api.cgi?order=newest&limit=1"}, "status 200 OK", R"({"notes":[{"id":2,)"},
    {{"/notes-api.cgi?tag=home&tag=urgent"}, "status 200 OK", R"({"notes":[{"id":1,)"},
    {{"/notes-api.cgi?tag=home&tag=work"}, "status 200 OK", R"({"notes":[]})"},
    // Refused, and nothing changed.
    // An error is a problem document for a client that asks for JSON or
    // sends it, a page for one that does not.
    {{"/notes-api.cgi?limit=0", "-H", "Accept: application/json"},
     "status 400",
     R"({"type":"about:blank","title":"Bad Request","status":400,"detail":"limit: out of range"})"},
    {{"/notes-api.cgi?limit=+1x"}, "status 400", "<p>limit: not valid</p>"},
    {{"/notes-api.cgi?order=new", "-H", "Accept: */*"}, "status 400", R"("detail":"order: not valid")"},
    {{"/notes-api.cgi/1", "-X", "PUT", "-d", "title=x"}, "status 415", "application/json"},
    {{"/notes-api.cgi/1", "-X", "PUT", "-H", json_type, "-d", R"({"title":"a","colour":1})"},
     "status 400",
     R"("detail":"colour: no such member")"},
    {{"/notes-api.cgi/1", "-X", "PUT", "-H", json_type, "-d", R"({"title":"a\u0007"})"},
     "status 400",
     R"("detail":"title: not valid")"},
    {{"/notes-api.cgi/1", "-X", "PUT", "-H", json_type, "-d", R"({"title":"a","priority":6})"},
     "status 400",
     R"("detail":"priority: out of range")"},
    {{"/notes-api.cgi/1", "-X", "PUT", "-H", json_type, "-d", R"({"title":"a",)"},
     "status 400",
     "not a JSON document"},
    {{"/notes-api.cgi", "-d", "text=no+title"},
     "status 400",
     "<p>title: missing</p>"},
    {{"/notes-api.cgi", "-d", "title=%01"},
     "status 400",
     "<p>title: not valid</p>"},
    {{"/notes-api.cgi", "-d", "title=a&priority=0x1"}, "status 400", "priority: not valid"},
    {{"/notes-api.cgi", "-d", "title=a&tag=play"}, "status 400", "tag: not a known tag"},
    {{"/notes-api.cgi", "-H", "Sec-Fetch-Site: cross-site", "-d", "title=a"},
     "status 403",
     "another site"},
    {{"/notes-api.cgi/1", "-X", "DELETE", "-H", "Origin: http://elsewhere.example", "-H",
      "Host: localhost"},
     "status 403",
     "another site"},
    {{"/notes-api.cgi/1", "-X", "PATCH", "-H", json_type, "-d", "{}"}, "status 405", "not allowed"},
    {{"/notes-api.cgi", "-X", "PUT", "-d", "{}"}, "status 405", "not allowed"},
    {{"/notes-api.cgi/01"}, "status 404", "no such resource"},
    {{"/notes-api.cgi/9"}, "status 404", "no such note"},
    // A change from the page's own origin, then the deletion.
    {{"/notes-api.cgi/2", "-X", "DELETE", "-H", "Sec-Fetch-Site: same-origin"}, "status 204", ""},
    {{"/notes-api.cgi/2", "-X", "DELETE"}, "status 404", "no such note"},
    {{"/notes-api.cgi"}, "status 200 OK", R"({"notes":[{"id":1,"title":"Oat milk",)"},
    // A number is never given twice.
    {{"/notes-api.cgi", "-H", json_type, "-d", R"({"title":"Bread"})"},
     "status 201",
     R"({"id":3,)"},
};

// Borrows the fresh directory of the guestbook tests; the inherited run is of no use here, as it
// names the other program and variable.
class NotesApi : public Guestbook {};

TEST_F(NotesApi, EveryRouteAndMethodAndEveryFieldChecked)
{
    for (bool fastcgi : {false, true}) {
        SCOPED_TRACE(fastcgi ? "as a FastCGI responder" : "as CGI");
        // Empties the store between the two passes but keeps the directory. The session expects an
        // empty list first and notes numbered from 1, so leftovers of the CGI pass would break the
        // second.
        for (const auto &entry : std::filesystem::directory_iterator(directory_))
            std::filesystem::remove(entry.path());
        for (const NotesStep &step : notes_session) {
            // A copy, as the table is used again in the second pass. The program is put in front
            // first and --fastcgi before it, which gives the order option, program, request.
            std::vector<std::string> arguments = step.arguments;
            arguments.insert(arguments.begin(), NOTES_API_CGI);
            if (fastcgi)
                arguments.insert(arguments.begin(), "--fastcgi");
            arguments.insert(arguments.end(), {"-e", "NOTES_DIR=" + directory_});
            Result result = norvel_run(arguments);
            // Names the request in a failure: it is at index 1 behind the program, and at 2 once
            // --fastcgi has been put in front.
            SCOPED_TRACE(arguments[fastcgi ? 2 : 1] + " " + step.body);
            EXPECT_EQ(result.status, 0) << result.out << result.err;
            // The line feeds in the literal tie the status to the first line of the response
            // section, so the same words in a body do not count.
            EXPECT_TRUE(contains(result.out, "\n== response\n" + std::string(step.status)))
                << result.out;
            std::string body = body_shown(result.out);
            // Searching for an empty string would succeed in any body, so a step that expects
            // none, such as the 204 after a deletion, compares for equality.
            if (step.body[0] == '\0')
                EXPECT_EQ(body, "");
            else
                EXPECT_TRUE(contains(body, step.body)) << body;
        }
    }
}

// norvel-run says which route of the table a request took, as CGI and as
// a FastCGI responder, and none for a 404 or a 405; the library's report
// is not shown as the program's standard error.
TEST_F(NotesApi, NorvelRunNamesTheRouteTaken)
{
    for (bool fastcgi : {false, true}) {
        SCOPED_TRACE(fastcgi ? "as a FastCGI responder" : "as CGI");
        struct {
            std::vector<std::string> request;
            const char *line;
        } const cases[] = {
            {{"/notes-api.cgi/5"}, "== route 2: GET /{id}\n"},
            {{"/notes-api.cgi", "-X", "HEAD"}, "== route 0: GET /\n"},
            {{"/notes-api.cgi/5", "-X", "PATCH"}, "== route none: 405\n"},
            {{"/notes-api.cgi/5/6"}, "== route none: 404\n"},
        };
        for (const auto &c : cases) {
            std::vector<std::string> arguments = c.request;
            arguments.insert(arguments.begin(), NOTES_API_CGI);
            if (fastcgi)
                arguments.insert(arguments.begin(), "--fastcgi");
            arguments.insert(arguments.end(), {"-e", "NOTES_DIR=" + directory_});
            Result result = norvel_run(arguments);
            SCOPED_TRACE(c.line);
            EXPECT_TRUE(contains(result.out, c.line)) << result.out;
            EXPECT_FALSE(contains(result.out, "== stderr")) << result.out;
        }
    }
}

// Larger than the API takes: refused before it is read.
TEST_F(NotesApi, RefusesABodyAboveItsLimit)
{
    // With the 12 characters of JSON around it the body has 70012 bytes; the test holds as long as
    // the API's limit is below that.
    std::string title(70000, 'a');
    Result result = norvel_run({NOTES_API_CGI, "/notes-api.cgi", "-H", json_type, "-d",
                                "{\"title\":\"" + title + "\"}", "-e", "NOTES_DIR=" + directory_});
    EXPECT_TRUE(contains(result.out, "\n== response\nstatus 413")) << result.out;
}
#endif

// Every request of the table for one program, to one responder process in
// turn: each answer is the one it gives alone.
// The upload example with a spool and an upload directory of its own: a
// body above 1 MiB is spooled (norvel-run --spool shows it), a smaller one
// is not, and each file is saved byte for byte under the program's name
// for it, its label shown; as CGI and as a responder.
TEST(NorvelRunExamples, UploadSpoolsLargeBodiesAndSavesEachFile)
{
    std::string pattern = std::filesystem::temp_directory_path() / "norvel-upload-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string directory = pattern;
    const std::string spool = directory + "/spool", saved = directory + "/saved";
    std::filesystem::create_directory(spool);
    std::filesystem::create_directory(saved);
    struct Case {
        size_t size;
        // The report's words up to the directory, which is appended when they are searched for.
        const char *spooled;
    };
    // 2 << 20 is 2097152 bytes, twice the limit of 1 MiB, while 1000 bytes and the form data
    // around them stay far below it.
    const Case cases[] = {{2 << 20, "1 body was spooled in "}, {1000, "no body was spooled in "}};
    for (const Case &c : cases) {
        for (bool fastcgi : {false, true}) {
            SCOPED_TRACE(std::to_string(c.size) + (fastcgi ? " as a responder" : " as CGI"));
            std::string data;
            // Steps through the 251 values from 0 to 250 before it repeats, so zero bytes, CR and
            // LF all occur, and a block lost or moved by a power of two does not line up with the
            // pattern again.
            for (size_t i = 0; i < c.size; i++)
                data += static_cast<char>(i * 131 % 251);
            const std::string input = directory + "/input.bin";
            // The temporary stream is closed at the end of the statement, so the file is complete
            // before norvel-run reads it.
            std::ofstream(input, std::ios::binary) << data;
            std::vector<std::string> arguments = {UPLOAD_CGI, "POST /upload.cgi", "--spool", spool};
            // The file name has both kinds of separator and encoded quotes. The label expected
            // below is what follows the last slash, with %22 decoded to a quote and then escaped
            // for the page.
            arguments.insert(arguments.end(),
                             {"-e", "UPLOAD_DIR=" + saved, "-F",
                              "attachment=@" + input + ";filename=a\\b/%22c%22.bin"});
            if (fastcgi)
                arguments.insert(arguments.begin(), "--fastcgi");
            Result result = norvel_run(arguments);
            EXPECT_EQ(result.status, 0) << result.out << result.err;
            EXPECT_NE(result.out.find(c.spooled + spool + "\n"), std::string::npos) << result.out;
            EXPECT_NE(result.out.find("<span class=\"label\">&quot;c&quot;.bin</span> as "),
                      std::string::npos)
                << result.out;
            // The program chooses the name it saves under, so the file is found by listing the
            // directory.
            std::vector<std::filesystem::path> files;
            for (const auto &entry : std::filesystem::directory_iterator(saved))
                files.push_back(entry.path());
            // Ends the test if it fails, because files[0] is used from here on.
            ASSERT_EQ(files.size(), 1u);
            std::ifstream file(files[0], std::ios::binary);
            std::string written((std::istreambuf_iterator<char>(file)), {});
            // Compared inside EXPECT_TRUE so that a failure prints this sentence and not two
            // strings of up to 2 MiB.
            EXPECT_TRUE(written == data) << "the saved file differs";
            // The next round expects exactly one file again, so this one has to go.
            std::filesystem::remove(files[0]);
            // A spooled body must be gone from the directory once the run has ended, and the next
            // round starts from an empty one.
            EXPECT_TRUE(std::filesystem::is_empty(spool));
        }
    }
    std::filesystem::remove_all(directory);
}

// Collects the requests that fit on one command line, runs each alone for its body, then sends
// them all to a single responder and compares answer by answer. State left over from an earlier
// request would show as a different body. The search program contributes four requests, the others
// one each.
TEST(NorvelRunExamples, OneResponderServesThemAll)
{
    for (const char *program : {HELLO_CGI, FORM_CGI, SEARCH_CGI, PARAMS_CGI}) {
        std::vector<std::string> arguments = {"--fastcgi", program};
        std::vector<std::string> bodies;
        for (const ExampleCase &c : cases) {
            // Only the cases without options can share one command line.
            if (c.arguments[0] == program && c.arguments.size() == 2) {
                // The request and its expected body are added together, so both lists have the
                // same order and the answers can be matched by position.
                arguments.push_back(c.arguments[1]);
                bodies.push_back(body_shown(norvel_run(c.arguments).out));
            }
        }
        Result result = norvel_run(arguments);
        EXPECT_EQ(result.status, 0) << result.out;
        size_t at = 0;
        for (const std::string &body : bodies) {
            // A heading of this form opens each answer, and the body is cut from the text that
            // starts there. Stepping one character past it afterwards keeps the next search from
            // finding the same heading.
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
    // The reference answer, from a plain CGI run of the request that the pool gets three times.
    Result alone = norvel_run({HELLO_CGI, "/hello.cgi?user=ann"});
    Result pool = norvel_run({"--fastcgi", "--workers", "2", HELLO_CGI, "/hello.cgi?user=ann",
                              "/hello.cgi?user=ann", "/hello.cgi?user=ann"});
    EXPECT_EQ(pool.status, 0) << pool.out << pool.err;
    size_t at = 0;
    for (int i = 0; i < 3; i++) {
        at = pool.out.find("==== request", at);
        ASSERT_NE(at, std::string::npos) << pool.out;
        std::string rest = pool.out.substr(at);
        // The line must come directly after the request heading, so its position has to equal that
        // of the first line feed in the rest.
        size_t said = rest.find("\n== answered by worker ");
        EXPECT_EQ(said, rest.find('\n')) << rest;
        // sizeof counts the terminating zero, so subtracting 1 gives the literal's length, 23, and
        // thus the offset of the first character after it. The test for npos must come first, as
        // the index would be wrong without a match. Any digit will do, since which worker takes a
        // connection is not fixed.
        EXPECT_TRUE(said != std::string::npos && isdigit(static_cast<unsigned char>(
                                                     rest[said + sizeof "\n== answered by worker " - 1])))
            << rest;
        EXPECT_EQ(body_shown(rest), body_shown(alone.out));
        at++;
    }
    // Searched for and not compared with the last line, but the line feed at its end still rules
    // out a status such as 01.
    EXPECT_NE(pool.out.find("==== stop: the program exited with status 0\n"), std::string::npos)
        << pool.out;
}

} // namespace
