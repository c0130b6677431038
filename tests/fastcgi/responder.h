/* SPDX-License-Identifier: MIT */
// Starts a responder program the way a spawner does (a listening Unix
// socket as its standard input), and talks to it as a server would.
#ifndef NORVEL_TESTS_FASTCGI_RESPONDER_H
#define NORVEL_TESTS_FASTCGI_RESPONDER_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "fastcgi_client.h"

namespace norvel_test {

namespace fcgi = norvel_run::fastcgi;

// How long a test waits for what must come: long, so that a loaded machine
// never fails a test by chance; a passing test waits no longer than needed.
constexpr int patience_ms = 30000;

class Responder {
public:
    // Starts PROGRAM with the listening socket on standard input, and the
    // startup variables ENVIRONMENT ("NAME=VALUE") added to its own.  With
    // AS_LISTEN_ADDRESS the socket is not handed over: the program is told
    // its address in NORVEL_FASTCGI_LISTEN and opens it itself.
    Responder(const std::string &program, const std::vector<std::string> &environment,
              bool as_listen_address = false);
    ~Responder();

    // A new connection, or -1.
    int connect() const;
    // Sends SIGTERM and waits up to TIMEOUT_MS; the exit status, or -1.
    int stop(int timeout_ms = patience_ms);
    // Whether the process is still running.
    bool running();
    // The log the program writes (PROBE_LOG).
    std::string log() const;

    pid_t pid = -1;
    std::string directory;
    std::string socket_path;
    std::string log_path;
};

// Sends REQUEST on a new or given connection and reads the reply to ID.
fcgi::Reply exchange(int fd, const std::string &bytes, uint16_t id, int timeout_ms = patience_ms);

} // namespace norvel_test

#endif
