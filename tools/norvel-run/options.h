/* SPDX-License-Identifier: MIT */
// The command line of norvel-run.
#ifndef NORVEL_RUN_OPTIONS_H
#define NORVEL_RUN_OPTIONS_H

#include <stdio.h>

#include <string>
#include <vector>

namespace norvel_run {

// One -d, --data-binary or --data-raw argument, as given.
struct DataOption {
    enum class Kind { data, binary, raw };
    Kind kind;
    std::string argument;
};

struct Options {
    std::string program;
    std::string request; // "METHOD TARGET [PROTOCOL]" or "TARGET"; empty when not given
    std::vector<DataOption> data;
    std::vector<std::string> form; // -F, as given
    bool data_in_query = false; // -G
    std::string method;         // -X, empty when not given
    std::vector<std::string> headers;
    std::vector<std::string> settings; // -e NAME=VALUE or -e NAME
    std::vector<std::string> unset;    // -u NAME
    bool pass_environment = false;
    std::string server_name; // empty: from the request's URL, or localhost
    std::string server_port; // empty: from the request's URL, or the scheme's port
    std::string remote_addr = "127.0.0.1";
    bool has_script_name = false;
    std::string script_name;
    double max_time = 10.0; // seconds; 0 for no limit
    bool strict = false;
    bool verbose = false;
    // --fastcgi: run the program as a responder; it may be sent more
    // requests than one, in turn.
    bool fastcgi = false;
    // --workers N: a pool of N workers (NORVEL_FASTCGI_WORKERS), each
    // request on a connection of its own; 0 for one responder.
    int workers = 0;
    std::vector<std::string> more_requests;
    // --spool DIR: the program's TMPDIR, watched for bodies spooled in it;
    // empty when not given.
    std::string spool;
    // --template FILE [--view FILE]: render a page instead of running a
    // program; both empty when not given.
    std::string template_file;
    std::string view_file;
};

enum class Command { run, render, help, version, usage_error };

// Reads the command line into OPTIONS.  On a usage error, ERROR says what
// is wrong (getopt itself has already complained about unknown options).
Command parse_options(int argc, char **argv, Options &options, std::string &error);

void print_help(FILE *out);
void print_version(FILE *out);

} // namespace norvel_run

#endif
