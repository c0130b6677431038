// SPDX-License-Identifier: MIT
#include "request.h"

#include <vector>

#include "text.h"

namespace norvel_run {
namespace {

// Builds a Request from the parsed options: the request line is cut into words, its target into
// origin, path and query, and the path into SCRIPT_NAME and PATH_INFO. parse_request runs the
// steps in a fixed order, since the split needs the decoded path and the default method depends on
// whether data was given. The helpers return false with the error text set, and the first failure
// ends the work, leaving the Request partly filled. Words are separated by any run of spaces and
// tabs.
std::vector<std::string> split_words(const std::string &line)
{
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = line.find_first_of(" \t", at);
        // For the last word END is npos, so the length reaches past the end and substr stops at
        // the line's end; the next search then starts at npos, finds nothing and ends the loop.
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

bool starts_with_ci(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && same_name(text.substr(0, prefix.size()), prefix);
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Lets decode_path test both digits with a simple "below zero".
    return -1;
}

// The path with its %XX escapes decoded, as CGI passes it ("+" stays).
bool decode_path(std::string_view raw, std::string &path, std::string &error)
{
    path.clear();
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] != '%') {
            path += raw[i];
            continue;
        }
        // Both digits must lie inside the path: "%2F" at the very end passes, "%2" does not. The
        // second digit is looked at only when the first is good, which keeps the index below in
        // range.
        int high = i + 2 < raw.size() ? hex_digit(raw[i + 1]) : -1;
        int low = high >= 0 ? hex_digit(raw[i + 2]) : -1;
        if (low < 0) {
            error = "the path holds a '%' without two hexadecimal digits after it";
            return false;
        }
        if (high == 0 && low == 0) {
            error = "the path holds %00, which no environment variable can carry";
            return false;
        }
        // "%41" gives 4 * 16 + 1 = 65, an "A".
        path += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own step passes the "%".
        i += 2;
    }
    return true;
}

// HOST[:PORT] of an absolute URL; an IPv6 address stays in its brackets.
bool split_authority(std::string_view authority, Request &request, std::string &error)
{
    size_t host_end = authority.find(':');
    if (!authority.empty() && authority[0] == '[') {
        size_t bracket = authority.find(']');
        // The first ":" of an IPv6 address lies inside the brackets, so the end is taken from the
        // "]" instead: "[::1]:8080" splits into "[::1]" and ":8080". Without a "]" the host comes
        // out empty and is refused below.
        host_end = bracket == authority.npos ? 0 : bracket + 1; // no host without the "]"
    }
    if (host_end == authority.npos)
        host_end = authority.size();
    request.url_host = std::string(authority.substr(0, host_end));
    std::string_view rest = authority.substr(host_end);
    bool bad_port = !rest.empty() && (rest[0] != ':' || !is_port(rest.substr(1)));
    // An "@" is refused, so a URL with a user name, as in "ann@host", is an error and not an odd
    // host.
    if (request.url_host.empty() || request.url_host.find('@') != std::string::npos || bad_port) {
        error = "the URL's host '" + std::string(authority) + "' is not HOST or HOST:PORT";
        return false;
    }
    if (!rest.empty())
        request.url_port = std::string(rest.substr(1));
    return true;
}

// Takes "http[s]://HOST[:PORT]" off an absolute URL and leaves its path
// and query in TARGET.
bool take_url_origin(std::string &target, Request &request, std::string &error)
{
    request.https = starts_with_ci(target, "https://");
    std::string rest = target.substr(request.https ? 8 : 7);
    size_t end = rest.find_first_of("/?");
    if (end == std::string::npos)
        end = rest.size();
    if (!split_authority(std::string_view(rest).substr(0, end), request, error))
        return false;
    target = rest.substr(end);
    if (target.empty() || target[0] == '?')
        target = "/" + target;
    return true;
}

bool parse_target(std::string target, Request &request, std::string &error)
{
    // Drops a fragment, which is no part of a request. This comes first so that a "?" after the
    // "#" is not taken for a query; without a "#", find gives npos and the target stays whole.
    target = target.substr(0, target.find('#'));
    if (starts_with_ci(target, "http://") || starts_with_ci(target, "https://")) {
        if (!take_url_origin(target, request, error))
            return false;
    } else if (target.empty() || target[0] != '/') {
        error = "the request's target '" + target +
                "' is neither /PATH[?QUERY] nor http[s]://HOST/PATH[?QUERY]";
        return false;
    }
    size_t question = target.find('?');
    // Splits at the first "?" only; later ones stay in the query, which is not decoded.
    if (question != std::string::npos)
        request.query = target.substr(question + 1);
    return decode_path(std::string_view(target).substr(0, question), request.path, error);
}

