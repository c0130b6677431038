// SPDX-License-Identifier: MIT
// The FastCGI responder, driven over real sockets by a small client: one
// probe process per test, started as a spawner starts one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "responder.h"

using namespace norvel_test;
using fcgi::Pairs;

namespace {

const std::string probe = PROBE_PROGRAM;

Pairs get(const std::string &query, Pairs extra = {})
{
    Pairs pairs = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}};
    pairs.insert(pairs.end(), extra.begin(), extra.end());
    return pairs;
}

Pairs post(const std::string &query, size_t length, Pairs extra = {})
{
    Pairs pairs = {{"REQUEST_METHOD", "POST"},
                   {"QUERY_STRING", query},
                   {"CONTENT_LENGTH", std::to_string(length)},
                   {"CONTENT_TYPE", "application/x-www-form-urlencoded"}};
    pairs.insert(pairs.end(), extra.begin(), extra.end());
    return pairs;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

class FastCgiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);
        responder = std::make_unique<Responder>(
            probe, std::vector<std::string>{"NORVEL_FASTCGI_TIMEOUT=1", "HTTP_COOKIE=spawner",
                                            "QUERY_STRING=spawner"});
    }
    void TearDown() override
    {
        EXPECT_TRUE(responder->running()) << "the responder died";
    }

    // A request on a connection of its own.
    fcgi::Reply ask(const Pairs &variables, const std::string &body = "", uint16_t id = 1)
    {
        int fd = responder->connect();
        fcgi::Reply reply = exchange(fd, fcgi::request(id, variables, body, false), id);
        close(fd);
        return reply;
    }

    std::unique_ptr<Responder> responder;
};

TEST_F(FastCgiTest, AnswersARequest)
{
    fcgi::Reply reply = ask(post("a=1", 7), "b=2&c=3");
    ASSERT_TRUE(reply.ended);
    EXPECT_EQ(reply.protocol_status, 0);
    EXPECT_EQ(reply.out, "Content-type: text/plain\n\nstatus=0\nparam a=1\nparam b=2\nparam c=3\n"
                         "query=a=1&b=2&c=3\nQUERY_STRING=a=1\nHTTP_COOKIE=(unset)\n"
                         "LEAK=(unset)\nPATH=" + std::string(getenv("PATH")) +
                         "\nstdin=\nstdin-length=0\n");
}

// The request load reads a body of any type from the request's own STDIN
// stream, as it reads one under CGI, and nothing of it reaches the next
// request.
TEST_F(FastCgiTest, RequestLoadKeepsABodyOfAnyType)
{
    using namespace std::string_literals;
    const std::string json = "{\"a\":\0 1}tail"s;
    fcgi::Reply reply = ask({{"REQUEST_METHOD", "PUT"},
                             {"QUERY_STRING", "id=5"},
                             {"CONTENT_LENGTH", "9"},
                             {"CONTENT_TYPE", "application/json"},
                             {"PROBE", "request"}},
                            json);
    ASSERT_TRUE(reply.ended);
    EXPECT_EQ(reply.out, "Content-type: text/plain\n\nstatus=0\nquery-records=1 of 1\nbody=" +
                             json.substr(0, 9) + "\nbody-length=9\nstdin=tail\nstdin-length=4\n");

    reply = ask({{"REQUEST_METHOD", "DELETE"}, {"PROBE", "request"}});
    EXPECT_EQ(reply.out, "Content-type: text/plain\n\nstatus=0\nquery-records=0 of 0\n"
                         "body=(none)\nbody-length=0\nstdin=\nstdin-length=0\n");

    // A body that ends before CONTENT_LENGTH: the stream ends where the
    // client's body does.
    reply = ask({{"REQUEST_METHOD", "PATCH"},
                 {"CONTENT_LENGTH", "10"},
                 {"CONTENT_TYPE", "text/plain"},
                 {"PROBE", "request"}},
                "short");
    EXPECT_EQ(reply.out, "Content-type: text/plain\n\nstatus=10\nquery-records=0 of 0\n"
                         "body=(none)\nbody-length=0\nstdin=\nstdin-length=0\n");
}

// Parameters no environment can hold: a name that is empty or has an '='
// or a NUL in it is dropped, and a value ends at its first NUL.  The
// dropped ones come first, where getenv() would find them.
TEST_F(FastCgiTest, UnusableParametersAreDroppedOrCut)
{
    fcgi::Reply reply = ask({{"QUERY_STRING=x", "y=9"},
                             {std::string("QUERY_STRING\0", 13), "z=8"},
                             {"", "w=7"},
                             {"REQUEST_METHOD", "GET"},
                             {"QUERY_STRING", std::string("a=1\0b=2", 7)}});
    ASSERT_TRUE(reply.ended);
    EXPECT_TRUE(contains(reply.out, "\nQUERY_STRING=a=1\n")) << reply.out;
    for (const char *dropped : {"y=9", "z=8", "w=7", "b=2"})
        EXPECT_FALSE(contains(reply.out, dropped)) << reply.out;
}

