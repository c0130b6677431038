// SPDX-License-Identifier: MIT
#include "check.h"

#include <stdio.h>
#include <string.h>

#include "text.h"

namespace norvel_run {
namespace {

// A quoted piece of a line for a message: escaped, and cut when long.
std::string quoted(std::string_view text)
{
    const size_t longest = 60;
    // The cut comes before the escaping, so the limit counts bytes of the program's output; the
    // shown text can be longer once bytes are escaped.
    std::string shown = visible(text.substr(0, longest));
    return "'" + shown + (text.size() > longest ? "...'" : "'");
}

void add(std::vector<Finding> &findings, Severity severity, std::string text)
{
    findings.push_back({severity, std::move(text)});
}

// Takes the line that starts at AT and moves AT past its LF, so repeated calls walk the output.
// From "A: b\r\n\r\n" the first call gives "A: b" and sets AT to 6, the second gives an empty text
// with a CR LF end and sets AT to 8. The text is a view into OUTPUT, which must outlive it.
OutputLine next_line(std::string_view output, size_t &at, size_t number)
{
    size_t lf = output.find('\n', at);
    // With no LF left, the rest is the last line. AT goes to the end, which stops the caller's
    // loop.
    if (lf == std::string_view::npos) {
        std::string_view text = output.substr(at);
        at = output.size();
        return {text, LineEnd::none, number};
    }
    std::string_view text = output.substr(at, lf - at);
    at = lf + 1;
    // Only one CR is taken off. A second one stays in the text, where check_control_bytes finds
    // it.
    if (!text.empty() && text.back() == '\r')
        return {text.substr(0, text.size() - 1), LineEnd::crlf, number};
    return {text, LineEnd::lf, number};
}

enum class LineKind { blank, field, folded, other };

// Sorts a line by its text alone, its end already removed. The empty case must come first, since
// the next test reads text[0].
LineKind classify(std::string_view text)
{
    if (text.empty())
        return LineKind::blank;
    if (text[0] == ' ' || text[0] == '\t')
        return LineKind::folded;
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || !is_token(text.substr(0, colon)))
        return LineKind::other;
    return LineKind::field;
}

// A header line split at its colon. Both views point into the program's output, so a Field is good
// only as long as that buffer.
struct Field {
    std::string_view name;
    std::string_view value; // without the blanks around it
    size_t line;
};

Field field_of(const OutputLine &line)
{
    size_t colon = line.text.find(':');
    return {line.text.substr(0, colon), trim_blanks(line.text.substr(colon + 1)), line.number};
}

void report_line_that_is_no_field(const OutputLine &line, LineKind kind,
                                  std::vector<Finding> &findings)
{
    std::string number = std::to_string(line.number);
    if (kind == LineKind::folded) {
        add(findings, Severity::error,
            "line " + number + " begins with white space, continuing the line before it " +
                "(header folding is obsolete, and servers reject it)");
    } else if (line.number == 1 && line.text.compare(0, 5, "HTTP/") == 0) {
        add(findings, Severity::error,
            "the output begins with an HTTP status line " + quoted(line.text) +
                ", which only a non-parsed-header program sends; a CGI program gives its "
                "status in a Status header");
    } else if (line.number == 1 && line.text.find(':') == std::string_view::npos) {
        add(findings, Severity::error,
            "the output does not begin with a header block: line 1 is " + quoted(line.text));
    } else {
        add(findings, Severity::error,
            "line " + number + " is not a header line 'Name: value' but " + quoted(line.text) +
                (line.number > 1 ? "; if the body begins there, the blank line before it is "
                                   "missing"
                                 : ""));
    }
}

// A control byte in a header line (a CR that does not end it, a NUL...).
void check_control_bytes(const OutputLine &line, std::vector<Finding> &findings)
{
    for (char c : line.text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes
        // below 0x20; the cast prevents this.
        unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
            add(findings, Severity::error,
                "line " + std::to_string(line.number) + " holds the control byte " +
                    visible(std::string_view(&c, 1)) + ": " + quoted(line.text));
            // One finding a line is enough, however many control bytes it holds.
            return;
        }
    }
}

