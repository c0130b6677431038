/* SPDX-License-Identifier: MIT */
// norvel-run --fastcgi: runs the program as a FastCGI responder, the way a
// spawner does, and sends it the requests in turn on one kept connection.
#ifndef NORVEL_RUN_FASTCGI_RUN_H
#define NORVEL_RUN_FASTCGI_RUN_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "environment.h"
#include "request.h"
#include "runner.h"

namespace norvel_run {

struct FastCgiRequest {
    Request request;
    Environment environment;
};

// One answer, in the shape of a CGI run: its output streams, and its
// application status as the exit status.
using Answer = Outcome;

// Starts PROGRAM with a listening socket as its standard input, sends each
// request and fills ANSWERS, then asks the program to stop with SIGTERM.
// With WORKERS above 0 the program runs as a pool of that many workers,
// each request goes on a connection of its own, and ANSWERED_BY gets the
// worker that answered each (-1 when it cannot be told).
// Returns 0, or the errno value that kept the program from starting.
// STOPPED tells whether it exited with status 0 within MAX_TIME (or 5 s)
// of the SIGTERM; PROCESS_OUTPUT is what it wrote outside the requests.
int run_responder(const std::string &program, const std::vector<std::string> &startup_environment,
                  const std::vector<FastCgiRequest> &requests, double max_time, int workers,
                  std::vector<Answer> &answers, std::vector<pid_t> &answered_by,
                  std::string &stop_report, bool &stopped, std::string &process_output);

} // namespace norvel_run

#endif