// The environment is made of the parameters in place, eight bytes of a
// name at a time: names of every length up to past two words, and of the
// long form of the lengths, arrive whole and in order, and an "=" or a
// NUL anywhere in a name drops it.
TEST_F(FastCgiTest, EnvironmentHasEveryUsableNameWhole)
{
    using namespace std::string_literals;
    // Two names sent twice, short and long: the first place, the later
    // value.
    Pairs pairs = {{"PROBE", "environ"}, {"DUP", "early"}, {"DUPLICATED_NAME_X", "early"}};
    std::string expected = "PROBE=environ\nDUP=late\nDUPLICATED_NAME_X=late\n";
    auto name_of = [](size_t length) {
        std::string name;
        for (size_t i = 0; i < length; i++)
            name += static_cast<char>('A' + i % 26);
        return name;
    };
    for (size_t length : {1, 2, 7, 8, 9, 15, 16, 17, 23, 24, 25, 130}) {
        std::string name = name_of(length);
        std::string value = length == 130 ? std::string(200, 'v') : "v" + std::to_string(length);
        for (size_t at : {size_t{0}, length / 2, length - 1}) {
            for (char bad : {'=', '\0'}) {
                std::string broken = name;
                broken[at] = bad;
                pairs.push_back({broken, "dropped"});
            }
        }
        pairs.push_back({name, value + "\0cut"s});
        expected += name + "=" + value + "\n";
    }
    pairs.push_back({"DUP", "late"});
    pairs.push_back({"DUPLICATED_NAME_X", "late"});
    fcgi::Reply reply = ask(pairs);
    ASSERT_TRUE(reply.ended);
    const std::string header = "Content-type: text/plain\n\n";
    ASSERT_EQ(reply.out.substr(0, header.size()), header);
    EXPECT_EQ(reply.out.substr(header.size(), expected.size()), expected) << reply.out;
    EXPECT_FALSE(contains(reply.out, "dropped")) << reply.out;
    EXPECT_FALSE(contains(reply.out, "cut")) << reply.out;
}

// 50,000 names, each sent twice, within the 1 MiB the parameters may
// take (the index of names grows many times over): the environment holds
// each once, in its first place, with its later value.
TEST_F(FastCgiTest, ManyParametersSentTwice)
{
    Pairs pairs = {{"PROBE", "environ"}};
    for (int round = 0; round < 2; round++) {
        for (int i = 0; i < 50000; i++) {
            char name[8];
            snprintf(name, sizeof name, "P%05d", i);
            pairs.push_back({name, round == 0 ? "a" : "b"});
        }
    }
    int fd = responder->connect();
    fcgi::Reply reply = exchange(fd, fcgi::request(1, pairs, "", false), 1);
    close(fd);
    ASSERT_TRUE(reply.ended);
    EXPECT_TRUE(contains(reply.out, "\nP00000=b\nP00001=b\n")) << reply.out.substr(0, 200);
    EXPECT_TRUE(contains(reply.out, "\nP49999=b\n"));
    EXPECT_FALSE(contains(reply.out, "=a\n"));
    size_t entries = 0;
    for (size_t at = reply.out.find("=b\n"); at != std::string::npos;
         at = reply.out.find("=b\n", at + 1))
        entries++;
    EXPECT_EQ(entries, 50000u);
}

// A name sent twice keeps the later value, as a server's configuration sets
// a parameter over the one the server sends by itself.
TEST_F(FastCgiTest, ARepeatedNameTakesTheLaterValue)
{
    fcgi::Reply reply = ask({{"REQUEST_METHOD", "GET"},
                             {"QUERY_STRING", "a=1"},
                             {"PROBE", "none"},
                             {"QUERY_STRING", "b=2"}});
    ASSERT_TRUE(reply.ended);
    EXPECT_TRUE(contains(reply.out, "param b=2\n")) << reply.out;
    EXPECT_TRUE(contains(reply.out, "\nQUERY_STRING=b=2\n")) << reply.out;
    EXPECT_FALSE(contains(reply.out, "a=1")) << reply.out;
}

// Two requests, the first built to leave something behind, on one kept
// connection and on two connections.
struct LeakCase {
    const char *name;
    Pairs first;
    std::string first_body;
    std::string first_expected;    // in the first answer
    Pairs second;
    std::string second_body;
    std::string second_expected;   // in the second answer
    std::string leaked;            // in neither the second answer
};

// A multipart form with one file, for the files case.
const char multipart_body[] = "--b\r\nContent-Disposition: form-data; name=f; filename=a.txt\r\n"
                              "\r\nSECRETFILE\r\n--b--\r\n";

const LeakCase leak_cases[] = {
    {"parameters", get("secret=1"), "", "param secret=1\n", get(""), "", "query=\n", "secret"},
    {"query_in_force", get("x=1", {{"PROBE", "preset"}}), "", "param preset=1\n", get("y=2"), "",
     "param y=2\n", "preset"},
    {"cookie_variable", get("", {{"HTTP_COOKIE", "session=abc"}}), "", "HTTP_COOKIE=session=abc\n",
     get(""), "", "HTTP_COOKIE=(unset)\n", "session"},
    {"environment_change", get("", {{"PROBE", "setenv"}}), "", "LEAK=yes\n", get(""), "",
     "LEAK=(unset)\n", "LEAK=yes"},
    {"unflushed_output", get("", {{"PROBE", "unflushed"}}), "", "stdin-length=0\nunflushed tail",
     get(""), "", "stdin-length=0\n", "unflushed"},
    {"unread_body",
     {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "12"}, {"PROBE", "partial"}},
     "abHIDDENBODY", "read=ab\n", get(""), "", "stdin=\nstdin-length=0\n", "HIDDEN"},
    {"body_beyond_length", post("", 3), "a=1SECRET", "param a=1\n", get(""), "",
     "stdin=\nstdin-length=0\n", "SECRET"},
    {"cookies_in_the_store", get("", {{"HTTP_COOKIE", "session=abc"}, {"PROBE", "store"}}), "",
     "cookies=1\ncookie session=abc\n", get("", {{"PROBE", "store"}}), "", "cookies=0\n",
     "session"},
    {"files_in_the_store",
     {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(sizeof multipart_body - 1)},
      {"CONTENT_TYPE", "multipart/form-data; boundary=b"}, {"PROBE", "store"}},
     multipart_body, "files=1\nfile f a.txt SECRETFILE\n", get("", {{"PROBE", "store"}}), "",
     "files=0\n", "SECRETFILE"},
};

