// SPDX-License-Identifier: MIT
// CGI_serve_file: the request's Range, If-Range, If-Match,
// If-Unmodified-Since, If-None-Match and If-Modified-Since against the
// status, Content-Range and bytes of the answer; the header blocks byte
// for byte; the calls refused before anything is written; a range across
// 4 GiB.  CGI_print_file_range under each way the bytes can go.
// multipart/byteranges is parsed back by Python in files/byteranges_oracle.py.
#include "support/cgi_fixture.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace norvel_test {
namespace {

// The file's time: Sun, 06 Nov 1994 08:49:37 GMT.
constexpr time_t file_time = 784111777;
// HTTP dates carry whole seconds, so these neighbours are the nearest times a header can name on
// either side of the file's. They show which way each comparison goes and whether equality counts.
const char *const at_file_time = "Sun, 06 Nov 1994 08:49:37 GMT";
const char *const second_before = "Sun, 06 Nov 1994 08:49:36 GMT";
const char *const second_after = "Sun, 06 Nov 1994 08:49:38 GMT";

// The order is the one of the fields in Headers and of the values array in
// ConditionsAndRangesDecideTheAnswer, which pairs names and values by index. A variable added or
// moved here must be added or moved there too.
const char *const condition_variables[] = {"HTTP_RANGE",         "HTTP_IF_RANGE",
                                           "HTTP_IF_MATCH",      "HTTP_IF_UNMODIFIED_SINCE",
                                           "HTTP_IF_NONE_MATCH", "HTTP_IF_MODIFIED_SINCE"};

// 1000 bytes, no two neighbours alike, so that a range off by one shows.
std::string file_bytes()
{
    // 7 and 89 have no common factor, so the pattern repeats only after 89 bytes, and a slice
    // shifted by less than that differs from the right one. The values run from '!' to 'y' (33 to
    // 33 + 88 = 121), so the content holds no blank or line break that could be taken for part of
    // a header block.
    std::string bytes;
    for (int i = 0; i < 1000; i++)
        bytes += static_cast<char>('!' + i * 7 % 89);
    return bytes;
}

// An unlinked file holding BYTES, modified at SECONDS and NANOSECONDS.
int file_holding(const std::string &bytes, time_t seconds = file_time, long nanoseconds = 0)
{
    // tmpfile() has no name to clean up: the file goes away when its last descriptor is closed.
    // The caller owns the descriptor returned and must close it.
    FILE *file = tmpfile();
    if (file == nullptr)
        abort();
    // fclose() closes the stream's own descriptor, so the duplicate is what keeps the file alive
    // after it.
    int fd = dup(fileno(file));
    fclose(file);
    // The write leaves the descriptor's offset at the end of the bytes. A function under test that
    // read from the current offset would therefore find nothing.
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        abort();
    // The times are set after the write, because writing would move the modification time to now.
    // The first entry is the access time, the second the modification time.
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    if (futimens(fd, times) != 0)
        abort();
    return fd;
}

// An answer taken apart: its status (200 without a Status line), its
// header lines by name, and its body.
struct Answer {
    // Stays 0 when parse_answer() finds no header block, which matches no status a test expects.
    int status = 0;
    std::map<std::string, std::string> lines;
    std::string body;
    bool has(const std::string &name) const { return lines.count(name) != 0; }
};

// Splits the answer at its first blank line, then walks the header lines. It returns a value, so
// it reports trouble with ADD_FAILURE and EXPECT_EQ; the ASSERT macros return without a value and
// would not compile here.
Answer parse_answer(const std::string &written)
{
    Answer answer;
    // The first blank line ends the header block. Later ones belong to the body, as in a multipart
    // answer, where every part has a blank line of its own.
    size_t end = written.find("\r\n\r\n");
    if (end == std::string::npos) {
        ADD_FAILURE() << "no header block in: " << written;
        return answer;
    }
    answer.status = 200;
    answer.body = written.substr(end + 4);
    // The bound is end + 2 because the last header line's own line break is the first half of the
    // blank line. For "A: 1\r\n\r\n", end is 4: the line at 0 is read, at becomes 6, and the loop
    // stops there.
    for (size_t at = 0; at < end + 2;) {
        size_t line_end = written.find("\r\n", at);
        std::string line = written.substr(at, line_end - at);
        size_t colon = line.find(": ");
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 2);
        // The map holds one value for a name, so a header sent twice would otherwise be hidden by
        // the assignment below.
        EXPECT_EQ(answer.lines.count(name), 0u) << name << " twice";
        answer.lines[name] = value;
        // CGI gives the status as a header line such as "206 Partial Content"; atoi() stops at the
        // blank and yields 206.
        if (name == "Status")
            answer.status = atoi(value.c_str());
        at = line_end + 2;
    }
    return answer;
}

