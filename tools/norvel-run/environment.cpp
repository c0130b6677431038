// SPDX-License-Identifier: MIT
#include "environment.h"

#include "text.h"

namespace norvel_run {
namespace {

// The variables a server sets for a CGI program, which a caller's own
// environment must not bring in behind the request's back.
const char *const meta_variables[] = {
    "AUTH_TYPE",       "CONTENT_LENGTH",  "CONTENT_TYPE", "GATEWAY_INTERFACE", "PATH_INFO",
    "PATH_TRANSLATED", "QUERY_STRING",    "REMOTE_ADDR",  "REMOTE_HOST",       "REMOTE_IDENT",
    "REMOTE_USER",     "REQUEST_METHOD",  "SCRIPT_NAME",  "SERVER_NAME",       "SERVER_PORT",
    "SERVER_PROTOCOL", "SERVER_SOFTWARE", "HTTPS",
};

// HTTP_ is matched as a prefix because those names follow the request's headers and cannot be
// listed. HTTPS lacks the underscore, which is why the table has it.
bool is_meta_variable(std::string_view name)
{
    if (name.compare(0, 5, "HTTP_") == 0)
        return true;
    for (const char *meta : meta_variables) {
        if (name == meta)
            return true;
    }
    return false;
}

// Value of NAME in a NULL-ended array of NAME=VALUE strings, or null.
const char *caller_value(const char *const *caller, std::string_view name)
{
    // The length test keeps text[name.size()] inside the entry, and the '=' test keeps PATH from
    // matching "PATHEXT=x". The pointer returned leads into the caller's own string.
    for (const char *const *entry = caller; *entry != nullptr; entry++) {
        std::string_view text(*entry);
        if (text.size() > name.size() && text.compare(0, name.size(), name) == 0 &&
            text[name.size()] == '=')
            return *entry + name.size() + 1;
    }
    return nullptr;
}

// Without pass_environment only PATH is taken over; with it, everything but the variables that
// describe a request.
void add_caller_variables(const Options &options, const char *const *caller,
                          Environment &environment)
{
    if (!options.pass_environment) {
        // Kept so that a program written in a script language finds its tools.
        if (const char *path = caller_value(caller, "PATH"))
            set_variable(environment, "PATH", path);
        return;
    }
    for (const char *const *entry = caller; *entry != nullptr; entry++) {
        std::string_view text(*entry);
        size_t equals = text.find('=');
        // An entry without '=' is skipped. Of two entries with the same name, the later value
        // stays.
        if (equals != text.npos && !is_meta_variable(text.substr(0, equals)))
            set_variable(environment, text.substr(0, equals), text.substr(equals + 1));
    }
}

// The option wins over the port in the URL, and that over the scheme's default.
std::string default_port(const Options &options, const Request &request)
{
    if (!options.server_port.empty())
        return options.server_port;
    if (!request.url_port.empty())
        return request.url_port;
    return request.https ? "443" : "80";
}

// Runs after the caller's variables, so these values replace any of the same name.
void add_meta_variables(const Options &options, const Request &request, Environment &environment)
{
    set_variable(environment, "GATEWAY_INTERFACE", "CGI/1.1");
    set_variable(environment, "SERVER_SOFTWARE", "norvel-run/" NORVEL_VERSION);
    set_variable(environment, "SERVER_NAME",
                 !options.server_name.empty() ? options.server_name
                 : !request.url_host.empty()  ? request.url_host
                                              : std::string("localhost"));
    set_variable(environment, "SERVER_PORT", default_port(options, request));
    set_variable(environment, "SERVER_PROTOCOL", request.protocol);
    set_variable(environment, "REMOTE_ADDR", options.remote_addr);
    set_variable(environment, "REQUEST_METHOD", request.method);
    set_variable(environment, "SCRIPT_NAME", request.script_name);
    // PATH_INFO is left unset when empty, while QUERY_STRING is set even without a query, as RFC
    // 3875 requires.
    if (!request.path_info.empty())
        set_variable(environment, "PATH_INFO", request.path_info);
    set_variable(environment, "QUERY_STRING", request.query);
    // Goes by has_body and not by the size: a body of no bytes still gives CONTENT_LENGTH "0".
    if (request.has_body) {
        set_variable(environment, "CONTENT_LENGTH", std::to_string(request.body.size()));
        set_variable(environment, "CONTENT_TYPE", request.content_type);
    }
    if (request.https)
        set_variable(environment, "HTTPS", "on");
}

// Content-Type and Content-Length have variables of their own; every other
// header NAME becomes HTTP_NAME, upper-cased, with "-" (and any other
// byte that is not a letter or digit) as "_".
std::string variable_for_header(std::string_view name)
{
    if (same_name(name, "Content-Type"))
        return "CONTENT_TYPE";
    if (same_name(name, "Content-Length"))
        return "CONTENT_LENGTH";
    // "X-Trace-2" becomes HTTP_X_TRACE_2. Names that differ only in such replaced bytes share one
    // variable, and add_header then joins their values.
    std::string variable = "HTTP_";
    for (char c : name) {
        if (c >= 'a' && c <= 'z')
            variable += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            variable += c;
        else
            variable += '_';
    }
    return variable;
}

bool has_control_byte(std::string_view text)
{
    for (char c : text) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are not taken for control bytes.
        unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7f)
            return true;
    }
    return false;
}

