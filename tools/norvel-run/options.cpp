// SPDX-License-Identifier: MIT
#include "options.h"

#include <getopt.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "text.h"

namespace norvel_run {
namespace {

// Turns the arguments into an Options and a Command, and prints the help and version texts.
// parse_options() lets getopt_long() translate each argument into a code by the two tables below,
// and take_option() applies the codes one at a time. Rules that join several options are checked
// only after the loop, because options may come in any order. A helper that fails returns false or
// Command::usage_error and leaves its message in the error string. The codes for long-only options
// start at 256, above the letters and above 1, the code getopt gives a positional argument.
enum LongOnly {
    opt_data_binary = 256,
    opt_data_raw,
    opt_pass_env,
    opt_server_name,
    opt_server_port,
    opt_remote_addr,
    opt_script_name,
    opt_strict,
    opt_version,
    opt_fastcgi,
    opt_spool,
    opt_workers,
    opt_template,
    opt_view,
};

// The null flag in each entry makes getopt_long() return the last column, so --data and -d arrive
// as the same 'd', and --timeout as the 'm' of --max-time. getopt_long() also accepts a shortened
// name while it is unambiguous: --st means --strict until another option starts with "st". The
// entry of zeros ends the table and must stay last.
const option long_options[] = {
    {"data", required_argument, nullptr, 'd'},
    {"data-binary", required_argument, nullptr, opt_data_binary},
    {"data-raw", required_argument, nullptr, opt_data_raw},
    {"form", required_argument, nullptr, 'F'},
    {"get", no_argument, nullptr, 'G'},
    {"header", required_argument, nullptr, 'H'},
    {"cookie", required_argument, nullptr, 'b'},
    {"request", required_argument, nullptr, 'X'},
    {"env", required_argument, nullptr, 'e'},
    {"unset", required_argument, nullptr, 'u'},
    {"pass-env", no_argument, nullptr, opt_pass_env},
    {"server-name", required_argument, nullptr, opt_server_name},
    {"server-port", required_argument, nullptr, opt_server_port},
    {"remote-addr", required_argument, nullptr, opt_remote_addr},
    {"script-name", required_argument, nullptr, opt_script_name},
    {"max-time", required_argument, nullptr, 'm'},
    {"timeout", required_argument, nullptr, 'm'},
    {"strict", no_argument, nullptr, opt_strict},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, opt_version},
    {"fastcgi", no_argument, nullptr, opt_fastcgi},
    {"spool", required_argument, nullptr, opt_spool},
    {"workers", required_argument, nullptr, opt_workers},
    {"template", required_argument, nullptr, opt_template},
    {"view", required_argument, nullptr, opt_view},
    {nullptr, 0, nullptr, 0},
};

// The leading "-" makes getopt hand over the program and the request in
// the order they come, among the options, whatever POSIXLY_CORRECT says.
const char short_options[] = "-d:F:GH:b:X:e:u:m:vh";

// Takes the text only if strtod() used all of it: "2.5" gives 2.5, while "10s" stops at the "s"
// and "" leaves end at the start, so both fail. SECONDS keeps its old value on failure.
bool parse_seconds(const char *text, double &seconds)
{
    char *end = nullptr;
    double value = strtod(text, &end);
    // isfinite() has to be asked, since a NaN would pass both comparisons; it also catches "inf"
    // and numbers too large for a double. Zero passes, as it stands for no limit.
    if (end == text || *end != '\0' || !isfinite(value) || value < 0 || value > 1e6)
        return false;
    seconds = value;
    return true;
}

// Fills the places in order: the first argument is the program, the second the request, and the
// rest are further requests. An empty string marks a place as not yet filled.
bool take_positional(const char *argument, Options &options, std::string &error)
{
    if (options.program.empty()) {
        options.program = argument;
        // An empty path would look like a program not given, and the next argument would then be
        // taken for the program.
        if (options.program.empty()) {
            error = "the program's path is empty";
            return false;
        }
        return true;
    }
    if (options.request.empty()) {
        options.request = argument;
        return true;
    }
    // More requests are for --fastcgi, which may come after them.
    options.more_requests.push_back(argument);
    return true;
}

// -b: cookies as curl sends them, which become a Cookie header.  curl reads
// an argument without "=" as a cookie file; norvel-run reads no files.
bool take_cookies(const char *argument, Options &options, std::string &error)
{
    // Only the presence of a "=" is tested, so 'a=1; b=2' passes as one argument, while
    // 'cookies.txt' is refused.
    if (strchr(argument, '=') == nullptr) {
        error = std::string("-b wants cookies 'NAME=VALUE; ...', not '") + argument +
                "' (cookie files are not read)";
        return false;
    }
    // Stored among the -H headers in command-line order, so that cookies need no field of their
    // own in Options.
    options.headers.push_back(std::string("Cookie: ") + argument);
    return true;
}

// Refuses an empty name because an empty string in Options means that the option was not given.
// Without this, --template "" would be taken for a run without a template and end in a question
// about the missing program.
bool take_file(const char *option, const char *argument, std::string &file, std::string &error)
{
    file = argument;
    if (file.empty()) {
        error = std::string(option) + " wants a file";
        return false;
    }
    return true;
}

// --template renders a page and runs nothing: no program, no request.
Command check_render(const Options &options, std::string &error)
{
    // Testing the program is enough to rule out a request too, since take_positional() fills the
    // program first.
    if (!options.program.empty()) {
        error = "--template renders a page and runs no program ('" + options.program + "')";
        return Command::usage_error;
    }
    return Command::render;
}

// Applies one option; false on a usage error.
bool take_option(int code, const char *argument, Options &options, std::string &error)
{
    // ARGUMENT is null for options declared with no_argument, so their cases must not read it. The
    // help and version codes do not get here, as parse_options() returns on them first. Options
    // that fill a vector add up when repeated; for those that fill a single value, such as -X, the
    // last one counts.
    switch (code) {
    // Code 1 comes from the leading "-" of short_options: an argument that is no option, in its
    // place among the others.
    case 1: return take_positional(argument, options, error);
    // The three data options share one list, with the kind beside each argument, so that the order
    // in which they were mixed on the command line is kept for joining them.
    case 'd': options.data.push_back({DataOption::Kind::data, argument}); return true;
    case opt_data_binary: options.data.push_back({DataOption::Kind::binary, argument}); return true;
    case opt_data_raw: options.data.push_back({DataOption::Kind::raw, argument}); return true;
    case 'F': options.form.push_back(argument); return true;
    case 'G': options.data_in_query = true; return true;
    case 'H': options.headers.push_back(argument); return true;
    case 'b': return take_cookies(argument, options, error);
    case 'X': options.method = argument; return true;
    case 'e': options.settings.push_back(argument); return true;
    case 'u': options.unset.push_back(argument); return true;
    case opt_pass_env: options.pass_environment = true; return true;
    case opt_server_name: options.server_name = argument; return true;
    case opt_remote_addr: options.remote_addr = argument; return true;
    case opt_strict: options.strict = true; return true;
    case opt_fastcgi: options.fastcgi = true; return true;
    // An empty directory is refused because the rest of the program reads an empty spool as no
    // --spool at all.
    case opt_spool:
        options.spool = argument;
        if (options.spool.empty()) {
            error = "--spool wants a directory";
            return false;
        }
        return true;
    case 'v': options.verbose = true; return true;
    case opt_template: return take_file("--template", argument, options.template_file, error);
    case opt_view: return take_file("--view", argument, options.view_file, error);
    // The flag tells an empty script name, given on purpose, from an option that was not given;
    // the string alone could not.
    case opt_script_name:
        options.has_script_name = true;
        options.script_name = argument;
        return true;
    // The port stays text, and is_port() decides whether it is one. It is stored before the test,
    // but a failure ends the parsing, so a refused port is not used.
    case opt_server_port:
        options.server_port = argument;
        if (!is_port(options.server_port)) {
            error =
                std::string("--server-port wants a number from 1 to 65535, not '") + argument + "'";
            return false;
        }
        return true;
    case opt_workers: {
        char *end;
        long count = strtol(argument, &end, 10);
        // strtol() would skip blanks and take a sign, so the first character must be a digit: " 4"
        // and "+4" are refused. "4x" fails because end stops at the "x", and a number too large
        // for a long comes back as LONG_MAX, which is over 1024. "08" is 8, as the base is fixed
        // at 10.
        if (argument[0] < '0' || argument[0] > '9' || *end != '\0' || count < 1 || count > 1024) {
            error = std::string("--workers wants a number from 1 to 1024, not '") + argument + "'";
            return false;
        }
        // The range check above makes the cast to int lossless.
        options.workers = static_cast<int>(count);
        return true;
    }
    case 'm':
        if (!parse_seconds(argument, options.max_time)) {
            error = std::string("--max-time wants a number of seconds, not '") + argument + "'";
            return false;
        }
        return true;
    // Reached with '?' after getopt has refused an option or missed its argument. The error stays
    // empty, and main() then prints a general message.
    default: return false;
    }
}

} // namespace

