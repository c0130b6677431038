// SPDX-License-Identifier: MIT
// The responder's memory does not grow: its resident size after 1,000
// requests and after 1,000,000 lies within 1 MiB.  Each request has a table
// of parameters, a cookie and a body, and gets params.cgi's page of them; requests go
// in batches on one kept connection, the next batch sent while the replies
// of the last are read, so that a million take seconds.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "responder.h"

using namespace norvel_test;

namespace {

long resident_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// The requests of one batch, numbered from FIRST, all on one connection.
std::string batch(long first, int count)
{
    std::string bytes;
    for (int i = 0; i < count; i++) {
        long n = first + i;
        std::string body = "user=ann" + std::to_string(n % 97) + "&note=a%26b&x";
        fcgi::Pairs variables = {
            {"REQUEST_METHOD", "POST"},
            {"QUERY_STRING", "lang=en&page=" + std::to_string(n % 13) + "&q=caf%C3%A9+%2B"},
            {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
            {"CONTENT_LENGTH", std::to_string(body.size())},
            {"HTTP_COOKIE", "session=" + std::to_string(n) + "; theme=dark"},
            {"SCRIPT_NAME", "/params.cgi"},
            {"SERVER_NAME", "127.0.0.1"},
        };
        bytes += fcgi::request(static_cast<uint16_t>(1 + i), variables, body, true);
    }
    return bytes;
}

// Sends REQUESTS requests, numbered from FIRST, and checks every reply.
void serve(int fd, fcgi::Reader &reader, long first, long requests)
{
    constexpr int per_batch = 64;
    for (long done = 0; done < requests; done += per_batch) {
        int count = static_cast<int>(std::min<long>(per_batch, requests - done));
        std::string bytes = batch(first + done, count);
        std::thread sender([&] { fcgi::send_bytes(fd, bytes); });
        for (int i = 0; i < count; i++) {
            fcgi::Reply reply = fcgi::read_reply(reader, static_cast<uint16_t>(1 + i), patience_ms);
            if (!reply.ended || reply.out.find("\"x\" (no value)\n") == std::string::npos) {
                sender.join();
                FAIL() << "request " << first + done + i << " got: " << reply.out;
            }
        }
        sender.join();
    }
}

TEST(FastCgiMemory, ResidentSizeDoesNotGrow)
{
    long requests = 1000000;
    if (const char *count = getenv("NORVEL_MEMORY_REQUESTS"))
        requests = atol(count);
    signal(SIGPIPE, SIG_IGN);
    Responder responder(PARAMS_PROGRAM, {});
    int fd = responder.connect();
    ASSERT_GE(fd, 0);
    fcgi::Reader reader(fd);

    serve(fd, reader, 0, 1000);
    long after_thousand = resident_kib(responder.pid);
    serve(fd, reader, 1000, requests - 1000);
    long after_all = resident_kib(responder.pid);
    close(fd);
    printf("resident size: %ld KiB after 1000 requests, %ld KiB after %ld\n", after_thousand,
           after_all, requests);
    ASSERT_GT(after_thousand, 0);
    EXPECT_LE(after_all - after_thousand, 1024);
    EXPECT_EQ(responder.stop(), 0);
}

} // namespace