class LeakTest : public FastCgiTest, public ::testing::WithParamInterface<LeakCase> {};

TEST_P(LeakTest, NothingReachesTheNextRequest)
{
    const LeakCase &c = GetParam();
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "one kept connection" : "a connection each");
        int fd = responder->connect();
        fcgi::Reply first = exchange(fd, fcgi::request(1, c.first, c.first_body, keep), 1);
        int second_fd = fd;
        if (!keep) {
            close(fd);
            second_fd = responder->connect();
        }
        fcgi::Reply second = exchange(second_fd, fcgi::request(2, c.second, c.second_body, keep), 2);
        close(second_fd);
        ASSERT_TRUE(first.ended && second.ended);
        EXPECT_TRUE(contains(first.out, c.first_expected)) << first.out;
        EXPECT_TRUE(contains(second.out, c.second_expected)) << second.out;
        EXPECT_FALSE(contains(second.out, c.leaked)) << second.out;
        EXPECT_FALSE(contains(second.out, "spawner")) << second.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, LeakTest, ::testing::ValuesIn(leak_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The request's STDIN stream is spooled like a CGI body: a file of several
// records and several of the spool's pieces arrives whole, and the spool
// file is closed when the next request begins.
TEST_F(FastCgiTest, TheBodySpooled)
{
    const char *base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base ? base : "/tmp") + "/norvel-fastcgi-spool-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    std::string spool = name.data();
    std::string data;
    unsigned long sum = 0;
    for (size_t i = 0; i < 700000; i++) {
        char c = i % 1000 == 0 ? '\r' : static_cast<char>('a' + i % 23);
        data += c;
        sum = sum * 31 + static_cast<unsigned char>(c);
    }
    std::string body = "--b\r\nContent-Disposition: form-data; name=f; filename=big.bin\r\n\r\n" +
                       data + "\r\n--b--\r\n";
    Pairs variables = {{"REQUEST_METHOD", "POST"},
                       {"CONTENT_LENGTH", std::to_string(body.size())},
                       {"CONTENT_TYPE", "multipart/form-data; boundary=b"},
                       {"PROBE", "spool"},
                       {"SPOOL_DIR", spool}};
    fcgi::Reply reply = ask(variables, body);
    EXPECT_TRUE(contains(reply.out, "set=0 status=0 spool-files=1\n")) << reply.out;
    EXPECT_TRUE(contains(reply.out, "file f big.bin 700000 " + std::to_string(sum) + "\n"))
        << reply.out;
    reply = ask(get("", {{"PROBE", "spool"}, {"SPOOL_DIR", spool}}));
    EXPECT_TRUE(contains(reply.out, "set=0 status=0 spool-files=0\n")) << reply.out;
    EXPECT_EQ(rmdir(spool.c_str()), 0) << "the spool directory is not empty";
}

TEST_F(FastCgiTest, ManagementRecords)
{
    int fd = responder->connect();
    fcgi::Reader reader(fd);
    fcgi::Record record;

    // GET_VALUES: the variables asked for that the responder knows; the
    // connections it takes are bounded by its descriptor limit (the one
    // it inherits from here) less the four it keeps for itself.
    fcgi::send_bytes(fd, fcgi::record(fcgi::get_values, 0,
                                      fcgi::encode_pairs({{"FCGI_MPXS_CONNS", ""},
                                                          {"FCGI_MAX_REQS", ""},
                                                          {"FCGI_MAX_CONNS", ""},
                                                          {"OTHER", ""}})));
    ASSERT_EQ(reader.next(record, patience_ms), fcgi::Reader::got);
    EXPECT_EQ(record.type, fcgi::get_values_result);
    Pairs values;
    ASSERT_TRUE(fcgi::decode_pairs(record.content, values));
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(values, (Pairs{{"FCGI_MPXS_CONNS", "0"},
                             {"FCGI_MAX_REQS", "1"},
                             {"FCGI_MAX_CONNS", std::to_string(limit.rlim_cur - 4)}}));

    // An unknown type, management or not.
    for (uint16_t id : {0, 5}) {
        fcgi::send_bytes(fd, fcgi::record(42, id, "xyz"));
        ASSERT_EQ(reader.next(record, patience_ms), fcgi::Reader::got);
        EXPECT_EQ(record.type, fcgi::unknown_type);
        EXPECT_EQ(record.id, 0);
        EXPECT_EQ(record.content, std::string("\x2a\0\0\0\0\0\0\0", 8));
    }

    // Another role: refused with FCGI_UNKNOWN_ROLE, and the connection
    // still serves.
    fcgi::send_bytes(fd, fcgi::record(fcgi::begin_request, 3, fcgi::begin_body(2, true)));
    fcgi::Reply refused = fcgi::read_reply(reader, 3, patience_ms);
    ASSERT_TRUE(refused.ended);
    EXPECT_EQ(refused.protocol_status, 3);
    EXPECT_TRUE(refused.out.empty());

    // A second request while one is in hand: FCGI_CANT_MPX_CONN, and the
    // first is served.
    fcgi::send_bytes(fd, fcgi::record(fcgi::begin_request, 1, fcgi::begin_body(1, true)) +
                             fcgi::stream(fcgi::params, 1, fcgi::encode_pairs(post("", 3))) +
                             fcgi::record(fcgi::begin_request, 2, fcgi::begin_body(1, true)) +
                             fcgi::stream(fcgi::stdin_stream, 1, "a=1"));
    fcgi::Reply busy = fcgi::read_reply(reader, 2, patience_ms);
    ASSERT_TRUE(busy.ended);
    EXPECT_EQ(busy.protocol_status, 1);
    fcgi::Reply served = fcgi::read_reply(reader, 1, patience_ms);
    ASSERT_TRUE(served.ended);
    EXPECT_TRUE(contains(served.out, "param a=1\n"));
    close(fd);
}

