// SPDX-License-Identifier: MIT
// Fuzz target: the FastCGI record reader and the responder's loop, on a
// random stream of records from the client.
//
// The input is what a client sends on one connection, after which the
// client stops sending.  A thread of the target plays the client: it sends
// the input and reads everything that comes back, while the responder
// serves the connection through CGI_accept() with a body that loads the
// parameters, reads the rest of the body and writes a page.  The loop must
// end once the connection is done, without a crash, an over-read or a
// leak, and what came back must be whole records of the kinds a responder
// sends.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "fastcgi/accept.h"
#include "norvel.h"
#include "support/check.h"

namespace {

// Sends INPUT and collects the replies until the responder closes.
std::string play_client(int fd, const uint8_t *input, size_t size)
{
    std::string replies;
    size_t sent = 0;
    bool sending = true;
    for (;;) {
        if (sending && sent == size) {
            shutdown(fd, SHUT_WR);
            sending = false;
        }
        struct pollfd entry = {fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        if (poll(&entry, 1, -1) < 0 && errno != EINTR)
            break;
        if (sending && (entry.revents & POLLOUT) != 0) {
            ssize_t n = send(fd, input + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                sending = false;
        }
        if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char chunk[65536];
            ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0)
                replies.append(chunk, static_cast<size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break;
        }
    }
    close(fd);
    return replies;
}

void serve_requests()
{
    while (CGI_accept() > 0) {
        int status = CGI_save_params_in_query_and_body();
        char buffer[512];
        size_t body = 0;
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, stdin)) > 0)
            body += got;
        const char *cookie = getenv("HTTP_COOKIE");
        CGI_plain_setup();
        printf("%d %d %zu %s\n", status, CGI_number_of_parameters(), body,
               cookie != nullptr ? cookie : "-");
        CGI_print_namval();
        fputs("noted\n", stderr);
    }
}

// Every reply is a whole version-1 record of a type a responder sends.
void check_replies(const std::string &replies)
{
    size_t at = 0;
    while (at < replies.size()) {
        FUZZ_CHECK(replies.size() - at >= 8);
        const unsigned char *h = reinterpret_cast<const unsigned char *>(replies.data() + at);
        FUZZ_CHECK(h[0] == 1);
        FUZZ_CHECK(h[1] == 3 || h[1] == 6 || h[1] == 7 || h[1] == 10 || h[1] == 11);
        size_t size = 8 + static_cast<size_t>(h[4] << 8 | h[5]) + h[6];
        FUZZ_CHECK(replies.size() - at >= size);
        at += size;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int pair[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
    std::string replies;
    std::thread client([&] { replies = play_client(pair[0], data, size); });
    norvel::fastcgi::serve_connection_alone(pair[1]);
    serve_requests();
    client.join();
    check_replies(replies);
    return 0;
}