// Gives every test an environment without conditional headers. Tests set only the variables they
// need, and set REQUEST_METHOD themselves, since it is not among those cleared here.
class ServeFileTest : public CgiTest {
protected:
    void SetUp() override
    {
        // The base class is set up first and torn down last, so the clearing in both methods runs
        // while its fixture is in place.
        CgiTest::SetUp();
        for (const char *name : condition_variables)
            unsetenv(name);
    }
    void TearDown() override
    {
        // The environment belongs to the process and outlives the test, so a Range left behind
        // could change the answers in a later one.
        for (const char *name : condition_variables)
            unsetenv(name);
        CgiTest::TearDown();
    }

    // What CGI_serve_file() writes for FD; its result in *RESULT.
    static std::string served(int fd, int *result, const char *etag = "\"v1\"",
                              const char *filename = nullptr, int as_attachment = 1)
    {
        // The lambda writes through the caller's pointer while standard output is captured, so one
        // call yields both the text and the result. With the default null filename no
        // Content-Disposition line is expected, whatever as_attachment says.
        return captured_stdout(
            [&] { *result = CGI_serve_file(fd, "text/plain", etag, filename, as_attachment); });
    }
};

// The cases fill this by position, so the order of the fields is part of every table below:
// {nullptr, nullptr, "\"v2\""} sets If-Match alone. Null stands for a header the request does not
// carry.
struct Headers {
    const char *range = nullptr;
    const char *if_range = nullptr;
    const char *if_match = nullptr;
    const char *if_unmodified_since = nullptr;
    const char *if_none_match = nullptr;
    const char *if_modified_since = nullptr;
};

// One request and the answer it must get. The tag is not part of the case, since served() uses
// "v1" for all of them.
struct ConditionCase {
    std::string what;
    const char *method;
    Headers headers;
    int status;
    const char *content_range; // null: no such line
    // Both ends are inclusive, as in a Range header: 0 and 499 mean 500 bytes. The cases without a
    // body use 0 and -1.
    long long first;           // the body's bytes of the file, first to
    long long last;            // last; last < first for no body
};

// The index of the last byte of the 1000, not their number.
constexpr long long whole = 999;