TEST_F(FastCgiTest, OutputOverManyRecordsAndStandardError)
{
    fcgi::Reply reply = ask(get("", {{"PROBE", "big"}}));
    ASSERT_TRUE(reply.ended);
    EXPECT_GT(reply.out.size(), 200000u);
    EXPECT_EQ(reply.out.substr(reply.out.size() - 26), "ijklmnopqrstuvwxyzabcdefgh");

    reply = ask(get("", {{"PROBE", "stderr"}}));
    EXPECT_EQ(reply.err, "to standard error\n");
    EXPECT_FALSE(contains(reply.out, "standard error"));
}

// A HEAD answer is its header block alone, whatever the program writes
// after it: a body of one write, and one of many that stdio writes as its
// buffer fills; a file sent with CGI_print_file() too.
TEST_F(FastCgiTest, HeadAnswersCarryNoBody)
{
    for (const char *probe_action : {"none", "big", "file"}) {
        SCOPED_TRACE(probe_action);
        Pairs head = {{"REQUEST_METHOD", "HEAD"},
                      {"PROBE", probe_action},
                      {"PROBE_FILE", PROBE_PROGRAM}};
        fcgi::Reply reply = ask(head);
        ASSERT_TRUE(reply.ended);
        size_t lf = reply.out.find("\n\n");
        size_t crlf = reply.out.find("\r\n\r\n");
        size_t end = crlf != std::string::npos && crlf < lf ? crlf + 4 : lf + 2;
        ASSERT_TRUE(lf != std::string::npos || crlf != std::string::npos) << reply.out;
        EXPECT_EQ(end, reply.out.size()) << reply.out.substr(0, 200);
    }
    // The next request on the process has its body.
    fcgi::Reply reply = ask(get("", {{"PROBE", "big"}}));
    EXPECT_GT(reply.out.size(), 200000u);
}

// A file sent with CGI_print_file() goes out in STDOUT records, in its
// place among what the program writes; a JSON document left unfinished is
// forgotten by the next request.
TEST_F(FastCgiTest, FilesAndJsonDocuments)
{
    std::string path = std::filesystem::temp_directory_path() / "norvel-fastcgi-file-XXXXXX";
    int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    std::string content;
    for (int i = 0; i < 200000; i++)
        content += static_cast<char>(i % 251);
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    fcgi::Reply reply = ask(get("", {{"PROBE", "file"}, {"PROBE_FILE", path}}));
    unlink(path.c_str());
    ASSERT_TRUE(reply.ended);
    EXPECT_TRUE(reply.out == "Content-type: application/octet-stream\r\n"
                             "Content-Disposition: attachment; filename=\"a _b_.bin\"; "
                             "filename*=UTF-8''a%20%22b%22.bin\r\n\r\n" +
                                 content + "|sent=0")
        << reply.out.size();

    reply = ask(get("", {{"PROBE", "json-unfinished"}}));
    EXPECT_EQ(reply.out, "Content-type: application/json\r\n\r\n{\"a\":");
    reply = ask(get("", {{"PROBE", "json"}}));
    EXPECT_EQ(reply.out, "Content-type: application/json\r\n\r\n{\"a\":[1,0.5]}");
}

// A template parsed once renders into each request's own output, through
// the stream every writer uses, over as many records as the page needs.
TEST_F(FastCgiTest, TemplatesRenderIntoEachRequest)
{
    fcgi::Reply reply = ask(get("v=%3Cb%3E%20%2F", {{"PROBE", "template"}}));
    ASSERT_TRUE(reply.ended);
    EXPECT_EQ(reply.out, "Content-type: text/html\r\n\r\n"
                         "<p title=\"&lt;b&gt; /\">&lt;b&gt; /</p>"
                         "<a href=\"/f/%3Cb%3E%20/?q=%3Cb%3E%20%2F\">x</a>\n|rendered=0");
    reply = ask(get("v=x&rows=20000", {{"PROBE", "template"}}));
    ASSERT_TRUE(reply.ended);
    std::string rows;
    for (int i = 0; i < 20000; i++)
        rows += "<i>" + std::to_string(i) + "</i>";
    EXPECT_EQ(reply.out, "Content-type: text/html\r\n\r\n<p title=\"x\">x</p>"
                         "<a href=\"/f/x?q=x\">x</a>\n" + rows + "|rendered=0");
}

// Header lines are held until a writer ends the block, the Status line
// first, and what one request left held is forgotten before the next.
TEST_F(FastCgiTest, HeldHeaderLinesBelongToTheirRequest)
{
    fcgi::Reply reply = ask(get("", {{"PROBE", "held-unended"}}));
    ASSERT_TRUE(reply.ended);
    EXPECT_EQ(reply.out, "Content-type: text/plain\n\nunended");
    // Under FastCGI the Status line comes after the others, Location among
    // them: HAProxy takes the later of Status and Location.
    reply = ask(get("", {{"PROBE", "held"}}));
    EXPECT_EQ(reply.out, "Set-Cookie: a=1\r\nStatus: 201 Created\r\n\r\n");
    reply = ask(get("", {{"PROBE", "held-redirect"}}));
    EXPECT_EQ(reply.out, "Set-Cookie: a=1\r\nLocation: /done\r\nStatus: 303 See Other\r\n\r\n");
}

