/* SPDX-License-Identifier: MIT */
// Runs norvel-run, or another command, as a subprocess for the tests.
#ifndef NORVEL_TESTS_NORVEL_RUN_COMMAND_H
#define NORVEL_TESTS_NORVEL_RUN_COMMAND_H

#include <string>
#include <vector>

namespace norvel_test {

struct Result {
    int status; // the exit status, or 128 plus the signal that ended it
    std::string out;
    std::string err;
};

// Runs ARGUMENTS (the program first, no shell) with INPUT on its standard
// input, and waits for it.
Result run_command(const std::vector<std::string> &arguments, const std::string &input = "");

// Runs norvel-run with ARGUMENTS.
Result norvel_run(const std::vector<std::string> &arguments, const std::string &input = "");

// The lines of TEXT, without their line feeds.
std::vector<std::string> lines_of(const std::string &text);

} // namespace norvel_test

#endif