// The cases follow HTTP's order of precedence: If-Match, or If-Unmodified-Since in its absence,
// may give 412; then If-None-Match, or If-Modified-Since in its absence, may give 304; only then
// do Range and If-Range choose between 200, 206 and 416. Cases that set two headers pin that
// order.
TEST_F(ServeFileTest, ConditionsAndRangesDecideTheAnswer)
{
    // HTTP recipients must also accept these two older date forms. The first has a two-digit year,
    // so 94 has to be read as 1994; the second pads the day with a blank instead of a zero, which
    // makes two blanks after the month.
    const char *rfc850_at = "Sunday, 06-Nov-94 08:49:37 GMT";
    const char *asctime_at = "Sun Nov  6 08:49:37 1994";
    const char *asctime_before = "Sun Nov  6 08:49:36 1994";
    // Some limits sit between two cases. 18446744073709551615 is 2^64 - 1 and still a number, so
    // it is clipped or answered by 416; one more is no valid range and the header is ignored.
    // "0-999,0-0" asks for 1001 bytes of 1000 and gets the whole file, although merged it would be
    // one valid range, so the sum counts before merging. 500-600 and 601-999 share no byte but
    // leave no gap, so they become one.
    const std::vector<ConditionCase> cases = {
        {"no conditions: the whole file", "GET", {}, 200, nullptr, 0, whole},
        {"the first 500 bytes", "GET", {"bytes=0-499"}, 206, "bytes 0-499/1000", 0, 499},
        {"the second 500 bytes", "GET", {"bytes=500-999"}, 206, "bytes 500-999/1000", 500, 999},
        {"the last 500 bytes", "GET", {"bytes=-500"}, 206, "bytes 500-999/1000", 500, 999},
        {"from 900 to the end", "GET", {"bytes=900-"}, 206, "bytes 900-999/1000", 900, 999},
        {"one byte", "GET", {"bytes=0-0"}, 206, "bytes 0-0/1000", 0, 0},
        {"the last byte", "GET", {"bytes=-1"}, 206, "bytes 999-999/1000", 999, 999},
        {"a suffix longer than the file is the file",
         "GET",
         {"bytes=-5000"},
         206,
         "bytes 0-999/1000",
         0,
         999},
        {"an end beyond the file is clipped",
         "GET",
         {"bytes=990-1999"},
         206,
         "bytes 990-999/1000",
         990,
         999},
        {"ranges that touch are one",
         "GET",
         {"bytes=500-600,601-999"},
         206,
         "bytes 500-999/1000",
         500,
         999},
        {"ranges that overlap are one",
         "GET",
         {"bytes=500-700,601-999"},
         206,
         "bytes 500-999/1000",
         500,
         999},
        {"the unit in capitals, blanks after = and around commas",
         "GET",
         {"BYTES= 10-19 ,  15-29\t"},
         206,
         "bytes 10-29/1000",
         10,
         29},
        {"empty list elements are skipped",
         "GET",
         {"bytes=,10-19,"},
         206,
         "bytes 10-19/1000",
         10,
         19},
        {"an unsatisfiable range beside a satisfiable one",
         "GET",
         {"bytes=5000-,1-2"},
         206,
         "bytes 1-2/1000",
         1,
         2},
        {"the largest 64-bit end is clipped",
         "GET",
         {"bytes=0-18446744073709551615"},
         206,
         "bytes 0-999/1000",
         0,
         999},
        {"-0 holds no byte", "GET", {"bytes=-0"}, 416, "bytes */1000", 0, -1},
        {"a start at the end", "GET", {"bytes=1000-"}, 416, "bytes */1000", 0, -1},
        {"a start beyond the end", "GET", {"bytes=9500-9999"}, 416, "bytes */1000", 0, -1},
        {"a 64-bit start beyond the end",
         "GET",
         {"bytes=18446744073709551615-"},
         416,
         "bytes */1000",
         0,
         -1},
        {"a number beyond 64 bits is no range",
         "GET",
         {"bytes=18446744073709551616-"},
         200,
         nullptr,
         0,
         whole},
        {"an end before the start is no range", "GET", {"bytes=5-1"}, 200, nullptr, 0, whole},
        {"another unit", "GET", {"items=0-1"}, 200, nullptr, 0, whole},
        {"a blank before =", "GET", {"bytes =0-1"}, 200, nullptr, 0, whole},
        {"no ranges", "GET", {"bytes="}, 200, nullptr, 0, whole},
        {"a range that does not parse spoils the list",
         "GET",
         {"bytes=0-1,x"},
         200,
         nullptr,
         0,
         whole},
        {"a sign is no digit", "GET", {"bytes=+1-2"}, 200, nullptr, 0, whole},
        {"17 ranges are a flood",
         "GET",
         {"bytes=0-0,2-2,4-4,6-6,8-8,10-10,12-12,14-14,16-16,18-18,20-20,22-22,24-24,26-26,"
          "28-28,30-30,32-32"},
         200,
         nullptr,
         0,
         whole},
        {"ranges holding more than the file", "GET", {"bytes=0-999,0-0"}, 200, nullptr, 0, whole},
        {"HEAD ignores Range", "HEAD", {"bytes=0-1"}, 200, nullptr, 0, -1},
        {"If-Range with the tag", "GET", {"bytes=0-1", "\"v1\""}, 206, "bytes 0-1/1000", 0, 1},
        {"If-Range with a weak tag never matches",
         "GET",
         {"bytes=0-1", "W/\"v1\""},
         200,
         nullptr,
         0,
         whole},
        {"If-Range with another tag", "GET", {"bytes=0-1", "\"v2\""}, 200, nullptr, 0, whole},
        {"If-Range with the file's date",
         "GET",
         {"bytes=0-1", at_file_time},
         206,
         "bytes 0-1/1000",
         0,
         1},
        {"If-Range a second before", "GET", {"bytes=0-1", second_before}, 200, nullptr, 0, whole},
        {"If-Range a second after", "GET", {"bytes=0-1", second_after}, 200, nullptr, 0, whole},
        {"If-Range that does not parse", "GET", {"bytes=0-1", "yesterday"}, 200, nullptr, 0, whole},
        {"If-Match with the tag",
         "GET",
         {nullptr, nullptr, "\"x\", \"v1\""},
         200,
         nullptr,
         0,
         whole},
        {"If-Match with another tag", "GET", {nullptr, nullptr, "\"v2\""}, 412, nullptr, 0, -1},
        {"If-Match compares strongly", "GET", {nullptr, nullptr, "W/\"v1\""}, 412, nullptr, 0, -1},
        {"If-Match * and a file", "GET", {nullptr, nullptr, "*"}, 200, nullptr, 0, whole},
        {"If-Match that does not parse is absent",
         "GET",
         {nullptr, nullptr, "v2"},
         200,
         nullptr,
         0,
         whole},
        {"If-Match holds: If-Unmodified-Since is not read",
         "GET",
         {nullptr, nullptr, "\"v1\"", second_before},
         200,
         nullptr,
         0,
         whole},
        {"If-Unmodified-Since at the file's time",
         "GET",
         {nullptr, nullptr, nullptr, at_file_time},
         200,
         nullptr,
         0,
         whole},
        {"If-Unmodified-Since a second before",
         "GET",
         {nullptr, nullptr, nullptr, second_before},
         412,
         nullptr,
         0,
         -1},
        {"If-Unmodified-Since in asctime's form, a second before",
         "GET",
         {nullptr, nullptr, nullptr, asctime_before},
         412,
         nullptr,
         0,
         -1},
        {"If-Unmodified-Since that does not parse",
         "GET",
         {nullptr, nullptr, nullptr, "soon"},
         200,
         nullptr,
         0,
         whole},
        {"If-None-Match with the tag",
         "GET",
         {nullptr, nullptr, nullptr, nullptr, "\"v1\""},
         304,
         nullptr,
         0,
         -1},
        {"If-None-Match compares weakly",
         "GET",
         {nullptr, nullptr, nullptr, nullptr, "W/\"v1\""},
         304,
         nullptr,
         0,
         -1},
        {"If-None-Match *", "GET", {nullptr, nullptr, nullptr, nullptr, "*"}, 304, nullptr, 0, -1},
        {"If-None-Match with another tag: If-Modified-Since is not read",
         "GET",
         {nullptr, nullptr, nullptr, nullptr, "\"v2\"", at_file_time},
         200,
         nullptr,
         0,
         whole},
        {"If-None-Match on HEAD",
         "HEAD",
         {nullptr, nullptr, nullptr, nullptr, "\"v1\""},
         304,
         nullptr,
         0,
         -1},
        {"If-Modified-Since at the file's time",
         "GET",
         {nullptr, nullptr, nullptr, nullptr, nullptr, at_file_time},
         304,
         nullptr,
         0,
         -1},
        {"If-Modified-Since in RFC 850's form",
         "GET",
         {nullptr, nullptr, nullptr, nullptr, nullptr, rfc850_at},
         304,
         nullptr,
         0,
         -1},
        {"If-Modified-Since in asctime's form",
         "GET",
         {nullptr, nullptr, nullptr, nullptr, nullptr, asctime_at},
         304,
         nullptr,
         0,
         -1},
        {"If-Modified-Since a second after",
         "GET",
         {nullptr, nullptr, nullptr, nullptr, nullptr, second_after},
         304,
         nullptr,
         0,
         -1},
        {"If-Modified-Since a second before",
         "GET",
         {nullptr, nullptr, nullptr, nullptr, nullptr, second_before},
         200,
         nullptr,
         0,
         whole},
        {"If-Modified-Since that does not parse",
         "GET",
         {nullptr, nullptr, nullptr, nullptr, nullptr, "Sun, 06 Nov 1994 08:49:37 UTC"},
         200,
         nullptr,
         0,
         whole},
        {"304 comes before Range",
         "GET",
         {"bytes=0-1", nullptr, nullptr, nullptr, nullptr, at_file_time},
         304,
         nullptr,
         0,
         -1},
        {"412 comes before 304",
         "GET",
         {nullptr, nullptr, "\"v2\"", nullptr, "\"v1\""},
         412,
         nullptr,
         0,
         -1},
    };
    const std::string bytes = file_bytes();
    // One descriptor serves all the cases, so an answer that consumed it or moved its offset would
    // spoil the ones after it.
    int fd = file_holding(bytes);
    for (const ConditionCase &c : cases) {
        SCOPED_TRACE(c.what);
        set_env("REQUEST_METHOD", c.method);
        // Same order as condition_variables, which the loop below indexes in step.
        const char *values[] = {c.headers.range,         c.headers.if_range,
                                c.headers.if_match,      c.headers.if_unmodified_since,
                                c.headers.if_none_match, c.headers.if_modified_since};
        // All six are passed on for every case, the null ones included, so that no header of the
        // case before stays in force.
        for (size_t i = 0; i < 6; i++)
            set_env(condition_variables[i], values[i]);
        // Starts at a value other than the expected 0. That 0 is expected for 304, 412 and 416
        // too: the result tells that an answer was written, not that the file was sent.
        int result = -1;
        Answer answer = parse_answer(served(fd, &result));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(answer.status, c.status);
        // Checks absence as well as presence: a 200 that carried a Content-Range would fail here.
        EXPECT_EQ(answer.has("Content-Range"), c.content_range != nullptr);
        if (c.content_range != nullptr) {
            EXPECT_EQ(answer.lines["Content-Range"], c.content_range);
        }
        // The ends are inclusive, hence the + 1: 990 to 999 gives substr(990, 10). For 0 and -1
        // nothing is expected.
        std::string expected = c.last >= c.first ? bytes.substr(c.first, c.last - c.first + 1) : "";
        EXPECT_EQ(answer.body, expected);
        // A 200 must state 1000 even when the body is empty, as for HEAD, so the length comes from
        // the status there and not from the expected body. HeaderBlocksAreExact covers the lengths
        // of 304, 412 and 416.
        if (c.status == 200 || c.status == 206) {
            EXPECT_EQ(answer.lines["Content-Length"],
                      std::to_string(c.status == 200 ? 1000 : expected.size()));
        }
    }
    close(fd);
}