Command parse_options(int argc, char **argv, Options &options, std::string &error)
{
    // optind is getopt's global position in argv; setting it to 1 starts the scan at the first
    // argument after the program's name.
    optind = 1;
    int code;
    while ((code = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1) {
        // Help and version end the parsing at once, before the rules after the loop. Order still
        // matters: '--help --workers 0' prints the help, but '--workers 0 --help' fails on the
        // workers first.
        if (code == 'h')
            return Command::help;
        if (code == opt_version)
            return Command::version;
        if (!take_option(code, optarg, options, error))
            return Command::usage_error;
    }
    // What follows "--" comes here.
    for (int i = optind; i < argc; i++) {
        if (!take_positional(argv[i], options, error))
            return Command::usage_error;
    }
    // Must come before the test for a program, because a render has none and would otherwise be
    // refused.
    if (!options.template_file.empty())
        return check_render(options, error);
    // No template was given if this is reached, so a view has nothing to fill.
    if (!options.view_file.empty()) {
        error = "--view goes with --template";
        return Command::usage_error;
    }
    if (options.program.empty()) {
        error = "which program should run?";
        return Command::usage_error;
    }
    // Both would make the request's body, and prepare() builds it from the form alone when there
    // is one, so without this rule the data would be dropped in silence.
    if (!options.form.empty() && (!options.data.empty() || options.data_in_query)) {
        error = "-F makes a multipart body, which goes with neither -d nor -G";
        return Command::usage_error;
    }
    // take_option() accepts no count below 1, so a value above 0 means that --workers was given.
    if (!options.fastcgi && options.workers > 0) {
        error = "--workers is for --fastcgi";
        return Command::usage_error;
    }
    // Waits until here because --fastcgi may follow the requests. The usual cause is a request
    // without quotes: in './a.cgi POST /a.cgi' the request becomes "POST" and "/a.cgi" is left
    // over, which is why the message shows the quoted form.
    if (!options.fastcgi && !options.more_requests.empty()) {
        error = "unexpected argument '" + options.more_requests.front() +
                "' (give the request as one argument, such as 'POST /form.cgi')";
        return Command::usage_error;
    }
    // From here on the program is not empty, a form excludes data, and workers or further requests
    // imply --fastcgi; run() and run_fastcgi() build on this.
    return Command::run;
}

void print_version(FILE *out)
{
    fprintf(out, "norvel-run %s\n", NORVEL_VERSION);
}

void print_help(FILE *out)
{
    fputs("usage: norvel-run [OPTION]... PROGRAM [REQUEST] [OPTION]...\n"
          "       norvel-run --fastcgi [OPTION]... PROGRAM [REQUEST]... [OPTION]...\n"
          "       norvel-run --template FILE [--view FILE]\n"
          "\n"
          "Runs the CGI program PROGRAM on one request, the way a web server would, and\n"
          "shows its header block, its body, its standard error and its exit status apart.\n"
          "Then it checks the response as a server would and says what is wrong.\n"
          "\n"
          "REQUEST is 'METHOD TARGET [PROTOCOL]' or just TARGET, where TARGET is\n"
          "/PATH[?QUERY] or http[s]://HOST[:PORT]/PATH[?QUERY]; without one it is\n"
          "/NAME, NAME being PROGRAM's file name.  The method is GET, or POST when a\n"
          "body is given; -X and the request's own method take precedence.\n"
          "\n"
          "  norvel-run ./form.cgi 'POST /form.cgi?lang=en' -d 'user=ann%21&x'\n"
          "  norvel-run ./search.cgi 'GET /search.cgi?q=a+b'\n"
          "  norvel-run --fastcgi ./search.cgi /search.cgi?q=a /search.cgi?q=b\n"
          "  norvel-run ./notes-api.cgi /notes-api.cgi/3 -X PUT \\\n"
          "      -H 'Content-Type: application/json' --data-binary @item.json\n"
          "\n"
          "The request:\n"
          "  -d, --data DATA         a body, as curl sends it; @FILE reads FILE (@- the\n"
          "                          standard input) and drops its CR and LF bytes;\n"
          "                          several are joined with '&'\n"
          "      --data-binary DATA  the same, but @FILE is sent exactly as it is\n"
          "      --data-raw DATA     the same, but DATA is never a file name\n"
          "  -F, --form NAME=VALUE   a field of a multipart/form-data body, as curl sends\n"
          "                          it: NAME=@FILE[;type=TYPE][;filename=NAME] a file,\n"
          "                          NAME=<FILE a text field read from FILE; several\n"
          "                          make one form, in order\n"
          "  -G, --get               put the data in the query string instead, with GET\n"
          "  -H, --header 'NAME: VALUE'\n"
          "                          a request header: Content-Type becomes CONTENT_TYPE,\n"
          "                          Content-Length CONTENT_LENGTH, others HTTP_NAME;\n"
          "                          'NAME:' removes it, 'NAME;' sends it empty\n"
          "  -b, --cookie 'NAME=VALUE; ...'\n"
          "                          cookies, as a Cookie header (HTTP_COOKIE); several\n"
          "                          are joined with '; '\n"
          "  -X, --request METHOD    the request method: any token (PUT, DELETE...);\n"
          "                          a body given goes with it\n"
          "\n"
          "The environment (it holds the CGI variables, PATH and nothing else):\n"
          "      --server-name NAME  SERVER_NAME (localhost, or the URL's host)\n"
          "      --server-port PORT  SERVER_PORT (80, 443 for https, or the URL's port)\n"
          "      --remote-addr ADDR  REMOTE_ADDR (127.0.0.1)\n"
          "      --script-name PATH  SCRIPT_NAME, a leading part of the path; the rest is\n"
          "                          PATH_INFO (default: the path up to and including the\n"
          "                          first segment that is PROGRAM's file name, else all)\n"
          "  -e, --env NAME=VALUE    set a variable, over any other; -e NAME passes\n"
          "                          NAME on from norvel-run's own environment\n"
          "  -u, --unset NAME        remove a variable, PATH or a CGI variable too\n"
          "      --pass-env          start from norvel-run's own environment (without its\n"
          "                          CGI and HTTP_ variables) instead of PATH alone\n"
          "\n"
          "Running and checking:\n"
          "  -m, --max-time SECONDS  the time limit (10; 0 for none); then the program's\n"
          "                          process group is killed\n"
          "      --timeout SECONDS   the same as --max-time\n"
          "      --strict            count warnings as errors\n"
          "  -v, --verbose           show the request's environment before running it\n"
          "      --fastcgi           run PROGRAM as a FastCGI responder (a listening\n"
          "                          socket on its standard input) and send it each\n"
          "                          REQUEST given in turn, on one kept connection, the\n"
          "                          options applying to all; each answer is checked,\n"
          "                          its application status shown as the exit status;\n"
          "                          then SIGTERM must make it exit with status 0\n"
          "      --spool DIR         run the program with TMPDIR=DIR (where the library\n"
          "                          spools when the program names no directory) and\n"
          "                          show whether a body was spooled in DIR\n"
          "      --workers N         with --fastcgi: run it as a pool of N workers\n"
          "                          (NORVEL_FASTCGI_WORKERS=N), each request on a\n"
          "                          connection of its own, and show which worker\n"
          "                          answered\n"
          "\n"
          "Pages from templates (no program runs):\n"
          "      --template FILE     render the template FILE to standard output, or show\n"
          "                          where and why it is refused, with its line\n"
          "      --view FILE         the values, as a JSON object: strings, integers and\n"
          "                          booleans are values, arrays lists, objects items\n"
          "                          (none: an empty view)\n"
          "  -h, --help              show this help\n"
          "      --version           show the version\n"
          "\n"
          "The program runs in its own directory, with the body on its standard input.\n"
          "\n"
          "Exit status:\n"
          "  0  a server would send the response (it may have warnings)\n"
          "  1  a server would reject the response, or it has warnings under --strict\n"
          "  2  the program exited with a status other than 0\n"
          "  3  the program was killed by a signal or ran out of time\n"
          "  4  norvel-run was used wrongly or could not read its data\n"
          "  126, 127  the program could not be run, or was not found\n"
          "With --template: 0 rendered, 1 the template or the view refused, 4 as above.\n"
          "See norvel-run(1).\n",
          out);
}

} // namespace norvel_run
