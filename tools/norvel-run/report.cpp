// SPDX-License-Identifier: MIT
#include "report.h"

#include <inttypes.h>
#include <string.h>

#include "text.h"

namespace norvel_run {
namespace {

// Writes the report on a run as sections under "== " headings: print_request() before the run,
// then print_response() and print_findings(). It decides nothing about the response, since the
// findings and the status come in ready-made. print_response() first takes the library's route
// lines out of the standard error, so that what remains can be shown and counted by itself. Header
// lines, paths, queries and variable values pass through visible(), while bodies and standard
// error are written byte for byte.
const char *line_end_shown(LineEnd end)
{
    switch (end) {
    case LineEnd::crlf: return "\\r\\n";
    case LineEnd::lf: return "\\n";
    case LineEnd::none: return "";
    }
    return "";
}

// Shows each line's end as written escapes before the real line break, so that a header ended by a
// bare "\n" can be told from one ended by "\r\n".
void print_header_lines(FILE *out, const Response &response)
{
    if (response.header_lines.empty()) {
        fputs("== headers: none\n", out);
        return;
    }
    fputs(response.complete ? "== headers\n" : "== headers (not ended by a blank line)\n", out);
    for (const OutputLine &line : response.header_lines) {
        fprintf(out, "%s%s%s\n", visible(line.text).c_str(), line_end_shown(line.end),
                line.end == LineEnd::none ? "   (no line end)" : "");
    }
}

// A stream's bytes as they are, under a heading with their count; a line
// feed is added where they lack one, so that the next heading stands on
// a line of its own.
void print_bytes(FILE *out, const char *title, std::string_view bytes, uint64_t total)
{
    // TOTAL counts what the program wrote and BYTES is what was kept of it, so the two may differ.
    // The heading is written in pieces, and its bracket is closed only after the line-feed test.
    fprintf(out, "== %s (%" PRIu64 " byte%s", title, total, total == 1 ? "" : "s");
    if (bytes.size() < total)
        fprintf(out, "; the first %zu shown", bytes.size());
    // Empty is tested first because back() needs at least one byte; an empty stream gets no extra
    // line feed.
    bool ends_in_lf = bytes.empty() || bytes.back() == '\n';
    fputs(ends_in_lf ? ")\n" : ", without a line feed at the end)\n", out);
    // fwrite() goes by the size, so zero bytes are written too, and the view needs no terminator.
    fwrite(bytes.data(), 1, bytes.size(), out);
    if (!ends_in_lf)
        fputc('\n', out);
}

// The lines of the library's routing report ("PROGRAM: norvel-run: route
// ...", written when the program calls CGI_route_request()), printed as
// "== route ..."; the rest of ERR, without them, in *REST.
void print_routes(FILE *out, const Capture &err, std::string *rest, uint64_t *rest_total)
{
    static const std::string_view marker = ": norvel-run: route ";
    std::string_view text = err.kept;
    *rest_total = err.total;
    while (!text.empty()) {
        size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf == std::string_view::npos ? text.size() : lf + 1);
        text.remove_prefix(line.size());
        size_t at = line.find(marker);
        // A route line must be complete and have no space before the marker. "form.cgi:
        // norvel-run: route x" becomes "== route x", but "saw form.cgi: norvel-run: route x" stays
        // in the standard error.
        if (at != std::string_view::npos && line.back() == '\n' &&
            line.substr(0, at).find(' ') == std::string_view::npos) {
            // The route keeps its line feed, which is why the format below has none.
            std::string_view route = line.substr(at + marker.size());
            fprintf(out, "== route %.*s", static_cast<int>(route.size()), route.data());
            *rest_total -= line.size();
        } else {
            rest->append(line);
        }
    }
}

void print_ending(FILE *out, const Outcome &outcome)
{
    switch (outcome.ending) {
    case Ending::exited:
        fprintf(out, "== exit status %d (after %.2f s)\n", outcome.exit_status, outcome.seconds);
        break;
    case Ending::signalled:
        fprintf(out, "== killed by signal %d, %s%s (after %.2f s)\n", outcome.signal,
                strsignal(outcome.signal), outcome.core_dumped ? ", core dumped" : "",
                outcome.seconds);
        break;
    case Ending::timed_out:
        fprintf(out, "== out of time after %.2f s: its process group was killed\n",
                outcome.seconds);
        break;
    }
}

const char *severity_name(Severity severity)
{
    switch (severity) {
    case Severity::note: return "note";
    case Severity::warning: return "warning";
    case Severity::error: return "error";
    }
    return "";
}

size_t count_of(const std::vector<Finding> &findings, Severity severity)
{
    size_t count = 0;
    for (const Finding &finding : findings)
        count += finding.severity == severity ? 1 : 0;
    return count;
}

std::string counted(size_t count, const char *word)
{
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

} // namespace

void print_request(FILE *out, const Request &request, const Environment &environment)
{
    fprintf(out, "== request\n%s %s%s%s %s", request.method.c_str(), visible(request.path).c_str(),
            request.query.empty() ? "" : "?", visible(request.query).c_str(),
            request.protocol.c_str());
    // Asks has_body and not the size, so an empty body that was given is still shown, with 0
    // bytes.
    if (request.has_body)
        fprintf(out, ", with a body of %zu bytes", request.body.size());
    fputs("\n== environment\n", out);
    for (const auto &variable : environment.variables)
        fprintf(out, "%s=%s\n", variable.first.c_str(), visible(variable.second).c_str());
}

void print_response(FILE *out, const Outcome &outcome, const Response &response)
{
    std::string err;
    uint64_t err_total = 0;
    // Must run before the standard error is printed, as it fills err and err_total with what the
    // route lines leave.
    print_routes(out, outcome.err, &err, &err_total);
    print_header_lines(out, response);
    if (response.complete) {
        fputs("== response\n", out);
        for (const std::string &line : what_the_server_sends(response))
            fprintf(out, "%s\n", line.c_str());
    }
    std::string_view kept = outcome.out.kept;
    // substr() throws when the start lies past the end, which can happen if the output was kept
    // only in part: with 100 bytes kept and a body starting at 120, the start becomes 100 and the
    // rest is empty.
    std::string_view rest =
        kept.substr(response.body_start < kept.size() ? response.body_start : kept.size());
    print_bytes(out, response.complete ? "body" : "rest of the output, not a response body", rest,
                response.body_size);
    // Zero when the program wrote nothing there but route lines, and the section is then left out.
    if (err_total > 0)
        print_bytes(out, "stderr", err, err_total);
    print_ending(out, outcome);
}

void print_findings(FILE *out, const std::vector<Finding> &findings, int status)
{
    fputs("== check\n", out);
    for (const Finding &finding : findings)
        fprintf(out, "%s: %s\n", severity_name(finding.severity), finding.text.c_str());
    size_t errors = count_of(findings, Severity::error);
    size_t warnings = count_of(findings, Severity::warning);
    // Notes do not count as problems, so this line can follow a list of notes.
    if (errors == 0 && warnings == 0)
        fputs("no problems found\n", out);
    std::string tally;
    if (errors > 0 || warnings > 0)
        tally = " (" + counted(errors, "error") + ", " + counted(warnings, "warning") + ")";
    // Status 1 has two causes, told apart by the number of errors: with none, --strict has turned
    // warnings into the failure. Statuses from 2 up concern the program itself and share the last
    // text.
    switch (status) {
    case 0: fprintf(out, "== result: a server would send this response%s\n", tally.c_str()); break;
    case 1:
        fprintf(out, "== result: %s%s\n",
                errors > 0 ? "a server would reject this response"
                           : "the response has warnings, which --strict makes errors",
                tally.c_str());
        break;
    default: fprintf(out, "== result: the program failed%s\n", tally.c_str()); break;
    }
}

} // namespace norvel_run