// The client goes away in the middle of a request: the writers fail, and
// the next request is served.
TEST_F(FastCgiTest, AbortedOrClosedRequests)
{
    for (bool abort_record : {true, false}) {
        SCOPED_TRACE(abort_record ? "FCGI_ABORT_REQUEST" : "connection closed");
        int fd = responder->connect();
        fcgi::Reader reader(fd);
        fcgi::send_bytes(fd, fcgi::record(fcgi::begin_request, 1, fcgi::begin_body(1, true)) +
                                 fcgi::stream(fcgi::params, 1, fcgi::encode_pairs(
                                                                   get("", {{"PROBE", "wait-abort"}}))));
        fcgi::Record record;
        // The first header block.
        ASSERT_EQ(reader.next(record, patience_ms), fcgi::Reader::got);
        EXPECT_EQ(record.type, fcgi::stdout_stream);
        if (abort_record) {
            fcgi::send_bytes(fd, fcgi::record(fcgi::abort_request, 1, ""));
            fcgi::Reply ended = fcgi::read_reply(reader, 1, patience_ms);
            EXPECT_TRUE(ended.ended);
            EXPECT_TRUE(ended.out.empty()) << ended.out;
            // The same kept connection serves the next request.
            fcgi::Reply next = exchange(fd, fcgi::request(2, get("n=1"), "", true), 2);
            EXPECT_TRUE(contains(next.out, "param n=1\n"));
        }
        close(fd);
        fcgi::Reply next = ask(get("after=1"));
        EXPECT_TRUE(contains(next.out, "param after=1\n"));
        std::string log = responder->log();
        EXPECT_TRUE(contains(log, "after-abort-setup -1\nafter-abort-close -1\nfirst-setup 0\n"))
            << log;
        truncate(responder->log_path.c_str(), 0);
    }
}

// Hostile or broken record streams: each gets a defined answer or a closed
// connection, and the process serves the next request.
struct BrokenCase {
    const char *name;
    std::string bytes;
    const char *answer;   // the status line answered, or null for a closed connection
};

std::string begun(uint16_t id = 1)
{
    return fcgi::record(fcgi::begin_request, id, fcgi::begin_body(1, false));
}

std::string params_with(const std::string &content)
{
    return begun() + fcgi::record(fcgi::params, 1, content) + fcgi::record(fcgi::params, 1, "") +
           fcgi::stream(fcgi::stdin_stream, 1, "");
}

std::string oversized_params()
{
    std::string out = begun();
    std::string value(60000, 'v');
    for (int i = 0; i < 20; i++)
        out += fcgi::record(fcgi::params, 1, fcgi::encode_pairs({{"X" + std::to_string(i), value}}));
    return out + fcgi::record(fcgi::params, 1, "") + fcgi::stream(fcgi::stdin_stream, 1, "");
}

const BrokenCase broken_cases[] = {
    {"pair_claims_2_gigabytes", params_with(std::string("\x01\xff\xff\xff\xf0" "A", 6)),
     "Status: 400"},
    {"pair_cut_short", params_with(std::string("\x05\x05" "ab", 4)), "Status: 400"},
    {"length_byte_missing", params_with(std::string("\x85\x00", 2)), "Status: 400"},
    {"parameters_over_1_mib", oversized_params(), "Status: 431"},
    {"wrong_version", std::string("\x02\x01\x00\x01\x00\x08\x00\x00", 8) + std::string(8, '\0'),
     nullptr},
    {"truncated_header", begun() + std::string("\x01\x04\x00", 3), nullptr},
    {"truncated_content", begun() + std::string("\x01\x04\x00\x01\x00\x40\x00\x00" "abc", 11),
     nullptr},
    {"begin_body_too_short", fcgi::record(fcgi::begin_request, 1, std::string(3, '\0')), nullptr},
    {"input_before_parameters", begun() + fcgi::record(fcgi::stdin_stream, 1, "x=1"), nullptr},
    {"params_record_padded_past_end",
     begun() + std::string("\x01\x04\x00\x01\x00\x02\xff\x00" "ab", 10), nullptr},
};

class BrokenTest : public FastCgiTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenTest, DefinedResultAndServingGoesOn)
{
    const BrokenCase &c = GetParam();
    int fd = responder->connect();
    fcgi::Reader reader(fd);
    fcgi::send_bytes(fd, c.bytes);
    shutdown(fd, SHUT_WR);
    fcgi::Reply reply = fcgi::read_reply(reader, 1, patience_ms);
    if (c.answer != nullptr) {
        EXPECT_TRUE(reply.ended);
        EXPECT_EQ(reply.out.rfind(c.answer, 0), 0u) << reply.out;
    } else {
        EXPECT_FALSE(reply.ended);
        EXPECT_EQ(reply.last, fcgi::Reader::closed);
    }
    close(fd);
    EXPECT_TRUE(contains(ask(get("next=1")).out, "param next=1\n"));
}

