// norvel-run: runs a CGI program on one request, described the way curl
// describes one, shows what the program answered and checks the answer as
// a web server would.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "body.h"
#include "check.h"
#include "environment.h"
#include "form.h"
#include "options.h"
#include "report.h"
#include "request.h"
#include "runner.h"

extern char **environ;

namespace {

using namespace norvel_run;

const int usage_failure = 4;

// Descriptors 0, 1 and 2 open, so that no pipe takes one of their numbers.
void open_standard_descriptors()
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            open("/dev/null", O_RDWR);
    }
}

int usage_error(const std::string &error)
{
    fprintf(stderr, "norvel-run: %s\nTry 'norvel-run --help'.\n", error.c_str());
    return usage_failure;
}

// The request, its body and its environment, from the command line.
bool prepare(const Options &options, Request &request, Environment &environment, std::string &error)
{
    std::string file = program_file_name(options.program);
    if (file.empty()) {
        error = "'" + options.program + "' names a directory, not a program";
        return false;
    }
    std::string body;
    std::string form_type;
    bool built = options.form.empty() ? build_body(options.data, body, error)
                                      : build_form(options.form, body, form_type, error);
    if (!built || !parse_request(options, file, std::move(body), request, error))
        return false;
    if (!form_type.empty())
        request.content_type = form_type;
    return build_environment(options, request, environ, environment, error);
}

int run(const Options &options)
{
    Request request;
    Environment environment;
    std::string error;
    if (!prepare(options, request, environment, error))
        return usage_error(error);
    if (options.verbose)
        print_request(stdout, request, environment);

    Launch launch{options.program, environment_entries(environment), request.body,
                  options.max_time};
    Outcome outcome;
    int failure = run_program(launch, outcome);
    if (failure != 0) {
        fprintf(stderr, "norvel-run: cannot run %s: %s\n", options.program.c_str(),
                strerror(failure));
        return failure == ENOENT ? 127 : 126;
    }

    std::vector<Finding> findings;
    check_outcome(outcome, request.body.size(), options.max_time, findings);
    Response response = check_response(outcome.out.kept, outcome.out.total, findings);
    int status = exit_status(outcome, findings, options.strict);
    print_response(stdout, outcome, response);
    print_findings(stdout, findings, status);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    open_standard_descriptors();
    Options options;
    std::string error;
    switch (parse_options(argc, argv, options, error)) {
    case Command::help: print_help(stdout); return 0;
    case Command::version: print_version(stdout); return 0;
    case Command::usage_error:
        return error.empty() ? usage_error("the command line is not understood")
                             : usage_error(error);
    case Command::run: break;
    }
    return run(options);
}
