/* SPDX-License-Identifier: MIT */
// What norvel-run prints: the request (when asked), then the response in
// sections, the findings and the verdict.
#ifndef NORVEL_RUN_REPORT_H
#define NORVEL_RUN_REPORT_H

#include <stdio.h>

#include <vector>

#include "check.h"
#include "environment.h"
#include "request.h"
#include "runner.h"

namespace norvel_run {

void print_request(FILE *out, const Request &request, const Environment &environment);

// The header block with its line ends shown, the body as it is, standard
// error as it is, and how the program ended.
void print_response(FILE *out, const Outcome &outcome, const Response &response);

void print_findings(FILE *out, const std::vector<Finding> &findings, int status);

} // namespace norvel_run

#endif
