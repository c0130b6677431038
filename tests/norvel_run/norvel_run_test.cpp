// SPDX-License-Identifier: MIT
// norvel-run as its users run it: on a program that shows the request it
// received, on one that answers wrongly in many ways, and on bad command
// lines.
#include <gtest/gtest.h>

#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"

namespace {

using norvel_test::lines_of;
using norvel_test::norvel_run;
using norvel_test::Result;

// A file that cannot be opened gives an empty string here, not an error. The manual page test
// still notices, because an empty page names no options and the help text must name at least 15.
std::string file_contents(const std::string &path)
{
    // Binary mode keeps the bytes as they are on disk, with no translation of line ends.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A temporary file holding TEXT, removed with the object.
class TemporaryFile {
public:
    // The file is created, filled and closed before the constructor returns, so a program started
    // afterwards can read it by its path. The object must outlive the norvel_run() call that names
    // the path, since the destructor removes the file.
    explicit TemporaryFile(const std::string &text)
    {
        // mkstemp() replaces the six X's in place, so it needs a writable buffer. After the call
        // NAME holds the real path.
        std::string name = std::filesystem::temp_directory_path() / "norvel-run-test-XXXXXX";
        int fd = mkstemp(name.data());
        // A short write counts as a failure. A test must not go on with half its data, and a
        // constructor cannot use the ASSERT macros, so the process ends.
        if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            abort();
        close(fd);
        path_ = name;
    }
    ~TemporaryFile() { unlink(path_.c_str()); }
    // Two copies would share one path, and the first to be destroyed would remove the file under
    // the other.
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// The lines of the section of norvel-run's output headed "== TITLE",
// up to the next heading.
std::vector<std::string> section(const std::string &out, const std::string &title)
{
    // If several headings match, their lines are gathered into one list. If none does, the list is
    // empty, which a caller must not mistake for a section whose contents were checked.
    std::vector<std::string> lines;
    bool inside = false;
    for (const std::string &line : lines_of(out)) {
        if (line.compare(0, 3, "== ") == 0) {
            // Only the beginning of the heading is compared, because a size may follow the title:
            // "body" matches "== body (6 bytes)". A line of the program's own output that starts
            // with "== " is taken for a heading as well.
            inside = line.compare(3, title.size(), title) == 0;
            continue;
        }
        if (inside)
            lines.push_back(line);
    }
    return lines;
}

// Every line gets its own line break and indent, so the list starts below the message that it is
// appended to.
std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += "\n  " + line;
    return text;
}

// The request that probe.cgi saw: a row of its answer is "env NAME=VALUE",
// "stdin BYTES" and so on.  An expected row "!PREFIX" means that no row
// begins with PREFIX, and "~PREFIX" that one does.
void expect_rows(const std::vector<std::string> &rows, const std::vector<std::string> &expected)
{
    // Rows may come in any order, and rows that nobody expects are ignored. An empty answer
    // satisfies each "!" row, so a list needs at least one positive row to show that the probe
    // answered.
    for (const std::string &want : expected) {
        // For "!env PATH_INFO=", negative and prefix are both true and the text sought is "env
        // PATH_INFO=". For "~env X", only prefix is true. A row without a mark must match whole,
        // so "env QUERY_STRING=" means an empty value and not just any value.
        bool negative = want[0] == '!';
        bool prefix = negative || want[0] == '~';
        std::string text = prefix ? want.substr(1) : want;
        bool found = false;
        for (const std::string &row : rows)
            found |= prefix ? row.compare(0, text.size(), text) == 0 : row == text;
        // A "!" row passes when nothing was found, the other kinds when something was. This is an
        // EXPECT, so one run reports all the rows that are wrong.
        EXPECT_EQ(found, !negative) << "row " << want << " in the probe's answer:" << joined(rows);
    }
}

// The arguments leave out the program, which the test puts in front. Both lists may contain
// "{file}", because the path of the data file is not known until the test runs.
struct RequestCase {
    const char *name;
    std::vector<std::string> arguments; // after the program; "{file}" is the data file
    std::vector<std::string> expected;  // rows of probe.cgi's answer
    // It comes last and has a default, so that a case which feeds nothing to standard input can
    // leave it out.
    std::string input = "";             // norvel-run's standard input
};

// GoogleTest calls this to show the parameter of a test. Without it the struct would be printed as
// raw bytes.
void PrintTo(const RequestCase &c, std::ostream *out)
{
    *out << c.name;
}

// It has one CR LF and one bare LF, so that the handling of both shows in the lengths: 3 + 2 + 3 +
// 1 = 9 bytes as it stands, and 6 once the line breaks are dropped.
const std::string data_file = "a=1\r\nb=2\n";

// Rows carry the probe's escapes, so a carriage return is written "\\r" here, while lengths count
// the real bytes: "user=ann%21&x" is 13. The form's 381 bytes are three parts of 95, 141 and 99
// and a closing line of 46, each with its line ends. A change to a field or file name changes that
// sum. The boundary is spelled out although the data file's path differs from run to run, so it
// must not depend on that path.
const RequestCase request_cases[] = {
    {"post_with_query",
     {"POST /probe.cgi?lang=en", "-d", "user=ann%21&x"},
     {"env REQUEST_METHOD=POST", "env QUERY_STRING=lang=en", "env CONTENT_LENGTH=13",
      "env CONTENT_TYPE=application/x-www-form-urlencoded", "env SCRIPT_NAME=/probe.cgi",
      "!env PATH_INFO=", "stdin user=ann%21&x"}},
    {"data_makes_post", {"/probe.cgi", "-d", "a=1"}, {"env REQUEST_METHOD=POST", "stdin a=1"}},
    {"get_by_default",
     {"/probe.cgi?x=1"},
     {"env REQUEST_METHOD=GET", "env QUERY_STRING=x=1",
      "!env CONTENT_LENGTH=", "!env CONTENT_TYPE=", "stdin "}},
    {"query_string_always_set", {"/probe.cgi"}, {"env QUERY_STRING="}},
    {"fragment_dropped", {"/probe.cgi?x=1#top"}, {"env QUERY_STRING=x=1"}},
    {"no_request", {}, {"env REQUEST_METHOD=GET", "env SCRIPT_NAME=/probe.cgi"}},
    {"server_defaults",
     {},
     {"env GATEWAY_INTERFACE=CGI/1.1", "env SERVER_PROTOCOL=HTTP/1.1", "env SERVER_NAME=localhost",
      "env SERVER_PORT=80", "env REMOTE_ADDR=127.0.0.1", "~env SERVER_SOFTWARE=norvel-run/",
      "!env HTTPS="}},
    {"path_info",
     {"GET /cgi-bin/probe.cgi/a%20b/c?q"},
     {"env SCRIPT_NAME=/cgi-bin/probe.cgi", "env PATH_INFO=/a b/c", "env QUERY_STRING=q"}},
    {"path_naming_another_file",
     {"/hello.cgi/x"},
     {"env SCRIPT_NAME=/hello.cgi/x", "!env PATH_INFO="}},
    {"script_name_option",
     {"/app/run/x", "--script-name", "/app"},
     {"env SCRIPT_NAME=/app", "env PATH_INFO=/run/x"}},
    {"method_option",
     {"/probe.cgi", "-X", "PUT", "-d", "x"},
     {"env REQUEST_METHOD=PUT", "stdin x"}},
    {"method_option_over_request_line",
     {"POST /probe.cgi", "-X", "DELETE"},
     {"env REQUEST_METHOD=DELETE", "!env CONTENT_LENGTH="}},
    {"protocol_word", {"GET /probe.cgi HTTP/1.0"}, {"env SERVER_PROTOCOL=HTTP/1.0"}},
    {"data_joined", {"-d", "a=1", "-d", "b=2"}, {"env CONTENT_LENGTH=7", "stdin a=1&b=2"}},
    {"empty_data", {"-d", ""}, {"env REQUEST_METHOD=POST", "env CONTENT_LENGTH=0", "stdin "}},
    {"data_in_query",
     {"/probe.cgi?a=1", "-G", "-d", "b=2", "-d", "c=3"},
     {"env REQUEST_METHOD=GET", "env QUERY_STRING=a=1&b=2&c=3", "!env CONTENT_LENGTH=", "stdin "}},
    {"data_file_without_line_breaks", {"-d", "@{file}"}, {"env CONTENT_LENGTH=6", "stdin a=1b=2"}},
    {"data_file_binary",
     {"--data-binary", "@{file}"},
     {"env CONTENT_LENGTH=9", "stdin a=1\\r\\nb=2\\n"}},
    {"data_raw_names_no_file", {"--data-raw", "@{file}"}, {"stdin @{file}"}},
    {"data_from_standard_input", {"-d", "@-"}, {"stdin x=1"}, "x=1\n"},
    {"form_fields_as_curl_sends_them",
     {"-F", "t=a \"b\"", "-F", "f=@{file};type=text/x-a;filename=n.txt", "-F", "g=<{file}"},
     {"env REQUEST_METHOD=POST",
      "env CONTENT_TYPE=multipart/form-data; boundary=------------------------ebbbe5503f663ebc",
      "env CONTENT_LENGTH=381",
      "stdin --------------------------ebbbe5503f663ebc\\r\\n"
      "Content-Disposition: form-data; name=\"t\"\\r\\n\\r\\na \"b\"\\r\\n"
      "--------------------------ebbbe5503f663ebc\\r\\n"
      "Content-Disposition: form-data; name=\"f\"; filename=\"n.txt\"\\r\\n"
      "Content-Type: text/x-a\\r\\n\\r\\na=1\\r\\nb=2\\n\\r\\n"
      "--------------------------ebbbe5503f663ebc\\r\\n"
      "Content-Disposition: form-data; name=\"g\"\\r\\n\\r\\na=1\\r\\nb=2\\n\\r\\n"
      "--------------------------ebbbe5503f663ebc--\\r\\n"}},
    {"form_file_type_guessed",
     {"-F", "f=@{file};filename=a\"b.PNG.png"},
     {"~stdin --------------------------f8b6bfdb7410db60\\r\\nContent-Disposition: form-data; "
      "name=\"f\"; filename=\"a%22b.PNG.png\"\\r\\nContent-Type: image/png\\r\\n"}},
    {"content_type_header",
     {"-H", "Content-Type: text/plain; charset=utf-8", "-d", "x"},
     {"env CONTENT_TYPE=text/plain; charset=utf-8", "!env HTTP_CONTENT_TYPE="}},
    {"content_type_removed",
     {"-H", "Content-Type:", "-d", "x"},
     {"!env CONTENT_TYPE=", "env CONTENT_LENGTH=1"}},
    {"content_length_header_as_told",
     {"-d", "abc", "-H", "Content-Length: 10"},
     {"env CONTENT_LENGTH=10", "!env HTTP_CONTENT_LENGTH=", "stdin abc"}},
    {"other_headers",
     {"-H", "Accept: text/html", "-H", "accept: */*", "-H", "X-Forwarded-For:  10.0.0.1 ", "-H",
      "Cookie: a=1", "-H", "Cookie: b=2", "-H", "X-Empty;", "-H", "X-Gone: 1", "-H", "X-Gone:"},
     {"env HTTP_ACCEPT=text/html, */*", "env HTTP_X_FORWARDED_FOR=10.0.0.1",
      "env HTTP_COOKIE=a=1; b=2", "env HTTP_X_EMPTY=", "!env HTTP_X_GONE="}},
    {"cookies_as_curl_sends_them",
     {"-b", "a=1; b=2", "--cookie", "c=3", "-H", "Cookie: d=4"},
     {"env HTTP_COOKIE=a=1; b=2; c=3; d=4"}},
    {"server_options",
     {"--server-name", "example.org", "--server-port", "8080", "--remote-addr", "192.0.2.7"},
     {"env SERVER_NAME=example.org", "env SERVER_PORT=8080", "env REMOTE_ADDR=192.0.2.7"}},
    {"https_url",
     {"https://example.org:8443/probe.cgi?x"},
     {"env SERVER_NAME=example.org", "env SERVER_PORT=8443", "env HTTPS=on", "env QUERY_STRING=x",
      "env SCRIPT_NAME=/probe.cgi"}},
    {"ipv6_url",
     {"http://[::1]:8080/probe.cgi"},
     {"env SERVER_NAME=[::1]", "env SERVER_PORT=8080"}},
    {"http_url_default_port",
     {"http://example.org/probe.cgi"},
     {"env SERVER_NAME=example.org", "env SERVER_PORT=80", "!env HTTPS="}},
    {"env_options",
     {"-e", "DOCUMENT_ROOT=/srv", "-e", "SERVER_PORT=81", "-u", "PATH", "-u", "QUERY_STRING"},
     {"env DOCUMENT_ROOT=/srv", "env SERVER_PORT=81", "!env PATH=", "!env QUERY_STRING="}},
};

// The fixture holds nothing. It ties the parameter type to the suite name that TEST_P and the
// instantiation below both use.
class NorvelRunRequest : public ::testing::TestWithParam<RequestCase> {};

// Each case runs norvel-run once on probe.cgi and compares only the "body" section of the report,
// where the rows written by the probe appear.
TEST_P(NorvelRunRequest, AsDescribed)
{
    const RequestCase &c = GetParam();
    // It is made for each case, needed or not, and lives until the end of the test, after
    // norvel-run has read it.
    TemporaryFile file(data_file);
    // Only the first "{file}" of a string is replaced; 6 is its length. With a file at /tmp/f,
    // "f=@{file};type=text/x-a" becomes "f=@/tmp/f;type=text/x-a".
    auto with_file = [&](std::string text) {
        size_t at = text.find("{file}");
        return at == std::string::npos ? text : text.replace(at, 6, file.path());
    };
    std::vector<std::string> arguments{PROBE_CGI};
    for (const std::string &argument : c.arguments)
        arguments.push_back(with_file(argument));
    std::vector<std::string> expected;
    // Expected rows get the same path, as a case that sends the argument literally must find it in
    // the answer: "stdin @{file}" for --data-raw.
    for (const std::string &row : c.expected)
        expected.push_back(with_file(row));
    Result result = norvel_run(arguments, c.input);
    // This one is an ASSERT, since after a failed run the rows below would only add misleading
    // failures.
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    expect_rows(section(result.out, "body"), expected);
}

// The name of a case becomes part of the test's name, so it must be unique in the table and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Requests, NorvelRunRequest, ::testing::ValuesIn(request_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The result is a set, so the order of the variables does not matter and a name that is given
// twice counts once.
std::set<std::string> variable_names(const std::vector<std::string> &rows)
{
    std::set<std::string> names;
    for (const std::string &row : rows) {
        // The name runs from the fifth character to the first "=". In "env SERVER_PORT=80" the "="
        // is at index 15, so 11 characters are taken. Later "=" signs belong to the value.
        if (row.compare(0, 4, "env ") == 0)
            names.insert(row.substr(4, row.find('=') - 4));
    }
    return names;
}

// What norvel-run's own environment holds stays out of the program's,
// PATH apart, unless it is asked for.
TEST(NorvelRunEnvironment, HoldsTheRequestAndNothingElse)
{
    // These go into the environment of the test itself, which norvel-run inherits. One is an
    // ordinary name, one clashes with a variable of the request, and one looks like a request
    // header.
    setenv("NORVEL_RUN_TEST_MARK", "1", 1);
    setenv("QUERY_STRING", "from-outside", 1);
    setenv("HTTP_X_OUTSIDE", "1", 1);

    Result plain = norvel_run({PROBE_CGI});
    // The whole set is compared, so a variable that is added to or dropped from the default
    // environment fails here until this list is changed too.
    std::set<std::string> expected{"GATEWAY_INTERFACE", "SERVER_SOFTWARE", "SERVER_NAME",
                                   "SERVER_PORT",       "SERVER_PROTOCOL", "REMOTE_ADDR",
                                   "REQUEST_METHOD",    "SCRIPT_NAME",     "QUERY_STRING",
                                   // Which asks the library to say which route was taken.
                                   "NORVEL_RUN_ROUTES"};
    // PATH is passed on only if there is one, so the expectation follows the environment in which
    // the test runs.
    if (getenv("PATH") != nullptr)
        expected.insert("PATH");
    EXPECT_EQ(variable_names(section(plain.out, "body")), expected) << plain.out;

    // Even with --pass-env the request wins: QUERY_STRING must be empty, not "from-outside", and
    // an inherited HTTP_ variable must not pose as a header that was sent.
    Result passed = norvel_run({PROBE_CGI, "--pass-env"});
    expect_rows(section(passed.out, "body"),
                {"env NORVEL_RUN_TEST_MARK=1", "env QUERY_STRING=", "!env HTTP_X_OUTSIDE="});

    // A name without "=" after -e takes its value from norvel-run's environment. If it is not set
    // there, the program must not get it at all, not even empty.
    Result one = norvel_run({PROBE_CGI, "-e", "NORVEL_RUN_TEST_MARK", "-e", "NOT_SET_ANYWHERE"});
    expect_rows(section(one.out, "body"),
                {"env NORVEL_RUN_TEST_MARK=1", "!env NOT_SET_ANYWHERE", "!env HTTP_X_OUTSIDE="});

    // The tests of this program share one process, so the marks are taken out again. The checks
    // above are EXPECTs, which do not return early and skip this.
    unsetenv("NORVEL_RUN_TEST_MARK");
    unsetenv("QUERY_STRING");
    unsetenv("HTTP_X_OUTSIDE");
}

TEST(NorvelRunEnvironment, ProgramRunsInItsOwnDirectoryWithoutArguments)
{
    char directory[PATH_MAX];
    // Symbolic links are resolved because the probe reports getcwd(), which gives the resolved
    // path. Cutting at the last slash leaves the directory: /build/t/probe.cgi becomes /build/t.
    ASSERT_NE(realpath(PROBE_CGI, directory), nullptr);
    *strrchr(directory, '/') = '\0';
    // "argc 1" shows that nothing of the request arrives as an argument, and "argv0 probe.cgi"
    // that the program is named without its directory.
    Result result = norvel_run({PROBE_CGI, "/probe.cgi?no=arguments+here"});
    expect_rows(section(result.out, "body"),
                {"argc 1", "argv0 probe.cgi", std::string("cwd ") + directory});
}

// The mode chooses what misbehave.cgi does and is also the first part of the test's name.
struct ResponseCase {
    const char *mode; // misbehave.cgi's query string
    std::vector<std::string> options;
    int status;                        // norvel-run's
    std::vector<std::string> expected; // lines of its output, or parts of them after "~"
};

void PrintTo(const ResponseCase &c, std::ostream *out)
{
    *out << c.mode;
}

// As a whole line this matches only when no counts follow, so it also says that there were no
// errors or warnings; compare "(0 errors, 1 warning)" in the bare-lf case. Both strings must stay
// above the table, which copies them during static initialization, in the order of definition.
const std::string sent = "== result: a server would send this response";
const std::string rejected = "~== result: a server would reject this response";

// The statuses follow one scheme: 0 when the response would be sent, even with warnings; 1 when it
// would be rejected, or has warnings under --strict; 2 when the program exits with a failure; 3
// when it is killed by a signal or runs out of time. Sizes include the line end, so "went wrong"
// and its LF make 11 bytes.
const ResponseCase response_cases[] = {
    {"crlf",
     {},
     0,
     {"Content-Type: text/plain\\r\\n", "\\r\\n", "== body (6 bytes)", "hello", "no problems found",
      sent}},
    {"crlf",
     {"-v"},
     0,
     {"== request", "GET /misbehave.cgi?crlf HTTP/1.1", "== environment", "REQUEST_METHOD=GET",
      "QUERY_STRING=crlf", sent}},
    {"bare-lf",
     {},
     0,
     {"Content-Type: text/plain\\n", "~warning: the header lines end with a bare LF",
      "~== result: a server would send this response (0 errors, 1 warning)"}},
    {"bare-lf",
     {"--strict"},
     1,
     {"~== result: the response has warnings, which --strict makes errors"}},
    {"mixed-line-ends",
     {},
     0,
     {"X-Note: 1\\n", "~warning: the header block mixes line ends: line 2 end"}},
    {"no-blank-line",
     {},
     1,
     {"== headers (not ended by a blank line)", "~error: line 2 is not a header line", rejected}},
    {"ends-in-header", {}, 1, {"~error: the output ends inside the header block", rejected}},
    {"no-header",
     {},
     1,
     {"== headers: none", "== rest of the output, not a response body (32 bytes)",
      "~error: the output does not begin with a header block", rejected}},
    {"wrong-length",
     {},
     1,
     {"Content-Length: 10\\r\\n", "~error: Content-length says 10 bytes, but the body has 6",
      rejected}},
    {"no-cgi-field",
     {},
     1,
     {"~error: the header block has no Content-Type, Location or Status line"}},
    {"bad-status", {}, 1, {"~error: the Status line 'OK'"}},
    {"status-line", {}, 1, {"~error: the output begins with an HTTP status line"}},
    {"silent", {}, 1, {"== headers: none", "~error: the program wrote nothing", rejected}},
    {"exit-3",
     {},
     2,
     {"== stderr (11 bytes)", "went wrong", "~== exit status 3",
      "error: the program exited with status 3", "~== result: the program failed"}},
    {"exit-14",
     {},
     2,
     {"~error: the program exited with status 14 (the library's CGI_ERR_MISSING"}},
    {"exit-16", {}, 2, {"~error: the program exited with status 16 (the library's CGI_ERR_RANGE"}},
    {"405-without-allow",
     {},
     0,
     {"~warning: the Status '405 Method Not Allowed' refuses the method, but there is no Allow"}},
    {"405-with-allow", {}, 0, {"no problems found", sent}},
    {"crash",
     {},
     3,
     {"~== killed by signal 6", "~error: the program was killed by signal 6",
      "~== result: the program failed"}},
    {"slow",
     {"-m", "0.5"},
     3,
     // The time taken is measured, and a loaded machine may take longer
     // than the limit to end the program: only the limit is exact.
     {"~== out of time after ",
      "error: the program was still running after 0.5 s; its process group was killed"}},
    {"output-held-open",
     {"-m", "2"},
     3,
     {"~error: the program exited, but its output was still open after 2 s"}},
    {"closes-output", {}, 0, {"== stderr (11 bytes)", "still here", sent}},
};

// The options are part of the name because a mode may appear twice: "bare-lf" alone gives bare_lf,
// and with --strict it gives bare_lf__strict. GoogleTest refuses duplicate names, so two cases
// must still differ after the replacement below.
std::string case_name(const ::testing::TestParamInfo<ResponseCase> &info)
{
    std::string name = info.param.mode;
    for (const std::string &option : info.param.options)
        name += option;
    for (char &c : name) {
        // The cast matters where char is signed: isalnum() is undefined for negative values other
        // than EOF.
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

// Unlike expect_rows(), this searches the whole report, whatever the section, and "~" accepts the
// text anywhere in a line, not only at its beginning.
void expect_lines(const std::string &out, const std::vector<std::string> &expected)
{
    std::vector<std::string> lines = lines_of(out);
    for (const std::string &want : expected) {
        bool part = want[0] == '~';
        std::string text = part ? want.substr(1) : want;
        bool found = false;
        for (const std::string &line : lines)
            found |= part ? line.find(text) != std::string::npos : line == text;
        // The output is cut to 4000 characters, so that a failure on a very large response stays
        // readable.
        EXPECT_TRUE(found) << "no line " << want << " in:\n" << out.substr(0, 4000);
    }
}

class NorvelRunResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(NorvelRunResponse, AsAServerWould)
{
    const ResponseCase &c = GetParam();
    // The options go after the request target, as a user would type them.
    std::vector<std::string> arguments{MISBEHAVE_CGI, std::string("/misbehave.cgi?") + c.mode};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    Result result = norvel_run(arguments);
    // An EXPECT is enough here: with a wrong status, the lines that are missing help to explain
    // it.
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    expect_lines(result.out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Responses, NorvelRunResponse, ::testing::ValuesIn(response_cases),
                         case_name);

// Whether process PID is gone: absent, or a zombie that nobody has reaped.
bool process_gone(long pid)
{
    // Linux has a stat file in /proc for each process. When the process is gone the file cannot be
    // opened, the text stays empty, and that counts as gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself contain spaces or a ")", so the last
    // ")" is the one that ends it. The state letter is two places further on: in "42 (a b) Z 1"
    // the ")" is at index 7 and the Z at 9.
    size_t paren = text.rfind(')');
    return text.empty() || (paren != std::string::npos && paren + 2 < text.size() &&
                            (text[paren + 2] == 'Z' || text[paren + 2] == 'X'));
}

// It asks about 100 times a second and returns as soon as the process is gone, so a long limit
// costs time only when the test is about to fail.
bool gone_within_seconds(long pid, int seconds)
{
    for (int i = 0; i < seconds * 100; i++) {
        if (process_gone(pid))
            return true;
        // The fields are seconds and nanoseconds, so this is 10 ms.
        timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

// At the time limit the program and what it started are killed, and
// norvel-run does not wait for the minute they would sleep.
TEST(NorvelRunTimeLimit, KillsTheProgramsProcessGroup)
{
    // time() counts whole seconds, which is enough: the bound of 30 lies far from both the 2 s
    // limit and the minute of sleep.
    time_t start = time(nullptr);
    // Long enough for both processes to start even on a loaded machine.
    Result result = norvel_run({MISBEHAVE_CGI, "/misbehave.cgi?slow", "-m", "2"});
    EXPECT_LT(time(nullptr) - start, 30);
    std::vector<long> pids;
    for (const std::string &line : section(result.out, "stderr")) {
        // Both processes report themselves on standard error, in lines such as "pid 4321". The
        // number starts after the four characters compared here.
        if (line.compare(0, 4, "pid ") == 0)
            pids.push_back(atol(line.c_str() + 4));
    }
    // Without this check, a report with no pids would let the loop below pass without testing
    // anything.
    ASSERT_EQ(pids.size(), 2u) << result.out;
    // A killed process does not vanish at once, so each is given time to go instead of being
    // looked at just once.
    for (long pid : pids)
        EXPECT_TRUE(gone_within_seconds(pid, 30)) << "process " << pid << " still runs";
}

// A program that writes 8 MiB without reading a 1 MiB body: neither side
// waits for the other.
TEST(NorvelRunStreams, NoDeadlock)
{
    // 1 << 20 is 1048576 bytes, far more than a pipe usually holds, so a writer that waited for
    // the program to read all of it would be stuck.
    TemporaryFile body(std::string(1 << 20, 'b'));
    // The 60 s limit turns a deadlock into a failed status check, so the test cannot hang.
    Result result = norvel_run(
        {MISBEHAVE_CGI, "/misbehave.cgi?a-lot", "--data-binary", "@" + body.path(), "-m", "60"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The unread body earns only a note. The result line must still be the one without warnings.
    expect_lines(result.out, {"~== body (8388608 bytes", sent,
                              "~note: the program closed its standard input when "});
}

// Unlike in RequestCase, the arguments are complete, program included, as some cases are about
// leaving it out or naming a bad one.
struct UsageCase {
    const char *name;
    std::vector<std::string> arguments;
    int status;
    std::string message; // a part of standard error
};

void PrintTo(const UsageCase &c, std::ostream *out)
{
    *out << c.name;
}

// Status 4 means that the command line was refused. 127 and 126 follow the shell's convention for
// a program that is not found and one that cannot be executed; the manual page serves as a file
// that exists but has no execute permission. In script_name_elsewhere, "/pro" does begin
// "/probe.cgi" but ends inside a path segment, so it is refused, while "/app" of "/app/run/x" is
// accepted above.
const UsageCase usage_cases[] = {
    {"no_program", {}, 4, "which program should run?"},
    {"header_without_colon", {PROBE_CGI, "-H", "NoColon"}, 4, "is not 'Name: value'"},
    {"cookie_file", {PROBE_CGI, "-b", "cookies.txt"}, 4, "cookie files are not read"},
    {"env_given_a_referer", {PROBE_CGI, "-e", "http://x/"}, 4, "-e wants NAME=VALUE"},
    {"unset_bad_name", {PROBE_CGI, "-u", "A=B"}, 4, "-u wants a variable's name"},
    {"data_file_missing",
     {PROBE_CGI, "-d", "@/nonexistent/data"},
     4,
     "cannot read '/nonexistent/data'"},
    {"form_with_data", {PROBE_CGI, "-F", "a=1", "-d", "x"}, 4, "goes with neither -d nor -G"},
    {"form_without_name", {PROBE_CGI, "-F", "=1"}, 4, "-F wants NAME=VALUE"},
    {"form_file_missing", {PROBE_CGI, "-F", "f=@/nonexistent/f"}, 4, "cannot read"},
    {"target_without_slash", {PROBE_CGI, "probe.cgi?x=1"}, 4, "is neither /PATH[?QUERY]"},
    {"request_too_long",
     {PROBE_CGI, "GET /x HTTP/1.1 more"},
     4,
     "more than METHOD TARGET PROTOCOL"},
    {"bad_escape_in_path", {PROBE_CGI, "/a%zz"}, 4, "hexadecimal"},
    {"nul_in_path", {PROBE_CGI, "/a%00"}, 4, "%00"},
    {"bad_method", {PROBE_CGI, "-X", "GET /x"}, 4, "is not a method"},
    {"bad_time_limit", {PROBE_CGI, "-m", "soon"}, 4, "--max-time wants a number of seconds"},
    {"bad_port", {PROBE_CGI, "--server-port", "99999"}, 4, "--server-port wants"},
    {"bad_url_host", {PROBE_CGI, "http://user@host/x"}, 4, "is not HOST or HOST:PORT"},
    {"unclosed_ipv6_host", {PROBE_CGI, "http://[::1/x"}, 4, "is not HOST or HOST:PORT"},
    {"extra_argument", {PROBE_CGI, "GET", "/probe.cgi"}, 4, "unexpected argument '/probe.cgi'"},
    {"script_name_elsewhere",
     {PROBE_CGI, "/probe.cgi", "--script-name", "/pro"},
     4,
     "is not a leading part"},
    {"unknown_option", {PROBE_CGI, "--no-such-option"}, 4, "Try 'norvel-run --help'"},
    {"program_missing", {"/nonexistent/program.cgi"}, 127, "cannot run /nonexistent/program.cgi"},
    {"program_not_executable", {MANUAL_PAGE}, 126, "Permission denied"},
};

class NorvelRunCommandLine : public ::testing::TestWithParam<UsageCase> {};

// Standard output must stay empty, so that a refusal cannot be taken for a report on a response.
TEST_P(NorvelRunCommandLine, RefusedPlainly)
{
    const UsageCase &c = GetParam();
    Result result = norvel_run(c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Usage, NorvelRunCommandLine, ::testing::ValuesIn(usage_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The long options ("--name") that TEXT mentions; in a manual page a "-"
// is written "\\-".
std::set<std::string> long_options_in(std::string text)
{
    // Each pass removes one backslash, so "\\-\\-help" becomes "--help" and the loop ends when
    // none is left before a "-". TEXT is a copy, so the caller's string is not changed.
    for (size_t at; (at = text.find("\\-")) != std::string::npos;)
        text.erase(at, 1);
    std::set<std::string> options;
    for (size_t at = 0; (at = text.find("--", at)) != std::string::npos;) {
        size_t end = at + 2;
        // A hyphen belongs to a name only after at least one letter. "--data-raw" is taken whole,
        // and a ruler such as "-----" gives no option. Digits, capitals and "=" end the name.
        while (end < text.size() && (islower(static_cast<unsigned char>(text[end])) ||
                                     (text[end] == '-' && end > at + 2)))
            end++;
        if (end > at + 2)
            options.insert(text.substr(at, end - at));
        // END is at least two past AT, so the search moves on even when no name was found.
        at = end;
    }
    return options;
}

// Every option that --help names is in the manual page too, and the
// reverse, so that neither falls behind the other.
TEST(NorvelRunDocumentation, HelpAndManualPageNameTheSameOptions)
{
    Result help = norvel_run({"--help"});
    ASSERT_EQ(help.status, 0);
    std::set<std::string> in_help = long_options_in(help.out);
    // Two empty sets would be equal, so this makes sure that the scan found options at all.
    EXPECT_GE(in_help.size(), 15u);
    EXPECT_EQ(in_help, long_options_in(file_contents(MANUAL_PAGE)));
    // The limit is 79 bytes a line, which fits a terminal of 80 columns.
    for (const std::string &line : lines_of(help.out))
        EXPECT_LT(line.size(), 80u) << line;
}

} // namespace
