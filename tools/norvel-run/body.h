/* SPDX-License-Identifier: MIT */
// The request body, made from the -d, --data-binary and --data-raw
// options the way curl makes it.
#ifndef NORVEL_RUN_BODY_H
#define NORVEL_RUN_BODY_H

#include <string>
#include <vector>

#include "options.h"

namespace norvel_run {

// Joins the pieces with "&".  "@FILE" reads FILE ("@-" standard input);
// under -d its CR and LF bytes are dropped, under --data-binary none.
// False, with ERROR set, when a file cannot be read.
bool build_body(const std::vector<DataOption> &data, std::string &body, std::string &error);

// The contents of the file NAME ("-" standard input).  False, with ERROR
// set, when it cannot be read.
bool read_file(const std::string &name, std::string &contents, std::string &error);

} // namespace norvel_run

#endif