std::string line_list(const std::vector<size_t> &numbers)
{
    std::string list = numbers.size() == 1 ? "line " : "lines ";
    for (size_t i = 0; i < numbers.size() && i < 6; i++)
        list += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
    return list + (numbers.size() > 6 ? ", ..." : "");
}

// LINES is a complete block with its blank line, so it is not empty and each line ends in LF or CR
// LF. That is why the lines not in the bare list can be called CR LF ones.
void check_line_ends(const std::vector<OutputLine> &lines, std::vector<Finding> &findings)
{
    std::vector<size_t> bare;
    for (const OutputLine &line : lines) {
        if (line.end == LineEnd::lf)
            bare.push_back(line.number);
    }
    if (bare.size() == lines.size()) {
        add(findings, Severity::warning,
            "the header lines end with a bare LF; RFC 3875 asks for CR LF "
            "(servers accept LF)");
    } else if (!bare.empty()) {
        add(findings, Severity::warning,
            "the header block mixes line ends: " + line_list(bare) +
                (bare.size() == 1 ? " ends" : " end") + " with a bare LF, the others with CR LF");
    }
}

// Returns the matches in the order of the header block. The pointers go into FIELDS, which must
// not grow or go away while they are in use.
std::vector<const Field *> fields_named(const std::vector<Field> &fields, std::string_view name)
{
    std::vector<const Field *> found;
    for (const Field &field : fields) {
        if (same_name(field.name, name))
            found.push_back(&field);
    }
    return found;
}

