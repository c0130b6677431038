/* SPDX-License-Identifier: MIT */
// The checks a web server makes of a CGI program's response, and of how
// the program ended.
#ifndef NORVEL_RUN_CHECK_H
#define NORVEL_RUN_CHECK_H

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "runner.h"

namespace norvel_run {

enum class LineEnd { crlf, lf, none };

// A line of the program's output, without its line end.
struct OutputLine {
    std::string_view text;
    LineEnd end;
    size_t number; // from 1
};

// An error is something a server would reject the response for; a warning
// something RFC 3875 does not allow but servers accept; a note is neither.
enum class Severity { note, warning, error };

struct Finding {
    Severity severity;
    std::string text;
};

struct Response {
    std::vector<OutputLine> header_lines; // with the blank line, when there is one
    bool complete = false;                // a blank line ended the header block
    size_t body_start = 0;                // where the rest of the output begins
    uint64_t body_size = 0;               // counting bytes beyond what was kept
};

// Reads OUTPUT (the first bytes of TOTAL that the program wrote) as a
// server would, and adds what is wrong with it to FINDINGS.  HEAD: the
// answer is to a HEAD request, whose Content-Length is GET's and whose
// body may be empty.
Response check_response(std::string_view output, uint64_t total, bool head,
                        std::vector<Finding> &findings);

// What a complete response asks the server to send, a line each: the
// status (the server's own when there is no Status line), any Location
// and each cookie set.
std::vector<std::string> what_the_server_sends(const Response &response);

// Adds what a server would say about how the program ended, and about a
// body it did not read, to FINDINGS.
void check_outcome(const Outcome &outcome, uint64_t body_size, double max_time,
                   std::vector<Finding> &findings);

// norvel-run's exit status for this run (see its help).
int exit_status(const Outcome &outcome, const std::vector<Finding> &findings, bool strict);

} // namespace norvel_run

#endif