// The method and target from the request line; the program's own path
// when there is no target.
bool parse_request_line(const Options &options, const std::string &program_file, Request &request,
                        std::string &error)
{
    std::vector<std::string> words = split_words(options.request);
    if (words.size() > 3) {
        error = "the request '" + options.request + "' is more than METHOD TARGET PROTOCOL";
        return false;
    }
    if (words.empty())
        words.push_back("/" + program_file);
    // A single word is the target, never a method, so "POST" alone is refused by parse_target for
    // lacking a "/". The method stays empty then, and parse_request chooses it.
    if (words.size() >= 2)
        request.method = words[0];
    if (words.size() == 3) {
        request.protocol = words[2];
        // Wants a token before a "/": "HTTP/1.1" passes, "HTTP" does not.
        size_t slash = request.protocol.find('/');
        if (slash == std::string::npos || !is_token(request.protocol.substr(0, slash))) {
            error = "the protocol '" + request.protocol + "' is not of the form HTTP/1.1";
            return false;
        }
    }
    return parse_target(words.size() == 1 ? words[0] : words[1], request, error);
}

// Where SCRIPT_NAME ends by default: after the first segment that names
// the program's file, or at the end when none does (the program is then
// reached under another name, as through an alias).
size_t end_of_segment_naming(const std::string &path, const std::string &program_file)
{
    size_t at = 0; // at a '/'
    while (at < path.size()) {
        size_t next = path.find('/', at + 1);
        size_t end = next == std::string::npos ? path.size() : next;
        // Compares the whole segment, so "form.cgi2" does not match "form.cgi". For
        // "/cgi/form.cgi/3" the second segment matches and the result is 13, which makes
        // SCRIPT_NAME "/cgi/form.cgi" and PATH_INFO "/3".
        if (path.compare(at + 1, end - at - 1, program_file) == 0)
            return end;
        at = end;
    }
    return path.size();
}

// SCRIPT_NAME is a leading part of the path that ends at a segment's end,
// and PATH_INFO is the rest.
bool split_script_name(const Options &options, const std::string &program_file, Request &request,
                       std::string &error)
{
    // The path is already decoded here, so a "/" written as %2F separates segments like any other.
    const std::string &path = request.path;
    size_t end = end_of_segment_naming(path, program_file);
    if (options.has_script_name) {
        const std::string &script = options.script_name;
        // "/a" is refused for the path "/abc", where a "b" follows, but fits "/a/bc". Once the
        // first comparison holds, the script name is no longer than the path, so the index after
        // it stays in range.
        bool leading = path.compare(0, script.size(), script) == 0 &&
                       (script.size() == path.size() || path[script.size()] == '/');
        // An empty name is let through and gives the whole path to PATH_INFO.
        if (!script.empty() && !leading) {
            error = "--script-name '" + script + "' is not a leading part of the path '" + path +
                    "' that ends before a '/'";
            return false;
        }
        end = script.size();
    }
    request.script_name = path.substr(0, end);
    request.path_info = path.substr(end);
    return true;
}

} // namespace

bool parse_request(const Options &options, const std::string &program_file, std::string body,
                   Request &request, std::string &error)
{
    if (!parse_request_line(options, program_file, request, error))
        return false;
    // -X wins over the request line's method, and the default below applies only when both are
    // absent.
    if (!options.method.empty())
        request.method = options.method;
    // Looks at the options and not at the body's length, so -d '' still counts as data and makes
    // the request a POST.
    bool has_data = !options.data.empty() || !options.form.empty();
    if (request.method.empty())
        request.method = has_data && !options.data_in_query ? "POST" : "GET";
    if (!is_token(request.method)) {
        error = "the method '" + request.method + "' is not a method (a token such as GET)";
        return false;
    }
    if (has_data && options.data_in_query) {
        // With the query "a=1" and the data "b=2" the result is "a=1&b=2"; has_body stays false,
        // so the program gets no body.
        request.query += request.query.empty() ? body : "&" + body;
    } else if (has_data) {
        request.has_body = true;
        request.body = std::move(body);
    }
    return split_script_name(options, program_file, request, error);
}

} // namespace norvel_run