bool all_digits(std::string_view text)
{
    // The search finds nothing wrong in an empty text, so emptiness is tested apart.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "404 Not Found" passes, "404" alone gets the warning, and "4040" is an error because its fourth
// character is not a space.
void check_status(const Field &status, std::vector<Finding> &findings)
{
    std::string_view value = status.value;
    std::string_view code = value.substr(0, 3);
    // With exactly three digits on both sides, comparing the strings gives the same order as
    // comparing the numbers.
    bool code_ok = code.size() == 3 && all_digits(code) && code >= "100" && code <= "599";
    if (!code_ok || (value.size() > 3 && value[3] != ' ')) {
        add(findings, Severity::error,
            "the Status line " + quoted(value) +
                " does not begin with a code from 100 to 599 and a space");
    } else if (trim_blanks(value.substr(3)).empty()) {
        add(findings, Severity::warning,
            "the Status line " + quoted(value) +
                " has no reason phrase after its code (as in 'Status: 404 Not Found')");
    }
}

void check_content_length(const Field &length, uint64_t body_size, std::vector<Finding> &findings)
{
    std::string_view value = length.value;
    // Nineteen digits make at most 9999999999999999999, which fits in 64 bits, so the sum below
    // cannot overflow. Twenty digits might not fit.
    if (!all_digits(value) || value.size() > 19) {
        add(findings, Severity::error,
            "the Content-length line " + quoted(value) + " is not a number of bytes");
        return;
    }
    uint64_t said = 0;
    for (char c : value)
        said = said * 10 + static_cast<uint64_t>(c - '0');
    if (said != body_size) {
        add(findings, Severity::error,
            "Content-length says " + std::to_string(said) + " bytes, but the body has " +
                std::to_string(body_size));
    }
}

void check_content_type(const Field &type, std::vector<Finding> &findings)
{
    // Parameters are left out: "text/html; charset=utf-8" is judged as "text/html". Without a ';'
    // find gives npos, and substr then takes the whole value.
    std::string_view media = trim_blanks(type.value.substr(0, type.value.find(';')));
    size_t slash = media.find('/');
    if (slash == std::string_view::npos || !is_token(media.substr(0, slash)) ||
        !is_token(media.substr(slash + 1))) {
        add(findings, Severity::warning,
            "the Content-Type " + quoted(type.value) + " is not a media type (type/subtype)");
    }
}

bool has_scheme(std::string_view uri)
{
    size_t colon = uri.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return false;
    return uri.substr(0, colon).find_first_not_of(
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ==
           std::string_view::npos;
}

// Tells three forms apart: empty, a path on the same server, and anything else, which has to be an
// absolute URI.
void check_location(const Field &location, size_t field_count, bool has_status, uint64_t body_size,
                    std::vector<Finding> &findings)
{
    std::string_view value = location.value;
    if (value.empty()) {
        add(findings, Severity::error, "the Location line is empty");
    } else if (value[0] == '/') {
        // FIELD_COUNT includes the Location line itself, so above 1 means there are other header
        // lines to lose. With a Status line the response is not taken as a local redirect, and
        // nothing is reported.
        if (!has_status && (field_count > 1 || body_size > 0))
            add(findings, Severity::warning,
                "Location " + quoted(value) +
                    " asks the server for a local redirect, which answers with that "
                    "resource instead: the other header lines and the body are dropped");
    } else if (!has_scheme(value)) {
        add(findings, Severity::warning,
            "Location " + quoted(value) +
                " is neither an absolute URI nor a path beginning with '/'");
    }
}

// A Set-Cookie line must begin with NAME=VALUE, NAME a token; browsers
// ignore one that does not.
void check_set_cookie(const Field &cookie, std::vector<Finding> &findings)
{
    std::string_view pair = cookie.value.substr(0, cookie.value.find(';'));
    size_t equals = pair.find('=');
    // The '=' must come before the first ';'. In "id; Path=/" the pair is "id", so the '=' of the
    // attribute does not count.
    if (equals == std::string_view::npos || !is_token(trim_blanks(pair.substr(0, equals))))
        add(findings, Severity::warning,
            "the Set-Cookie line " + quoted(cookie.value) +
                " does not begin with NAME=VALUE; browsers ignore it");
}

// A 405 Method Not Allowed must say, in Allow, which methods the resource
// takes (RFC 9110, 15.5.6): clients and caches read it.
void check_method_not_allowed(const Field &status, size_t allow_count,
                              std::vector<Finding> &findings)
{
    if (status.value.substr(0, 3) == "405" && allow_count == 0)
        add(findings, Severity::warning,
            "the Status " + quoted(status.value) +
                " refuses the method, but there is no Allow line naming the methods that "
                "are taken");
}

// Any code beginning with 3 but 304, which says that the client's cached copy is still good and
// sends it nowhere.
bool is_redirect_status(std::string_view status)
{
    return status.size() >= 3 && status[0] == '3' && status.substr(0, 3) != "304";
}

// First the checks that need the block as a whole, then each line by itself, then those that set
// one line against another or against the body. A repeated line is reported once for its count,
// and each copy is still checked.
void check_fields(const std::vector<Field> &fields, uint64_t body_size, bool head,
                  std::vector<Finding> &findings)
{
    auto types = fields_named(fields, "Content-Type");
    auto locations = fields_named(fields, "Location");
    auto statuses = fields_named(fields, "Status");
    if (types.empty() && locations.empty() && statuses.empty())
        add(findings, Severity::error,
            "the header block has no Content-Type, Location or Status line; a server needs "
            "one of them");
    for (const char *name : {"Content-Type", "Location", "Status"}) {
        size_t count = fields_named(fields, name).size();
        if (count > 1)
            add(findings, Severity::warning,
                std::string(name) + " appears " + std::to_string(count) +
                    " times; RFC 3875 allows it once");
    }
    for (const Field *status : statuses)
        check_status(*status, findings);
    // With several Status lines it is unclear which one holds, so the checks that depend on the
    // code run only when there is exactly one.
    if (statuses.size() == 1)
        check_method_not_allowed(*statuses[0], fields_named(fields, "Allow").size(), findings);
    // An answer to HEAD carries GET's Content-Length and no body.
    for (const Field *length : fields_named(fields, "Content-Length")) {
        if (!head || body_size > 0)
            check_content_length(*length, body_size, findings);
    }
    for (const Field *type : types)
        check_content_type(*type, findings);
    for (const Field *location : locations)
        check_location(*location, fields.size(), !statuses.empty(), body_size, findings);
    for (const Field *cookie : fields_named(fields, "Set-Cookie"))
        check_set_cookie(*cookie, findings);
    if (locations.empty() && statuses.size() == 1 && is_redirect_status(statuses[0]->value))
        add(findings, Severity::warning,
            "the Status " + quoted(statuses[0]->value) +
                " is a redirect, but there is no Location line to go to");
    // A Location excuses a missing Content-Type here. A response with a Status and a body but
    // neither of the two gets the warning.
    if (types.empty() && locations.empty() && body_size > 0)
        add(findings, Severity::warning,
            "the response has a body of " + std::to_string(body_size) +
                " bytes but no Content-Type line");
}

// Reads header lines up to the blank line; stops at the first line that
// cannot be one.
void read_header_block(std::string_view output, Response &response, std::vector<Finding> &findings)
{
    size_t at = 0;
    for (size_t number = 1; at < output.size(); number++) {
        // Kept because next_line moves AT past the line, and a line that is no field has to count
        // as the start of the body.
        size_t line_start = at;
        OutputLine line = next_line(output, at, number);
        LineKind kind = classify(line.text);
        if (kind == LineKind::blank) {
            // The blank line is stored too, so that check_line_ends sees its line end. Whoever
            // makes fields from these lines must skip it.
            response.header_lines.push_back(line);
            response.complete = true;
            response.body_start = at;
            return;
        }
        if (kind != LineKind::field) {
            report_line_that_is_no_field(line, kind, findings);
            // Response.complete stays false here, which tells check_response to go no further.
            response.body_start = line_start;
            return;
        }
        check_control_bytes(line, findings);
        response.header_lines.push_back(line);
    }
    add(findings, Severity::error,
        "the output ends inside the header block: the blank line that ends it is missing");
    response.body_start = output.size();
}

} // namespace

Response check_response(std::string_view output, uint64_t total, bool head,
                        std::vector<Finding> &findings)
{
    Response response;
    if (total == 0) {
        add(findings, Severity::error, "the program wrote nothing on its standard output");
        return response;
    }
    read_header_block(output, response, findings);
    // TOTAL can be more than OUTPUT holds. With 1000 bytes kept of 5000 and a header block of 40,
    // the body has 4960 bytes.
    response.body_size = total - response.body_start;
    // When reading stopped early, the lines after that point are unknown. Checking the fields now
    // could report as missing a header that simply was not reached.
    if (!response.complete)
        return response;
    check_line_ends(response.header_lines, findings);
    std::vector<Field> fields;
    for (const OutputLine &line : response.header_lines) {
        if (!line.text.empty())
            fields.push_back(field_of(line));
    }
    check_fields(fields, response.body_size, head, findings);
    return response;
}

// Follows the order in which a server decides: a Status line wins, then a Location beginning with
// '/', then another Location, which means 302, and otherwise 200. Only the first Status and the
// first Location decide, but each Location and each cookie gets its own line.
std::vector<std::string> what_the_server_sends(const Response &response)
{
    std::vector<Field> fields;
    for (const OutputLine &line : response.header_lines) {
        if (!line.text.empty())
            fields.push_back(field_of(line));
    }
    auto statuses = fields_named(fields, "Status");
    auto locations = fields_named(fields, "Location");
    std::vector<std::string> lines;
    if (!statuses.empty())
        lines.push_back("status " + visible(statuses[0]->value));
    else if (!locations.empty() && !locations[0]->value.empty() && locations[0]->value[0] == '/')
        lines.push_back("a local redirect: the server answers with " +
                        visible(locations[0]->value) + " instead");
    else if (!locations.empty())
        lines.push_back("status 302 Found (the server's, for a Location without a Status)");
    else
        lines.push_back("status 200 OK (the server's, for a response without a Status)");
    for (const Field *location : locations)
        lines.push_back("location " + visible(location->value));
    for (const Field *cookie : fields_named(fields, "Set-Cookie"))
        lines.push_back("cookie set: " + visible(cookie->value));
    return lines;
}

namespace {

// A program that returns a library status from main() exits with it; the
// check names the status beside the number.  The library's codes are
// fixed: 2, 3, 5 and 6 are unused.
std::string library_status_meaning(int status)
{
    static const char *const meanings[] = {
        nullptr,
        "CGI_ERR_LENGTH_RANGE: CONTENT_LENGTH out of range",
        nullptr,
        nullptr,
        "CGI_ERR_METHOD: a method the load does not take",
        nullptr,
        nullptr,
        "CGI_ERR_NO_LENGTH: no CONTENT_LENGTH",
        "CGI_ERR_EMPTY: an empty string to split",
        "CGI_ERR_NO_MEMORY: out of memory",
        "CGI_ERR_SHORT_BODY: the body ended early",
        "CGI_ERR_FORM: a form body that breaks its format",
        "CGI_ERR_TOO_LARGE: a body above the limit",
        "CGI_ERR_HEADER: a header line refused",
        "CGI_ERR_MISSING: a field missing or empty",
        "CGI_ERR_INVALID: a field's value not of the kind asked for",
        "CGI_ERR_RANGE: a field's value outside its bounds",
    };
    // Statuses outside the table, and the unused codes inside it, give an empty string, which adds
    // nothing to the caller's message.
    if (status <= 0 || status >= static_cast<int>(sizeof meanings / sizeof meanings[0]) ||
        meanings[status] == nullptr)
        return "";
    return std::string(" (the library's ") + meanings[status] + ", if it returned one)";
}

} // namespace

void check_outcome(const Outcome &outcome, uint64_t body_size, double max_time,
                   std::vector<Finding> &findings)
{
    char seconds[32];
    // %g drops trailing zeros, so 10.0 is shown as "10" and 2.5 as "2.5".
    snprintf(seconds, sizeof seconds, "%g", max_time);
    // This case is a time-out too, so it must be tested before the general one, which would say
    // that the program was still running.
    if (outcome.ending == Ending::timed_out && outcome.exited_before_time_out)
        add(findings, Severity::error,
            "the program exited, but its output was still open after " + std::string(seconds) +
                " s (a process it started holds it); its process group was killed");
    else if (outcome.ending == Ending::timed_out)
        add(findings, Severity::error,
            "the program was still running after " + std::string(seconds) +
                " s; its process group was killed");
    else if (outcome.ending == Ending::signalled)
        add(findings, Severity::error,
            "the program was killed by signal " + std::to_string(outcome.signal) + " (" +
                strsignal(outcome.signal) + ")" + (outcome.core_dumped ? ", core dumped" : ""));
    else if (outcome.exit_status != 0)
        add(findings, Severity::error,
            "the program exited with status " + std::to_string(outcome.exit_status) +
                library_status_meaning(outcome.exit_status));
    // Stands outside the chain above, since a program can leave its input unread however it ends.
    // As a note it does not change exit_status, even when STRICT is set.
    if (outcome.body_refused)
        add(findings, Severity::note,
            "the program closed its standard input when " + std::to_string(outcome.body_written) +
                " of the body's " + std::to_string(body_size) +
                " bytes had gone into it (a program need not "
                "read the whole body)");
}

// The gravest result wins: 3 when the program did not end by exiting, 2 when it exited with a
// status other than 0, 1 for findings, 0 otherwise. The first two must be tested before the
// findings, because check_outcome adds an error for those cases as well, and the loop would turn
// them into 1.
int exit_status(const Outcome &outcome, const std::vector<Finding> &findings, bool strict)
{
    if (outcome.ending != Ending::exited)
        return 3;
    if (outcome.exit_status != 0)
        return 2;
    for (const Finding &finding : findings) {
        if (finding.severity == Severity::error ||
            (strict && finding.severity == Severity::warning))
            return 1;
    }
    return 0;
}

} // namespace norvel_run