// Compares whole header blocks as text, so the order of the lines, their spelling and the absence
// of any other line are all fixed. A line added to the answer has to be added to the expected
// blocks here.
TEST_F(ServeFileTest, HeaderBlocksAreExact)
{
    // Only the date is shared; the ETag line differs from case to case and is appended there. The
    // hour must stay 08 although TZ is set below: New York's local time for that moment is
    // 03:49:37.
    const std::string validators = "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
    struct BlockCase {
        std::string what;
        Headers headers;
        const char *etag;
        const char *filename;
        int as_attachment;
        std::string expected;
    };
    // In the attachment case é is the two bytes C3 A9. The plain filename replaces each byte by an
    // underscore, hence r__sum__.txt, while filename* keeps them as %C3%A9. The 304 keeps the
    // validators but drops type, length and disposition; 412 and 416 drop the validators too and
    // state a length of 0.
    const std::vector<BlockCase> cases = {
        {"the whole file, no tag, no name",
         {},
         nullptr,
         nullptr,
         1,
         "Content-type: text/plain\r\nContent-Length: 1000\r\n" + validators +
             "Accept-Ranges: bytes\r\n\r\n"},
        {"as an attachment",
         {},
         "\"v1\"",
         "r\xc3\xa9sum\xc3\xa9.txt",
         1,
         "Content-type: text/plain\r\nContent-Disposition: attachment; filename=\"r__sum__.txt\"; "
         "filename*=UTF-8''r%C3%A9sum%C3%A9.txt\r\nContent-Length: 1000\r\n" +
             validators + "ETag: \"v1\"\r\nAccept-Ranges: bytes\r\n\r\n"},
        {"inline",
         {},
         "W/\"v1\"",
         "a.txt",
         0,
         "Content-type: text/plain\r\nContent-Disposition: inline; filename=\"a.txt\"; "
         "filename*=UTF-8''a.txt\r\nContent-Length: 1000\r\n" +
             validators + "ETag: W/\"v1\"\r\nAccept-Ranges: bytes\r\n\r\n"},
        {"one range",
         {"bytes=-3"},
         "\"v1\"",
         nullptr,
         1,
         "Status: 206 Partial Content\r\nContent-type: text/plain\r\n"
         "Content-Range: bytes 997-999/1000\r\nContent-Length: 3\r\n" +
             validators + "ETag: \"v1\"\r\nAccept-Ranges: bytes\r\n\r\n"},
        {"not modified: no type, no length",
         {nullptr, nullptr, nullptr, nullptr, "*"},
         "\"v1\"",
         "a.txt",
         1,
         "Status: 304 Not Modified\r\n" + validators + "ETag: \"v1\"\r\n\r\n"},
        {"precondition failed",
         {nullptr, nullptr, "\"v2\""},
         "\"v1\"",
         "a.txt",
         1,
         "Status: 412 Precondition Failed\r\nContent-Length: 0\r\n\r\n"},
        {"not satisfiable",
         {"bytes=1000-"},
         "\"v1\"",
         "a.txt",
         1,
         "Status: 416 Range Not Satisfiable\r\nContent-Range: bytes */1000\r\n"
         "Content-Length: 0\r\n\r\n"},
    };
    // Neither the time zone nor the locale's names reach the dates.
    set_env("TZ", "America/New_York");
    // With German names in a date, the day would no longer read Sun and the comparison would fail.
    set_env("LC_ALL", "de_DE.UTF-8");
    set_env("REQUEST_METHOD", "HEAD");
    int fd = file_holding(file_bytes());
    for (const BlockCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The table uses these three headers only; the other three stay unset from SetUp().
        set_env("HTTP_RANGE", c.headers.range);
        set_env("HTTP_IF_MATCH", c.headers.if_match);
        set_env("HTTP_IF_NONE_MATCH", c.headers.if_none_match);
        // HEAD ignores Range, so the cases with a range need GET to reach 206 and 416. The others
        // do with HEAD, which gives the same header block without the body.
        set_env("REQUEST_METHOD", c.headers.range != nullptr ? "GET" : "HEAD");
        int result = -1;
        std::string written = served(fd, &result, c.etag, c.filename, c.as_attachment);
        EXPECT_EQ(result, 0);
        // The + 4 keeps the blank line in the comparison, so a block that ends wrongly is noticed,
        // and leaves any body out.
        EXPECT_EQ(written.substr(0, written.find("\r\n\r\n") + 4), c.expected);
    }
    // TearDown() clears only the names in condition_variables, and these two are not among them.
    unsetenv("TZ");
    unsetenv("LC_ALL");
    close(fd);
}

