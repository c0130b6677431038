// SPDX-License-Identifier: MIT
// The C++ interface in a program built with -fno-exceptions -fno-rtti:
// a typical request from the load to the clean-up, checked step by step.
// Exits 0 and prints the page's text when every check holds.
#if defined(__cpp_exceptions) || defined(__GXX_RTTI)
#error "this program must be built with -fno-exceptions -fno-rtti"
#endif

#include <norvel.hpp>

#include <stdio.h>
#include <stdlib.h>

namespace {

int failures = 0;

void check(bool holds, const char *what)
{
    if (!holds) {
        fprintf(stderr, "FAILED: %s\n", what);
        failures++;
    }
}

} // namespace

int main()
{
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", "user=ann%3C1%3E&flag&empty=", 1);
    {
        norvel::request request;
        check(request.load_env() == norvel::status::success, "the load succeeds");
        check(request.size() == 3, "three parameters");
        check(request.value("user") == std::string_view("ann<1>"), "the user by name");
        check(request.value(std::string_view("flag")) == std::nullopt, "no value without =");
        check(request.value_at(2) == std::string_view(), "an empty value by position");
        check(request.name_at(3) == std::nullopt, "nothing beyond the end");
        check(request.query() == std::string_view("user=ann%3C1%3E&flag&empty="), "the query");

        std::string names;
        for (auto [name, value] : request.parameters())
            names += std::string(name) + (value ? "=" : "") + "|";
        check(names == "user=|flag|empty=|", "the loop");

        check(norvel::encode(std::string_view("a b\0c", 5)) == std::string("a+b%00c"),
              "encode");

        printf("Hello, ");
        norvel::write_html_escaped(request.value("user").value_or("stranger"));
        norvel::write_html_escaped(std::string_view("!\0\n", 3));
    }
    check(CGI_get_query() == nullptr, "the clean-up at the end of the scope");

    // A template and its view, rendered to nothing: the inverted section
    // over true is skipped.
    norvel::parsed_template parsed = norvel::template_::parse("{{^ok}}{{#l}}{{.}}{{/l}}{{/ok}}");
    check(static_cast<bool>(parsed), "the template is parsed");
    norvel::view values;
    check(values.boolean("ok", true) == 0, "a boolean");
    check(values.list("l", std::initializer_list<int>{1, 2}) == 0, "a list of integers");
    check(parsed.value.render(values) == 0 && values.failure() == 0, "the render");
    if (failures == 0)
        printf("all checks passed\n");
    return failures == 0 ? 0 : 1;
}
