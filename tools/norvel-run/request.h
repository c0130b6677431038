/* SPDX-License-Identifier: MIT */
// The request line of the command line, read the way curl reads a URL,
// and the split of its path into SCRIPT_NAME and PATH_INFO.
#ifndef NORVEL_RUN_REQUEST_H
#define NORVEL_RUN_REQUEST_H

#include <string>

#include "options.h"

namespace norvel_run {

struct Request {
    std::string method;
    std::string path;  // percent-decoded
    std::string query; // as written, without the "?"
    std::string protocol = "HTTP/1.1";
    std::string url_host; // from an absolute URL, else empty
    std::string url_port; // likewise
    bool https = false;
    std::string script_name; // decoded, like the path
    std::string path_info;   // decoded; empty when the path has none
    bool has_body = false;
    std::string body;
    std::string content_type = "application/x-www-form-urlencoded";
};

// Reads the request named by OPTIONS for the program whose file name is
// PROGRAM_FILE, with BODY made from its data options.  False, with ERROR
// set, when the request cannot be read.
bool parse_request(const Options &options, const std::string &program_file, std::string body,
                   Request &request, std::string &error);

} // namespace norvel_run

#endif
