// SPDX-License-Identifier: MIT
// Fuzz target: the HTML escaper and both diagnostic dumps.
//
// Input: NUL-separated fields:
//
//   text NUL query NUL then the values of REQUEST_METHOD, QUERY_STRING,
//   REMOTE_HOST, REMOTE_ADDR, REMOTE_USER, REMOTE_IDENT, CONTENT_TYPE and
//   CONTENT_LENGTH, each ended by NUL
//
// A variable whose field is missing stays unset.  TEXT goes through
// CGI_print_html_escaped(); QUERY is loaded with CGI_set_query() and
// CGI_save_env() and the table dumped with CGI_print_namval(); the
// environment is dumped with CGI_print_env().  Standard output is captured
// in memory.  Apart from the dumps' own markup ("<hr>\n" rules and "<br>\n"
// line ends), the output may carry no raw "<", ">", quote, or "&" that does
// not start an entity, and it must read back as the request data it came
// from.
#include "norvel.h"
#include "support/check.h"
#include "support/environment.h"
#include "support/html_check.h"
#include "support/memory_stdio.h"

namespace {

constexpr const char *dumped_variables[] = {
    "REQUEST_METHOD", "QUERY_STRING", "REMOTE_HOST",  "REMOTE_ADDR",
    "REMOTE_USER",    "REMOTE_IDENT", "CONTENT_TYPE", "CONTENT_LENGTH",
};
constexpr size_t variable_count = sizeof dumped_variables / sizeof dumped_variables[0];

const std::string rule = "<hr>\n";
const std::string line_end = "<br>\n";

// Reads one dump line from OUTPUT at *AT: PREFIX, escaped text, the line
// end; checks that the text is TEXT escaped.
void check_line(const std::string &output, size_t *at, const std::string &prefix,
                const std::string &text)
{
    FUZZ_CHECK(output.compare(*at, prefix.size(), prefix) == 0);
    *at += prefix.size();
    size_t end = output.find(line_end, *at);
    FUZZ_CHECK(end != std::string::npos);
    norvel_fuzz::check_escaped(output.substr(*at, end - *at), text);
    *at = end + line_end.size();
}

void check_rule(const std::string &output, size_t *at)
{
    FUZZ_CHECK(output.compare(*at, rule.size(), rule) == 0);
    *at += rule.size();
}

void check_env_dump(const std::string &output, const std::vector<std::string> &fields)
{
    size_t at = 0;
    check_rule(output, &at);
    for (size_t i = 0; i < variable_count; i++) {
        size_t field = i + 2;
        std::string value = field < fields.size() ? fields[field] : "";
        check_line(output, &at, std::string(dumped_variables[i]) + ": ", value);
    }
    check_rule(output, &at);
    FUZZ_CHECK(at == output.size());
}

void check_table_dump(const std::string &output)
{
    size_t at = 0;
    check_rule(output, &at);
    for (int i = 0; i < CGI_number_of_parameters(); i++) {
        const char *name = cgidata[i].name;
        const char *value = cgidata[i].value;
        std::string line =
            std::string(name != nullptr ? name : "") + " -- " + (value != nullptr ? value : "");
        check_line(output, &at, "", line);
    }
    check_rule(output, &at);
    FUZZ_CHECK(at == output.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> fields =
        norvel_fuzz::nul_separated_fields(data, size, 2 + variable_count + 1);
    fields.resize(std::min(fields.size(), 2 + variable_count));
    std::string text = fields[0];
    std::string query = fields.size() > 1 ? fields[1] : "";

    norvel_fuzz::Environment environment;
    for (size_t i = 0; i < variable_count && i + 2 < fields.size(); i++)
        environment.set(dumped_variables[i], fields[i + 2]);
    environment.install();
    norvel_fuzz::capture_stdout();

    CGI_print_html_escaped(text.c_str());
    norvel_fuzz::check_escaped(norvel_fuzz::take_stdout(), text);
    CGI_print_html_escaped(nullptr);
    FUZZ_CHECK(norvel_fuzz::take_stdout().empty());

    FUZZ_CHECK(CGI_print_env() == 0);
    check_env_dump(norvel_fuzz::take_stdout(), fields);

    CGI_set_query(query.c_str());
    FUZZ_CHECK(CGI_save_env() == CGI_SUCCESS);
    FUZZ_CHECK(CGI_print_namval() == 0);
    check_table_dump(norvel_fuzz::take_stdout());

    CGI_cleanup();
    FUZZ_CHECK(CGI_print_namval() == 0);
    FUZZ_CHECK(norvel_fuzz::take_stdout() == rule + rule);
    return 0;
}
