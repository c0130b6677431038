/* SPDX-License-Identifier: MIT */
// Runs the program the way a web server runs a CGI program: in its own
// directory and process group, with the request in its environment and
// the body on its standard input, both output streams read at once.
#ifndef NORVEL_RUN_RUNNER_H
#define NORVEL_RUN_RUNNER_H

#include <spawn.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

namespace norvel_run {

// What came out of one stream: the first bytes (up to a limit, so that a
// runaway program cannot exhaust memory) and how many there were in all.
struct Capture {
    std::string kept;
    uint64_t total = 0;
};

// The most of each stream that is kept.
constexpr size_t capture_limit = size_t{64} << 20;

struct Launch {
    std::string program; // its path, as given
    std::vector<std::string> environment;
    std::string_view body; // written to its standard input, which is then closed
    double max_time = 0;   // seconds; 0 for no limit
};

enum class Ending { exited, signalled, timed_out };

struct Outcome {
    Capture out;
    Capture err;
    Ending ending = Ending::exited;
    int exit_status = 0; // when it exited
    int signal = 0;      // when a signal ended it
    bool core_dumped = false;
    bool exited_before_time_out = false; // timed out waiting for its output to end
    bool body_refused = false;           // its standard input closed before the body's end
    uint64_t body_written = 0;
    double seconds = 0;
};

// Starts PROGRAM with ENVIRONMENT in its own directory and process group,
// with the descriptors that ACTIONS gives it and no others, and no signal
// blocked or ignored.  Returns 0 or posix_spawn()'s error.
int spawn_in_own_group(const std::string &program, const std::vector<std::string> &environment,
                       posix_spawn_file_actions_t &actions, pid_t &pid);

// The seconds of the monotonic clock.
double now_seconds();

// The directory in PROGRAM's path.
std::string program_directory(const std::string &program);
// The file name in PROGRAM's path (empty when the path ends with "/").
std::string program_file_name(const std::string &program);

// Runs LAUNCH and fills OUTCOME.  Returns 0, or the errno value that kept
// the program from starting.  A SIGINT, SIGTERM or SIGHUP that norvel-run
// receives meanwhile kills the program's process group, then norvel-run.
int run_program(const Launch &launch, Outcome &outcome);

} // namespace norvel_run

#endif