// Lines given to CGI_header() and CGI_status() are held until an answer is written. The three
// parts show them joined to a full answer, to a partial one, and left untouched by a refused call.
TEST_F(ServeFileTest, HeldLinesComeAfterTheStatusAndBeforeTheFilesLines)
{
    int fd = file_holding(file_bytes());
    set_env("REQUEST_METHOD", "HEAD");
    const std::string lines = "X-A: 1\r\nContent-type: text/plain\r\n";
    // The whole file keeps a held status; a range's 206 replaces it.
    std::string written = captured_stdout([&] {
        // The header is held before the status here and after it in the second part. The status
        // line has to come first either way.
        CGI_header("X-A", "1");
        CGI_status(404, nullptr);
        CGI_serve_file(fd, "text/plain", nullptr, nullptr, 0);
    });
    std::string expected = "Status: 404 Not Found\r\n" + lines;
    // Only the start is compared, because the file's own lines, such as its length and date,
    // follow.
    EXPECT_EQ(written.substr(0, expected.size()), expected);
    // The method has to change as well, since Range has no effect on HEAD.
    set_env("REQUEST_METHOD", "GET");
    set_env("HTTP_RANGE", "bytes=0-0");
    written = captured_stdout([&] {
        CGI_status(404, nullptr);
        CGI_header("X-A", "1");
        CGI_serve_file(fd, "text/plain", nullptr, nullptr, 0);
    });
    expected = "Status: 206 Partial Content\r\n" + lines;
    EXPECT_EQ(written.substr(0, expected.size()), expected);
    // A refused call leaves the held lines to the program's own answer.
    written = captured_stdout([&] {
        CGI_header("X-A", "1");
        EXPECT_EQ(CGI_serve_file(-1, "text/plain", nullptr, nullptr, 0), CGI_ERR_FILE);
        CGI_content_setup("text/plain");
    });
    // The whole text is compared this time: the held line appears once, and nothing of the refused
    // answer stands before or after it.
    EXPECT_EQ(written, lines + "\r\n");
    close(fd);
}