// Applies one -H.  As in curl, "Name:" with nothing after it removes the
// header and "Name;" sends it empty.  A header given twice is one field,
// its values joined with ", " ("; " for Cookie, as cookies are joined).
bool add_header(std::string_view header, Environment &environment, std::string &error)
{
    size_t colon = header.find(':');
    // The ';' form applies only without a colon: "X-A;" is the name X-A sent empty, while "X-A:
    // b;" has the value "b;".
    bool empty_form = colon == header.npos && !header.empty() && header.back() == ';';
    std::string_view name = header.substr(0, empty_form ? header.size() - 1 : colon);
    // With neither form COLON is npos and adding 1 wraps to 0, so substr stays in range; the next
    // test then refuses the header.
    std::string_view value = empty_form ? "" : trim_blanks(header.substr(colon + 1));
    if ((colon == header.npos && !empty_form) || !is_token(name) || has_control_byte(value)) {
        error = "the header '" + visible(header) + "' is not 'Name: value'";
        return false;
    }
    std::string variable = variable_for_header(name);
    if (!empty_form && value.empty()) {
        unset_variable(environment, variable);
        return true;
    }
    const std::string *earlier = find_variable(environment, variable);
    // Only HTTP_ variables are joined, and one found here comes from an earlier -H, as the
    // caller's were filtered out. "X-A: 1" and "X-A: 2" give "1, 2". Content-Type and
    // Content-Length replace the value made from the request.
    if (earlier != nullptr && variable.compare(0, 5, "HTTP_") == 0) {
        std::string joined = *earlier + (variable == "HTTP_COOKIE" ? "; " : ", ");
        joined += value;
        set_variable(environment, variable, joined);
    } else {
        set_variable(environment, variable, value);
    }
    return true;
}

// Applies one -e: NAME=VALUE, or NAME alone for norvel-run's own NAME.
bool add_setting(std::string_view setting, const char *const *caller, Environment &environment,
                 std::string &error)
{
    size_t equals = setting.find('=');
    // Without '=' EQUALS is npos and the whole setting is the name.
    std::string_view name = setting.substr(0, equals);
    if (!is_variable_name(name)) {
        error = "-e wants NAME=VALUE or NAME, not '" + visible(setting) +
                "' (a header goes with -H 'Name: value')";
        return false;
    }
    if (equals != setting.npos)
        set_variable(environment, name, setting.substr(equals + 1));
    else if (const char *value = caller_value(caller, name))
        set_variable(environment, name, value);
    return true;
}

} // namespace

// Replaces in place or appends, so a name occurs once in the list; unset_variable and
// find_variable rely on this when they stop at the first match.
void set_variable(Environment &environment, std::string_view name, std::string_view value)
{
    for (auto &variable : environment.variables) {
        if (variable.first == name) {
            variable.second = std::string(value);
            return;
        }
    }
    environment.variables.emplace_back(std::string(name), std::string(value));
}

void unset_variable(Environment &environment, std::string_view name)
{
    auto &variables = environment.variables;
    for (auto at = variables.begin(); at != variables.end(); ++at) {
        if (at->first == name) {
            // erase invalidates the iterator, so the loop must not go on after it.
            variables.erase(at);
            return;
        }
    }
}

// The pointer is good only until the list changes.
const std::string *find_variable(const Environment &environment, std::string_view name)
{
    for (const auto &variable : environment.variables) {
        if (variable.first == name)
            return &variable.second;
    }
    return nullptr;
}

std::vector<std::string> environment_entries(const Environment &environment)
{
    std::vector<std::string> entries;
    for (const auto &variable : environment.variables)
        entries.push_back(variable.first + "=" + variable.second);
    return entries;
}

// Each step may override the ones before it: the caller's variables, the request's, -H, -e, and
// last -u, which can thus remove even REQUEST_METHOD. On failure ENVIRONMENT is left partly built.
bool build_environment(const Options &options, const Request &request, const char *const *caller,
                       Environment &environment, std::string &error)
{
    environment.variables.clear();
    add_caller_variables(options, caller, environment);
    add_meta_variables(options, request, environment);
    for (const std::string &header : options.headers) {
        if (!add_header(header, environment, error))
            return false;
    }
    // --spool's TMPDIR first, so that -e can still set another.
    if (!options.spool.empty() &&
        !add_setting("TMPDIR=" + options.spool, caller, environment, error))
        return false;
    for (const std::string &setting : options.settings) {
        if (!add_setting(setting, caller, environment, error))
            return false;
    }
    for (const std::string &name : options.unset) {
        if (!is_variable_name(name)) {
            error = "-u wants a variable's name, not '" + visible(name) + "'";
            return false;
        }
        // Removing a variable that is not set does nothing.
        unset_variable(environment, name);
    }
    return true;
}

} // namespace norvel_run
