// SPDX-License-Identifier: MIT
// How many sends a FastCGI answer takes.  The responder serves one end of a
// Unix SOCK_SEQPACKET pair in this process, so that each of its sends
// arrives as one message: the test counts them and reads the records in
// each.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fastcgi/accept.h"
#include "fastcgi_client.h"
#include "norvel.h"

namespace fcgi = norvel_run::fastcgi;

namespace {

// One send as the records it carried: "TYPE:LENGTH" each, space between.
using Send = std::string;

std::string describe(const std::string &message)
{
    std::string records;
    for (size_t at = 0; at + 8 <= message.size();) {
        const unsigned char *h = reinterpret_cast<const unsigned char *>(message.data() + at);
        size_t length = static_cast<size_t>(h[4] << 8 | h[5]);
        if (!records.empty())
            records += ' ';
        records += std::to_string(h[1]) + ":" + std::to_string(length);
        at += 8 + length + h[6];
    }
    return records;
}

// Sends one request for the page, runs BODY as the program's request in a
// CGI_accept() loop, and gives the responder's sends.
std::vector<Send> serve(void (*body)(), std::string *stdout_bytes)
{
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    fcgi::Pairs variables = {{"REQUEST_METHOD", "GET"},
                             {"QUERY_STRING", "q=caf%C3%A9&lang=fr&page=2"}};
    std::string request = fcgi::request(1, variables, "", false);
    EXPECT_EQ(send(pair[0], request.data(), request.size(), 0),
              static_cast<ssize_t>(request.size()));
    std::vector<Send> sends;
    std::thread client([&] {
        std::string message(1 << 20, '\0');
        ssize_t got;
        while ((got = recv(pair[0], message.data(), message.size(), 0)) > 0) {
            std::string bytes = message.substr(0, static_cast<size_t>(got));
            sends.push_back(describe(bytes));
            for (size_t at = 0; at + 8 <= bytes.size();) {
                const unsigned char *h =
                    reinterpret_cast<const unsigned char *>(bytes.data() + at);
                size_t length = static_cast<size_t>(h[4] << 8 | h[5]);
                if (h[1] == fcgi::stdout_stream)
                    stdout_bytes->append(bytes, at + 8, length);
                at += 8 + length + h[6];
            }
        }
        close(pair[0]);
    });
    norvel::fastcgi::serve_connection_alone(pair[1]);
    int requests = 0;
    while (CGI_accept() > 0) {
        requests++;
        body();
    }
    client.join();
    EXPECT_EQ(requests, 1);
    return sends;
}

// The typical page, with the library's page writers.
void html_page()
{
    CGI_save_env();
    CGI_html_setup("Search");
    CGI_html_out("<h1>Search</h1>\n<p>Query: ");
    CGI_print_html_escaped(CGI_get_value("q"));
    CGI_html_out("</p>\n<p>Language: ");
    CGI_print_html_escaped(CGI_get_value("lang"));
    CGI_html_out("</p>\n");
    CGI_html_close();
    CGI_cleanup();
}

// A header block from the library, a body from printf().
void plain_page()
{
    CGI_save_env();
    CGI_plain_setup_RFC();
    printf("q=%s lang=%s\n", CGI_get_value("q"), CGI_get_value("lang"));
    CGI_cleanup();
}

void json_page()
{
    CGI_json_setup();
    CGI_json_begin_object();
    CGI_json_key("a");
    CGI_json_integer(1);
    CGI_json_end_object();
}

void nothing_written() {}

void flushed_between_parts()
{
    CGI_plain_setup_RFC();
    fputs("first part\n", stdout);
    fflush(stdout);
    fputs("second part\n", stdout);
}

void to_standard_error()
{
    CGI_plain_setup_RFC();
    fputs("a note\n", stderr);
    fputs("the page\n", stdout);
}

// 100,000 bytes: the 64 KiB buffer fills once.
void beyond_the_buffer()
{
    CGI_plain_setup_RFC();
    for (int i = 0; i < 100000 - 28; i++)
        putchar('a' + i % 26);
}

struct SendsCase {
    const char *name;
    void (*body)();
    std::vector<Send> sends; // 6 STDOUT, 7 STDERR, 3 END_REQUEST
    size_t stdout_size;
};

const SendsCase sends_cases[] = {
    {"html_page_in_one_send", html_page, {"6:160 6:0 3:8"}, 160},
    {"plain_header_and_printf_in_one_send", plain_page, {"6:44 6:0 3:8"}, 44},
    {"json_document_in_one_send", json_page, {"6:41 6:0 3:8"}, 41},
    {"nothing_written_only_the_end", nothing_written, {"6:0 3:8"}, 0},
    {"program_flush_sends_what_came_before", flushed_between_parts,
     {"6:39", "6:12 6:0 3:8"}, 51},
    {"standard_error_is_unbuffered", to_standard_error, {"7:7", "6:37 6:0 3:8"}, 37},
    {"full_buffer_goes_out_then_the_rest_with_the_end", beyond_the_buffer,
     {"6:65528 6:8", "6:34464 6:0 3:8"}, 100000},
};

void PrintTo(const SendsCase &c, std::ostream *out)
{
    *out << c.name;
}

class FastCgiSends : public ::testing::TestWithParam<SendsCase> {};

TEST_P(FastCgiSends, Count)
{
    signal(SIGPIPE, SIG_IGN);
    std::string out;
    std::vector<Send> sends = serve(GetParam().body, &out);
    EXPECT_EQ(sends, GetParam().sends);
    EXPECT_EQ(out.size(), GetParam().stdout_size) << out;
}

INSTANTIATE_TEST_SUITE_P(Answers, FastCgiSends, ::testing::ValuesIn(sends_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