TEST_F(ServeFileTest, SeveralRangesMakeAMultipartAnswerOfExactLength)
{
    const std::string bytes = file_bytes();
    int fd = file_holding(bytes);
    set_env("REQUEST_METHOD", "GET");
    // Out of order, overlapping, and with a suffix: 0-4 and 3-9 overlap and become 0-9, and -2
    // means 998-999 of the 1000 bytes. Four ranges asked for make three parts.
    set_env("HTTP_RANGE", "bytes=900-909, 0-4, 3-9, -2");
    int result = -1;
    Answer answer = parse_answer(served(fd, &result));
    close(fd);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(answer.status, 206);
    // In a multipart answer the Content-Range lines belong to the parts; one in the main header
    // would describe the answer as a single range.
    EXPECT_FALSE(answer.has("Content-Range"));
    // The length has to count the delimiters and the parts' headers as well as the 22 bytes of the
    // file.
    EXPECT_EQ(answer.lines["Content-Length"], std::to_string(answer.body.size()));
    const std::string type = answer.lines["Content-type"];
    const std::string prefix = "multipart/byteranges; boundary=";
    // An ASSERT, because substr() below throws if the type is shorter than the prefix.
    ASSERT_EQ(type.compare(0, prefix.size(), prefix), 0) << type;
    // The boundary is read from the answer, so the test holds for whatever value is chosen, as
    // long as the body uses the same one.
    const std::string boundary = type.substr(prefix.size());
    // Builds one part without the line break that precedes the next delimiter. That break belongs
    // to the delimiter and not to the file's bytes, so it is added between the parts below.
    auto part = [&](const char *range, size_t first, size_t length) {
        return "--" + boundary + "\r\nContent-type: text/plain\r\nContent-Range: bytes " + range +
               "/1000\r\n\r\n" + bytes.substr(first, length);
    };
    // Sorted and merged: 0-9, 900-909, 998-999.
    EXPECT_EQ(answer.body, part("0-9", 0, 10) + "\r\n" + part("900-909", 900, 10) + "\r\n" +
                               part("998-999", 998, 2) + "\r\n--" + boundary + "--\r\n");
}

