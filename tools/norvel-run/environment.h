/* SPDX-License-Identifier: MIT */
// The environment the program runs in: the CGI meta-variables of the
// request, and nothing else unless the command line asks for it.
#ifndef NORVEL_RUN_ENVIRONMENT_H
#define NORVEL_RUN_ENVIRONMENT_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "options.h"
#include "request.h"

namespace norvel_run {

// Variables in the order they were first set; a name appears once.
struct Environment {
    std::vector<std::pair<std::string, std::string>> variables;
};

void set_variable(Environment &environment, std::string_view name, std::string_view value);
void unset_variable(Environment &environment, std::string_view name);
const std::string *find_variable(const Environment &environment, std::string_view name);

// NAME=VALUE strings, as execve() takes them.
std::vector<std::string> environment_entries(const Environment &environment);

// The environment for REQUEST: PATH (or, with --pass-env, all of CALLER
// but its CGI and HTTP_ variables), the meta-variables, the headers, then
// the -e settings and the -u removals.  False, with ERROR set, on a
// malformed header or setting.
bool build_environment(const Options &options, const Request &request, const char *const *caller,
                       Environment &environment, std::string &error);

} // namespace norvel_run

#endif
