// SPDX-License-Identifier: MIT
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
#include "fastcgi_run.h"
#include "options.h"
#include "report.h"
#include "request.h"
#include "runner.h"
#include "spool_watch.h"
#include "template_run.h"

// Turns the command line into one of five jobs: help, version, a template page, one CGI run or a
// FastCGI run. Both kinds of run put each request through prepare(), give the result to a runner,
// then let check_outcome() and check_response() add to one list of findings, from which
// exit_status() and the printing work. An error in the preparation or the spool watch ends the run
// before the program is started.
extern char **environ;

namespace {

using namespace norvel_run;

// The status 4 of the help text's table, apart from the 126 and 127 that run() and run_fastcgi()
// return when the program cannot be started.
const int usage_failure = 4;

// Descriptors 0, 1 and 2 open, so that no pipe takes one of their numbers.
void open_standard_descriptors()
{
    // open() returns the lowest free descriptor and the loop counts upwards, so each gap is filled
    // by its own number: with only 1 closed, 0 is passed over and the open() for 1 returns 1.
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
    // parse_options() has refused -F together with -d or -G, so choosing by the form alone leaves
    // no data out. Without either, build_body() runs on an empty list.
    bool built = options.form.empty() ? build_body(options.data, body, error)
                                      : build_form(options.form, body, form_type, error);
    // The body is moved away here, and only when it was built; use request.body from this point
    // on, not body.
    if (!built || !parse_request(options, file, std::move(body), request, error))
        return false;
    // The form's type names the boundary that build_form() chose, so it replaces any type the
    // request has by now. This must come before build_environment(), which works from the finished
    // request.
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

    // The library reports the route a request takes when asked to.
    std::vector<std::string> entries = environment_entries(environment);
    // Added after print_request() and to the entries alone, so the listing that --verbose gives
    // does not show it.
    entries.push_back("NORVEL_RUN_ROUTES=1");
    Launch launch{options.program, std::move(entries), request.body, options.max_time};
    SpoolWatch spool;
    // The watch starts before the program does, since a body may be spooled at any moment of the
    // run.
    if (!options.spool.empty() && !spool.start(options.spool, error))
        return usage_error(error);
    Outcome outcome;
    int failure = run_program(launch, outcome);
    if (failure != 0) {
        fprintf(stderr, "norvel-run: cannot run %s: %s\n", options.program.c_str(),
                strerror(failure));
        // The shell's convention: 127 when the program is not found, 126 when it cannot be run for
        // another reason, such as EACCES.
        return failure == ENOENT ? 127 : 126;
    }

    std::vector<Finding> findings;
    check_outcome(outcome, request.body.size(), options.max_time, findings);
    Response response = check_response(outcome.out.kept, outcome.out.total,
                                       request.method == "HEAD", findings);
    // Needs the findings of both checks, and comes before the printing because print_findings()
    // words its result by this status.
    int status = exit_status(outcome, findings, options.strict);
    print_response(stdout, outcome, response);
    if (!options.spool.empty())
        spool.print(stdout);
    print_findings(stdout, findings, status);
    return status;
}

// --fastcgi: every request is prepared as for CGI, then sent to the one
// responder process in turn.
int run_fastcgi(const Options &options)
{
    std::vector<FastCgiRequest> requests;
    // An empty request is kept as a target too, so there is at least one, and requests.front()
    // below has something to return.
    std::vector<std::string> targets = {options.request};
    targets.insert(targets.end(), options.more_requests.begin(), options.more_requests.end());
    for (const std::string &target : targets) {
        Options one = options;
        one.request = target;
        Request request;
        Environment environment;
        std::string error;
        // Every request is prepared before the responder starts, so a mistake in the third one
        // stops the run before the first is sent.
        if (!prepare(one, request, environment, error))
            return usage_error(error);
        requests.push_back({std::move(request), std::move(environment)});
    }
    // The process's own environment: PATH, or with --pass-env norvel-run's
    // own without its CGI variables; the requests bring theirs.
    std::vector<std::string> process_environment = {"NORVEL_RUN_ROUTES=1"};
    for (const auto &[name, value] : requests.front().environment.variables) {
        if (name == "PATH" || (name == "TMPDIR" && !options.spool.empty()))
            process_environment.push_back(name + "=" + value);
    }
    SpoolWatch spool;
    std::string watch_error;
    if (!options.spool.empty() && !spool.start(options.spool, watch_error))
        return usage_error(watch_error);
    std::vector<Answer> answers;
    std::vector<pid_t> answered_by;
    std::string stop_report, process_output;
    bool stopped = false;
    int failure = run_responder(options.program, process_environment, requests, options.max_time,
                                options.workers, answers, answered_by, stop_report, stopped,
                                process_output);
    if (failure != 0) {
        fprintf(stderr, "norvel-run: cannot run %s: %s\n", options.program.c_str(),
                strerror(failure));
        return failure == ENOENT ? 127 : 126;
    }
    int worst = 0;
    // The same index serves answers, requests and answered_by, so the answers have to stand in the
    // order of the requests.
    for (size_t i = 0; i < answers.size(); i++) {
        const Request &request = requests[i].request;
        printf("==== request %zu: %s %s%s%s\n", i + 1, request.method.c_str(),
               request.path.c_str(), request.query.empty() ? "" : "?", request.query.c_str());
        if (options.workers > 0 && answered_by[i] > 0)
            printf("== answered by worker %ld\n", static_cast<long>(answered_by[i]));
        else if (options.workers > 0)
            printf("== answered by no worker that could be told\n");
        if (options.verbose)
            print_request(stdout, request, requests[i].environment);
        std::vector<Finding> findings;
        check_outcome(answers[i], 0, options.max_time, findings);
        Response response = check_response(answers[i].out.kept, answers[i].out.total,
                                           request.method == "HEAD", findings);
        int status = exit_status(answers[i], findings, options.strict);
        print_response(stdout, answers[i], response);
        print_findings(stdout, findings, status);
        // The highest status wins: answers with 0, 2 and 1 make the run end with 2.
        worst = status > worst ? status : worst;
    }
    if (!options.spool.empty())
        spool.print(stdout);
    printf("==== stop: %s\n", stop_report.c_str());
    if (!process_output.empty())
        printf("== the program's own output, outside requests\n%s\n", process_output.c_str());
    // A responder that did not stop as asked counts like a killed program: 0, 1 or 2 is raised to
    // 3, and a higher status is left alone.
    if (!stopped && worst < 3)
        worst = 3;
    return worst;
}

} // namespace

int main(int argc, char **argv)
{
    // Comes first, before any file, pipe or socket is opened that could take a standard
    // descriptor's number.
    open_standard_descriptors();
    Options options;
    std::string error;
    switch (parse_options(argc, argv, options, error)) {
    case Command::help: print_help(stdout); return 0;
    case Command::version: print_version(stdout); return 0;
    // The error is empty when getopt itself refused an option and has already printed its own
    // message.
    case Command::usage_error:
        return error.empty() ? usage_error("the command line is not understood")
                             : usage_error(error);
    case Command::render: return run_template(options.template_file, options.view_file);
    case Command::run: break;
    }
    return options.fastcgi ? run_fastcgi(options) : run(options);
}