INSTANTIATE_TEST_SUITE_P(Streams, BrokenTest, ::testing::ValuesIn(broken_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Connections that send nothing, or stop in the middle of a request, hold
// no one else up; the second is dropped when its time-out (1 s here) runs
// out.
TEST_F(FastCgiTest, SilentAndStalledClients)
{
    int silent = responder->connect();
    EXPECT_TRUE(contains(ask(get("beside=silent")).out, "param beside=silent\n"));

    int stalled = responder->connect();
    fcgi::Reader reader(stalled);
    fcgi::send_bytes(stalled, begun() + fcgi::record(fcgi::params, 1, "\x01"));
    fcgi::Record record;
    EXPECT_EQ(reader.next(record, patience_ms), fcgi::Reader::closed);
    EXPECT_TRUE(contains(ask(get("after=stall")).out, "param after=stall\n"));

    // Stalled in the body: the program sees the body end, and is answered.
    int slow = responder->connect();
    fcgi::Reader slow_reader(slow);
    fcgi::send_bytes(slow, begun() + fcgi::stream(fcgi::params, 1, fcgi::encode_pairs(post("", 10))) +
                               fcgi::record(fcgi::stdin_stream, 1, "a=1"));
    fcgi::Reply reply = fcgi::read_reply(slow_reader, 1, patience_ms);
    EXPECT_TRUE(reply.ended);
    EXPECT_TRUE(contains(reply.out, "status=0\nparam a=1\n")) << reply.out;
    close(slow);
    close(stalled);
    close(silent);
    EXPECT_TRUE(contains(ask(get("last=1")).out, "param last=1\n"));
}

// Idle connections are the client's to close: every one is kept, and each
// still serves a request after many others were opened.
TEST_F(FastCgiTest, KeepsEveryIdleConnection)
{
    std::vector<int> idle;
    for (int i = 0; i < 200; i++)
        idle.push_back(responder->connect());
    EXPECT_TRUE(contains(ask(get("crowded=1")).out, "param crowded=1\n"));
    for (size_t i = 0; i < idle.size(); i++) {
        std::string query = "kept=" + std::to_string(i);
        fcgi::Reply reply = exchange(idle[i], fcgi::request(1, get(query), "", true), 1);
        EXPECT_TRUE(contains(reply.out, "param " + query + "\n")) << i << reply.out;
    }
    for (int fd : idle)
        close(fd);
}

// When descriptors run out, and only then, the connection idle longest
// gives way to the new one.
TEST(FastCgiDescriptors, OutOfDescriptorsTheOldestIdleGivesWay)
{
    Responder limited(probe, {"PROBE_MAX_FILES=24"});
    std::vector<int> idle;
    for (int i = 0; i < 40; i++)
        idle.push_back(limited.connect());
    int fd = limited.connect();
    fcgi::Reply reply = exchange(fd, fcgi::request(1, get("new=1"), "", false), 1);
    close(fd);
    EXPECT_TRUE(contains(reply.out, "param new=1\n")) << reply.out;
    fcgi::Reader reader(idle.front());
    fcgi::Record record;
    EXPECT_EQ(reader.next(record, 5000), fcgi::Reader::closed);
    reply = exchange(idle.back(), fcgi::request(1, get("newest=1"), "", true), 1);
    EXPECT_TRUE(contains(reply.out, "param newest=1\n")) << reply.out;
    for (int each : idle)
        close(each);
    EXPECT_TRUE(limited.running());
}

size_t count_of(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

// The worker processes of a supervisor, once there are COUNT of them (or
// what there is after five seconds).
std::vector<pid_t> workers_of(pid_t supervisor, size_t count)
{
    std::vector<pid_t> workers;
    for (int tries = 0; tries < 500; tries++) {
        workers.clear();
        std::string path = "/proc/" + std::to_string(supervisor) + "/task/" +
                           std::to_string(supervisor) + "/children";
        FILE *file = fopen(path.c_str(), "r");
        long pid;
        while (file != nullptr && fscanf(file, "%ld", &pid) == 1)
            workers.push_back(static_cast<pid_t>(pid));
        if (file != nullptr)
            fclose(file);
        if (workers.size() == count)
            break;
        usleep(10000);
    }
    return workers;
}

// A pool: each worker answers as a responder alone does; one killed is
// replaced; SIGTERM ends every worker and then the supervisor's loop.
TEST(FastCgiPool, ReplacesAWorkerAndStopsWhole)
{
    Responder pool(probe, {"NORVEL_FASTCGI_WORKERS=3"});
    std::vector<pid_t> first = workers_of(pool.pid, 3);
    ASSERT_EQ(first.size(), 3u);
    int fd = pool.connect();
    fcgi::Reply reply = exchange(fd, fcgi::request(1, get("", {{"PROBE", "pid"}}), "", false), 1);
    close(fd);
    pid_t answered = static_cast<pid_t>(atol(reply.out.substr(reply.out.find("pid=") + 4).c_str()));
    EXPECT_NE(std::find(first.begin(), first.end(), answered), first.end()) << reply.out;

    kill(first[0], SIGKILL);
    std::vector<pid_t> after;
    for (int tries = 0; tries < 500; tries++) {
        after = workers_of(pool.pid, 3);
        if (std::find(after.begin(), after.end(), first[0]) == after.end() && after.size() == 3)
            break;
        usleep(10000);
    }
    EXPECT_EQ(after.size(), 3u);
    EXPECT_EQ(std::find(after.begin(), after.end(), first[0]), after.end());
    for (int i = 0; i < 6; i++) {
        fd = pool.connect();
        reply = exchange(fd, fcgi::request(1, get("a=1"), "", false), 1);
        close(fd);
        EXPECT_TRUE(contains(reply.out, "param a=1\n")) << reply.out;
    }

    EXPECT_EQ(pool.stop(), 0);
    // The supervisor's loop ended (a worker still starting may have been
    // ended by the signal before its loop began), and no worker is left.
    EXPECT_NE(pool.log().find("loop-ended 0"), std::string::npos);
    for (pid_t worker : after)
        EXPECT_NE(kill(worker, 0), 0) << "worker " << worker << " outlived the pool";
}

// Workers that keep dying at their start are restarted later each time,
// not in a busy loop: in 1.2 s the delays (at once, then from 50 ms
// doubling) allow about six starts, where a loop would make thousands.
TEST(FastCgiPool, BacksOffWhileWorkersKeepDying)
{
    Responder pool(probe, {"NORVEL_FASTCGI_WORKERS=1", "PROBE_WORKER_EXITS=1"});
    usleep(1200000);
    EXPECT_EQ(pool.stop(), 0);
    std::string log = pool.log();
    size_t starts = count_of(log, "worker-start");
    EXPECT_GE(starts, 3u) << log;
    EXPECT_LE(starts, 20u) << log;
}

// Whether PID has ended: gone, or a zombie no one has reaped yet.
bool ended(pid_t pid)
{
    FILE *file = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (file == nullptr)
        return true;
    char state = '?';
    int scanned = fscanf(file, "%*d (%*[^)]) %c", &state);
    fclose(file);
    return scanned == 1 && state == 'Z';
}

// A supervisor killed outright: its workers end too.
TEST(FastCgiPool, WorkersEndWithTheirSupervisor)
{
    Responder pool(probe, {"NORVEL_FASTCGI_WORKERS=2"});
    std::vector<pid_t> workers = workers_of(pool.pid, 2);
    ASSERT_EQ(workers.size(), 2u);
    kill(pool.pid, SIGKILL);
    waitpid(pool.pid, nullptr, 0);
    pool.pid = -1;
    for (pid_t worker : workers) {
        bool gone = false;
        for (int tries = 0; tries < 500 && !gone; tries++) {
            gone = ended(worker);
            if (!gone)
                usleep(10000);
        }
        EXPECT_TRUE(gone) << "worker " << worker << " outlived its supervisor";
    }
}

// SIGHUP with a program file that cannot run: the new worker ends on
// trial and the old workers keep serving; with a working file again, the
// next SIGHUP replaces them all.
TEST(FastCgiPool, SighupKeepsTheOldWorkersWhenTheNewFileCannotRun)
{
    std::string pattern = std::filesystem::temp_directory_path() / "norvel-pool-XXXXXX";
    std::string directory = mkdtemp(pattern.data());
    std::string program = directory + "/probe";
    std::filesystem::copy_file(probe, program);
    Responder pool(program, {"NORVEL_FASTCGI_WORKERS=2", "PROBE_SAY_START=1"});
    std::vector<pid_t> first = workers_of(pool.pid, 2);
    ASSERT_EQ(first.size(), 2u);
    // Both run the program before its file is replaced.
    for (int tries = 0; tries < 500 && count_of(pool.log(), "worker-ready") < 2; tries++)
        usleep(10000);
    ASSERT_EQ(count_of(pool.log(), "worker-ready"), 2u) << pool.log();

    // Not a program execve() can run: the worker ends at once.
    std::string broken = directory + "/broken";
    FILE *file = fopen(broken.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("not a program\n", file);
    fclose(file);
    chmod(broken.c_str(), 0755);
    ASSERT_EQ(rename(broken.c_str(), program.c_str()), 0);
    kill(pool.pid, SIGHUP);
    // Beyond the trial of half a second.
    usleep(800000);
    for (pid_t worker : first)
        EXPECT_FALSE(ended(worker)) << "worker " << worker << " was replaced by a broken file";
    int fd = pool.connect();
    fcgi::Reply reply = exchange(fd, fcgi::request(1, get("still=1"), "", false), 1);
    close(fd);
    EXPECT_TRUE(contains(reply.out, "param still=1\n")) << reply.out;

    std::filesystem::copy_file(probe, broken);
    ASSERT_EQ(rename(broken.c_str(), program.c_str()), 0);
    kill(pool.pid, SIGHUP);
    for (pid_t worker : first) {
        bool gone = false;
        for (int tries = 0; tries < 500 && !gone; tries++) {
            gone = ended(worker);
            if (!gone)
                usleep(10000);
        }
        EXPECT_TRUE(gone) << "worker " << worker << " was not replaced";
    }
    EXPECT_EQ(workers_of(pool.pid, 2).size(), 2u);
    EXPECT_EQ(pool.stop(), 0);
    std::filesystem::remove_all(directory);
}

pid_t answering_pid(const fcgi::Reply &reply)
{
    size_t at = reply.out.find("pid=");
    return at == std::string::npos ? -1 : static_cast<pid_t>(atol(reply.out.c_str() + at + 4));
}

// SIGHUP: the worker replaced hands the connection it keeps to the new
// one, which answers the next request on it; the client never sees the
// connection close.
TEST(FastCgiPool, SighupHandsKeptConnectionsOver)
{
    Responder pool(probe, {"NORVEL_FASTCGI_WORKERS=1"});
    ASSERT_EQ(workers_of(pool.pid, 1).size(), 1u);
    int fd = pool.connect();
    fcgi::Reply first = exchange(fd, fcgi::request(1, get("", {{"PROBE", "pid"}}), "", true), 1);
    pid_t old = answering_pid(first);
    ASSERT_GT(old, 0) << first.out;

    kill(pool.pid, SIGHUP);
    bool gone = false;
    for (int tries = 0; tries < 500 && !gone; tries++) {
        gone = ended(old);
        if (!gone)
            usleep(10000);
    }
    ASSERT_TRUE(gone) << "worker " << old << " was not replaced";
    fcgi::Reply second = exchange(fd, fcgi::request(2, get("", {{"PROBE", "pid"}}), "", true), 2);
    close(fd);
    ASSERT_TRUE(second.ended) << "the kept connection was closed under the client";
    EXPECT_NE(answering_pid(second), old) << second.out;
    EXPECT_GT(answering_pid(second), 0) << second.out;
    EXPECT_EQ(pool.stop(), 0);
}

// A number of workers out of range starts nothing: the first call returns 0.
TEST(FastCgiPool, RefusesACountOutOfRange)
{
    for (const char *count : {"0", "1025", "4x", "-2"}) {
        Responder pool(probe, {std::string("NORVEL_FASTCGI_WORKERS=") + count});
        int status = -1;
        waitpid(pool.pid, &status, 0);
        pool.pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << count << " " << status;
        EXPECT_EQ(pool.log(), "loop-ended 0\n") << count;
    }
}

TEST_F(FastCgiTest, TermStopsAfterTheRequestInHand)
{
    int fd = responder->connect();
    fcgi::send_bytes(fd, fcgi::request(1, get("slow=1", {{"PROBE", "sleep"}}), "", false));
    // SIGTERM once the program has the request in hand, however long a
    // loaded machine takes to get there.
    for (int tries = 0; tries < 3000 && !contains(responder->log(), "sleeping 1\n"); tries++)
        usleep(10000);
    ASSERT_TRUE(contains(responder->log(), "sleeping 1\n"));
    kill(responder->pid, SIGTERM);
    fcgi::Reader reader(fd);
    fcgi::Reply reply = fcgi::read_reply(reader, 1, patience_ms);
    EXPECT_TRUE(contains(reply.out, "param slow=1\n"));
    close(fd);
    int status = -1;
    waitpid(responder->pid, &status, 0);
    responder->pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(contains(responder->log(), "loop-ended 0\n"));
    responder = std::make_unique<Responder>(probe, std::vector<std::string>{});
}

// A program that calls exit() in the middle of its loop: the request in
// hand is ended properly, its output sent, on a kept connection too.
TEST_F(FastCgiTest, ExitEndsTheRequestInHand)
{
    int fd = responder->connect();
    fcgi::Reply reply = exchange(fd, fcgi::request(1, get("", {{"PROBE", "exit"}}), "", true), 1);
    close(fd);
    EXPECT_TRUE(reply.ended);
    EXPECT_EQ(reply.protocol_status, 0);
    EXPECT_EQ(reply.out, "Content-type: text/plain\n\nleaving");
    int status = -1;
    waitpid(responder->pid, &status, 0);
    responder->pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    responder = std::make_unique<Responder>(probe, std::vector<std::string>{});
}

TEST_F(FastCgiTest, TermStopsAWaitingResponder)
{
    ask(get(""));
    EXPECT_EQ(responder->stop(), 0);
    EXPECT_TRUE(contains(responder->log(), "loop-ended 0\n"));
    responder = std::make_unique<Responder>(probe, std::vector<std::string>{});
}

TEST(FastCgiListen, OpensTheAddressItIsGiven)
{
    Responder responder(probe, {}, true);
    int fd = responder.connect();
    ASSERT_GE(fd, 0);
    fcgi::Reply reply = exchange(fd, fcgi::request(7, get("listening=1"), "", false), 7);
    EXPECT_TRUE(contains(reply.out, "param listening=1\n"));
    close(fd);
    EXPECT_EQ(responder.stop(), 0);
    EXPECT_NE(access(responder.socket_path.c_str(), F_OK), 0) << "the socket is left behind";
}

// A socket left behind by a process that died is replaced; a live one, or
// any other file, is not: the loop then ends at once.
TEST(FastCgiListen, ReplacesOnlyAStaleSocket)
{
    Responder first(probe, {}, true);
    kill(first.pid, SIGKILL);
    waitpid(first.pid, nullptr, 0);
    first.pid = -1;
    ASSERT_EQ(access(first.socket_path.c_str(), F_OK), 0);

    auto start = [](const std::string &address) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("NORVEL_FASTCGI_LISTEN", address.c_str(), 1);
            execl(probe.c_str(), probe.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        return pid;
    };
    pid_t second = start("unix:" + first.socket_path);
    int fd = -1;
    for (int tries = 0; tries < 200 && fd < 0; tries++) {
        usleep(10000);
        fd = first.connect();
    }
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(contains(exchange(fd, fcgi::request(1, get("again=1"), "", false), 1).out,
                         "param again=1\n"));
    close(fd);

    // Live: the third process gives up at once, and the second serves on.
    int status = -1;
    waitpid(start("unix:" + first.socket_path), &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    fd = first.connect();
    EXPECT_TRUE(contains(exchange(fd, fcgi::request(1, get("still=1"), "", false), 1).out,
                         "param still=1\n"));
    close(fd);
    kill(second, SIGTERM);
    waitpid(second, nullptr, 0);

    std::string file = first.directory + "/plain-file";
    FILE *out = fopen(file.c_str(), "w");
    fputs("kept", out);
    fclose(out);
    waitpid(start(file), &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    FILE *in = fopen(file.c_str(), "r");
    char text[8] = "";
    ASSERT_NE(in, nullptr);
    EXPECT_NE(fgets(text, sizeof text, in), nullptr);
    fclose(in);
    EXPECT_STREQ(text, "kept");
    unlink(file.c_str());
}

TEST(FastCgiPlain, PlainCgiRunsTheLoopOnce)
{
    std::string command = "QUERY_STRING=plain=1 REQUEST_METHOD=GET " + probe + " </dev/null";
    FILE *out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, out)) > 0)
        text.append(buffer, got);
    EXPECT_EQ(pclose(out), 0);
    EXPECT_TRUE(contains(text, "param plain=1\n")) << text;
    EXPECT_TRUE(contains(text, "stdin-length=0\nafter the loop\n")) << text;
}

} // namespace
