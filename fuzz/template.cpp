// SPDX-License-Identifier: MIT
// Fuzz target: the template parser.
//
// Input: a template's text, every byte of it.  A refused template must
// come with a message that says its line and column, whole in a large
// buffer and cut, ended by NUL, in a small one.  An accepted one must
// render, and rendered with hostile values it must keep the shape it has
// with harmless ones, as a strict model of HTML's tokenizer reads both.
#include "norvel.h"
#include "support/check.h"
#include "support/template_check.h"

namespace {

const std::string harmless[4] = {"x", "y", "z", "w"};
const std::string hostile[4] = {
    "\"'><script>alert(1)</script><!--",
    " JaVa\tScRiPt:alert(1)",
    "/\\evil.example/&#58; onmouseover=x \xe2\x80\xa8</title></textarea>",
    "//evil.example?a=b#c&amp;]]>--></style>",
};

void check_refusal(const uint8_t *data, size_t size, const char *error)
{
    FUZZ_CHECK(strncmp(error, "line ", 5) == 0 || strcmp(error, "out of memory") == 0);
    FUZZ_CHECK(strlen(error) > 20);
    char small[12];
    memset(small, 'x', sizeof small);
    FUZZ_CHECK(CGI_template_parse(reinterpret_cast<const char *>(data), size, small, sizeof small) ==
               nullptr);
    FUZZ_CHECK(strlen(small) == sizeof small - 1 && strncmp(small, error, sizeof small - 1) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char error[512];
    CGI_template *page = CGI_template_parse(reinterpret_cast<const char *>(data), size, error,
                                            sizeof error);
    if (page == nullptr) {
        check_refusal(data, size, error);
        return 0;
    }
    CGI_view *empty = CGI_view_new();
    CGI_view *calm = norvel_fuzz::template_view(harmless);
    CGI_view *rough = norvel_fuzz::template_view(hostile);
    norvel_fuzz::rendered_page(page, empty);
    std::string expected = norvel_fuzz::rendered_page(page, calm);
    norvel_fuzz::check_same_shape(expected, norvel_fuzz::rendered_page(page, rough));
    CGI_view_free(empty);
    CGI_view_free(calm);
    CGI_view_free(rough);
    CGI_template_free(page);
    return 0;
}