TEST_F(ServeFileTest, IfRangeDatesOfARecentFileAreWeak)
{
    // A file whose time is not yet a second old could change again within
    // that second unseen: its date never lets Range apply.  The time is
    // set a minute ahead of the clock, so that the test does not depend on
    // how long it takes; the boundary itself is tested on the conditions
    // alone, with a clock of the test's own (http_date_test.cpp).
    char date[64];
    time_t ahead = time(nullptr) + 60;
    struct tm parts;
    gmtime_r(&ahead, &parts);
    strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    // The file gets the very second that is sent as If-Range below. The dates are equal, so the
    // 200 can only come from the date being too recent to trust.
    int fd = file_holding(file_bytes(), ahead);
    set_env("REQUEST_METHOD", "GET");
    set_env("HTTP_RANGE", "bytes=0-1");
    set_env("HTTP_IF_RANGE", date);
    int result = -1;
    EXPECT_EQ(parse_answer(served(fd, &result)).status, 200);
    // The same date sent as an If-Range for a file an hour old applies.
    time_t past = time(nullptr) - 3600;
    gmtime_r(&past, &parts);
    strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    // The fraction is as large as it can be, while the header has whole seconds. The 206 shows
    // that the fraction is dropped before the comparison.
    struct timespec times[2] = {{past, 999999999}, {past, 999999999}};
    // The same descriptor is given the older time, and HTTP_RANGE is still set, so only the age of
    // the date differs between the two requests.
    futimens(fd, times);
    set_env("HTTP_IF_RANGE", date);
    EXPECT_EQ(parse_answer(served(fd, &result)).status, 206);
    close(fd);
}

TEST_F(ServeFileTest, RefusedCallsWriteNothing)
{
    int fd = file_holding(file_bytes());
    int directory = open(".", O_RDONLY | O_DIRECTORY);
    int path_only = open(".", O_PATH);
    char name[] = "/tmp/norvel-serve-XXXXXX";
    // mkstemp() opens for reading and writing, so the write-only descriptor needs a second open by
    // name. It must come before unlink(), after which the name is gone.
    int write_only_file = mkstemp(name);
    int write_only = open(name, O_WRONLY);
    unlink(name);
    close(write_only_file);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // One call that must be refused and the error it must return. A null method stands for a
    // request without REQUEST_METHOD.
    struct RefusedCase {
        std::string what;
        const char *method;
        int fd;
        const char *type;
        const char *etag;
        int status;
    };
    const std::vector<RefusedCase> cases = {
        {"POST", "POST", fd, "text/plain", "\"v1\"", CGI_ERR_METHOD},
        {"a method in lower case", "get", fd, "text/plain", "\"v1\"", CGI_ERR_METHOD},
        {"no method", nullptr, fd, "text/plain", "\"v1\"", CGI_ERR_METHOD},
        {"a tag without quotes", "GET", fd, "text/plain", "v1", CGI_ERR_HEADER},
        {"a tag with a line break", "GET", fd, "text/plain", "\"v\r\n1\"", CGI_ERR_HEADER},
        {"no content type", "GET", fd, nullptr, "\"v1\"", CGI_ERR_HEADER},
        {"a content type with a line break", "GET", fd, "text/plain\r\nX: y", nullptr,
         CGI_ERR_HEADER},
        {"a directory", "GET", directory, "text/plain", nullptr, CGI_ERR_FILE},
        {"a descriptor for the path alone", "GET", path_only, "text/plain", nullptr, CGI_ERR_FILE},
        {"a file open for writing only", "GET", write_only, "text/plain", nullptr, CGI_ERR_FILE},
        {"a pipe", "GET", ends[0], "text/plain", nullptr, CGI_ERR_FILE},
        {"no descriptor", "GET", -1, "text/plain", nullptr, CGI_ERR_FILE},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.what);
        set_env("REQUEST_METHOD", c.method);
        int result = 0;
        std::string written = captured_stdout([&] {
            // This text may still sit in the stream's buffer when the call is made. Finding it
            // alone afterwards shows that a refused call neither adds output nor discards what the
            // program printed before.
            fputs("earlier|", stdout);
            result = CGI_serve_file(c.fd, c.type, c.etag, "a.txt", 1);
            // Flushed inside the lambda, so the text reaches the capture and not whatever standard
            // output is afterwards.
            fflush(stdout);
        });
        EXPECT_EQ(result, c.status);
        EXPECT_EQ(written, "earlier|");
    }
    for (int open_fd : {fd, directory, path_only, write_only, ends[0], ends[1]})
        close(open_fd);
}

TEST_F(ServeFileTest, TheDescriptorsOffsetIsLeftWhereItWas)
{
    const std::string bytes = file_bytes();
    int fd = file_holding(bytes);
    // A place that is neither the start nor the end, so both reading from the offset and resetting
    // it to 0 would show.
    lseek(fd, 123, SEEK_SET);
    set_env("REQUEST_METHOD", "GET");
    int result = -1;
    EXPECT_EQ(parse_answer(served(fd, &result)).body, bytes);
    // Moving by 0 from the current position changes nothing and returns the offset.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 123);
    close(fd);
}

