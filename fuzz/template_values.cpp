// SPDX-License-Identifier: MIT
// Fuzz target: values in every context a template knows.
//
// Input: up to four texts, separated by NUL bytes, that fill a, b, c and v.
// Each page below, one or more contexts each, is rendered with them and
// with harmless texts; a strict model of HTML's tokenizer must read both
// pages to the same shape, with no scheme but the allowed ones in a URL.
#include "norvel.h"
#include "support/check.h"
#include "support/template_check.h"

namespace {

const char *const pages[] = {
    "<p>{{a}}</p><title>{{b}}</title><textarea>{{c}}</textarea>",
    "<p title=\"{{a}}\" class='{{b}}' data-x=\"{{c}}{{v}}\">",
    "<a href=\"{{a}}\">{{b}}</a><img src=\"{{v}}.png\" alt=\"{{c}}\">",
    "<a href=\"/files/{{a}}/{{b}}?q={{c}}&amp;r={{v}}#{{a}}\">",
    "<img src=\"/{{a}}\"><img src=\"/{{b}}/{{c}}\"><script src=\"/js/{{v}}\"></script>",
    "<a href=\"page{{a}}.html\" ping=\"{{b}}/x\" data-url=\"https://h/{{c}}\">",
    "<form action=\"{{a}}\"><button formaction=\"mailto:{{b}}\">{{c}}</button></form>",
    "<script type=\"application/json\">{\"a\": {{a}}, \"b\": [{{b}}, {{c}}], \"v\": {{v}}}</script>",
    "{{#s}}<li><a href=\"/{{a}}\">{{b}}</a></li>{{/s}}{{#l}}<i>{{.}}</i>{{/l}}{{#k}}({{.}}){{/k}}",
    "<svg><a href=\"{{a}}\"><text>{{b}}</text></a></svg><p>{{c}}</p>",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> fields = norvel_fuzz::nul_separated_fields(data, size, 4);
    std::string texts[4] = {"", "", "", ""};
    for (size_t i = 0; i < fields.size() && i < 4; i++)
        texts[i] = fields[i].substr(0, fields[i].find('\0'));
    const std::string harmless[4] = {"x", "y", "z", "w"};
    CGI_view *calm = norvel_fuzz::template_view(harmless);
    CGI_view *rough = norvel_fuzz::template_view(texts);
    for (const char *text : pages) {
        char error[256];
        CGI_template *page = CGI_template_parse(text, strlen(text), error, sizeof error);
        FUZZ_CHECK(page != nullptr);
        norvel_fuzz::check_same_shape(norvel_fuzz::rendered_page(page, calm),
                                      norvel_fuzz::rendered_page(page, rough));
        CGI_template_free(page);
    }
    CGI_view_free(calm);
    CGI_view_free(rough);
    return 0;
}