TEST_F(ServeFileTest, ARangeAcrossFourGibibytes)
{
    // A sparse file of 5 GiB with a few bytes written on each side of 2^32.
    const long long mark = 4294967296LL;
    // Starts empty; ftruncate() then extends it to 5368709120 bytes as a hole, which takes hardly
    // any disk space on file systems with sparse files.
    int fd = file_holding("");
    ASSERT_EQ(ftruncate(fd, 5 * 1073741824LL), 0);
    // The letter a lands at 4294967292 and e exactly at 2^32. The range from 4294967293 to
    // 4294967298 is therefore b to g, six bytes. Its start fits in 32 unsigned bits and its end
    // does not: cut to 32 bits the end would be 2.
    ASSERT_EQ(pwrite(fd, "abcdefgh", 8, mark - 4), 8);
    set_env("REQUEST_METHOD", "GET");
    set_env("HTTP_RANGE", "bytes=4294967293-4294967298");
    int result = -1;
    Answer answer = parse_answer(served(fd, &result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(answer.status, 206);
    EXPECT_EQ(answer.lines["Content-Range"], "bytes 4294967293-4294967298/5368709120");
    EXPECT_EQ(answer.body, "bcdefg");
    close(fd);
}

// What CGI_print_file_range() writes through standard output made by
// MAKE_OUTPUT (a file, a file opened for appending, or a stream with no
// descriptor, as a FastCGI responder's is).
enum class Output { file, appending, stream };

// Puts "first|" into standard output's buffer, calls the function, and returns everything that
// arrived. The prefix is not flushed here, so a function that wrote to the descriptor without
// flushing the stream first would put its bytes ahead of it.
std::string range_written(Output output, int fd, long long offset, long long length, int *result)
{
    // Text buffered by earlier code must leave for the old output now; after the switch it would
    // end up in the result.
    fflush(stdout);
    if (output == Output::stream) {
        char *buffer = nullptr;
        size_t size = 0;
        FILE *saved = stdout;
        // A memory stream has no descriptor behind it, so the bytes can arrive only through stdio.
        // Assigning to stdout works in glibc, though the C standard does not promise it.
        stdout = open_memstream(&buffer, &size);
        fputs("first|", stdout);
        *result = CGI_print_file_range(fd, offset, length);
        // buffer and size are valid only after a flush or close, so the string is built after
        // this. The memory then belongs to the caller and is freed below.
        fclose(stdout);
        stdout = saved;
        std::string written(buffer, size);
        free(buffer);
        return written;
    }
    char name[] = "/tmp/norvel-range-XXXXXX";
    int target = mkstemp(name);
    unlink(name);
    // On Linux copy_file_range() refuses a target opened for appending, so the bytes have to reach
    // this output some other way.
    if (output == Output::appending)
        fcntl(target, F_SETFL, O_APPEND);
    // Kept so that the real standard output can be put back once the call is over.
    int saved = dup(STDOUT_FILENO);
    dup2(target, STDOUT_FILENO);
    fputs("first|", stdout);
    *result = CGI_print_file_range(fd, offset, length);
    // Has to come before the descriptor is restored, or the buffered text would go to the real
    // standard output.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string written(4096, '\0');
    // Reads from position 0 explicitly, because target shares its offset with the descriptor just
    // written to and that offset stands at the end.
    ssize_t got = pread(target, &written[0], written.size(), 0);
    close(target);
    // A failed read returns -1 and becomes an empty string, which no case expects.
    written.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return written;
}

TEST_F(ServeFileTest, PrintFileRangeWritesTheRangeOrWhatThereIs)
{
    struct RangeCase {
        std::string what;
        long long offset;
        long long length;
        int result;
        std::string expected;
    };
    // Each digit is its own offset, so an expected "234" reads directly as offset 2, length 3.
    const std::string bytes = "0123456789";
    // EOF does not mean that nothing was written: offset 7 with length 10 gives the three bytes
    // there are and then EOF. A length of 0 is a success, and negative arguments write nothing
    // beyond the prefix.
    const std::vector<RangeCase> cases = {
        {"a range inside", 2, 3, 0, "first|234"},
        {"the whole file", 0, 10, 0, "first|0123456789"},
        {"nothing", 4, 0, 0, "first|"},
        {"beyond the end: what there is", 7, 10, EOF, "first|789"},
        {"a start beyond the end", 20, 1, EOF, "first|"},
        {"a negative offset", -1, 3, EOF, "first|"},
        {"a negative length", 0, -1, EOF, "first|"},
    };
    int fd = file_holding(bytes);
    // Set once for all the cases and checked after each, so a call that moves the offset is caught
    // in the case that did it.
    lseek(fd, 5, SEEK_SET);
    for (Output output : {Output::file, Output::appending, Output::stream}) {
        for (const RangeCase &c : cases) {
            SCOPED_TRACE(c.what + " through output " + std::to_string(static_cast<int>(output)));
            // Neither 0 nor EOF, so both results must come from the call.
            int result = 1;
            std::string written = range_written(output, fd, c.offset, c.length, &result);
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(written, c.expected);
            EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 5);
        }
    }
    close(fd);
}

} // namespace
} // namespace norvel_test
