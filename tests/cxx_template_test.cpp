// SPDX-License-Identifier: MIT
// The C++ interface of the templates: parse and load with their messages,
// the view builder against the C calls it stands for, and the first
// failure kept.
#include "support/cgi_fixture.h"

#include "norvel.hpp"

#include <stdio.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace norvel_test {
namespace {

using namespace std::literals;

// A view or a template has one owner at a time, so copying must not compile. The moves must be
// noexcept, which also lets a standard container move elements when it grows.
static_assert(!std::is_copy_constructible_v<norvel::template_>);
static_assert(std::is_nothrow_move_constructible_v<norvel::template_>);
static_assert(!std::is_copy_constructible_v<norvel::view>);
static_assert(std::is_nothrow_move_assignable_v<norvel::view>);


struct Row {
    std::string name;
    std::uint64_t size;
    bool hidden;
};

// An array and not a pointer, so that sizeof page - 1 gives the length without the closing NUL.
// {{.}} stands for the nameless element of a list, while {{name}} and {{size}} are looked up in a
// row's item.
const char page[] = "<h1>{{title}}</h1>\n"
                    "{{#rows}}<a href=\"/f/{{name}}\" title=\"{{size}}\">{{name}}</a>"
                    "{{#hidden}}!{{/hidden}}{{#tags}}[{{.}}]{{/tags}}\n{{/rows}}"
                    "{{#counts}}{{.}},{{/counts}}{{#flags}}{{.}};{{/flags}}";

class CxxTemplateTest : public CgiTest {
protected:
    static std::string rendered_with_c_calls();
};

// The page above rendered from a view built with the C calls.
std::string CxxTemplateTest::rendered_with_c_calls()
{
    return captured_stdout([] {
        CGI_template *t = CGI_template_parse(page, sizeof page - 1, nullptr, 0);
        CGI_view *v = CGI_view_new();
        // The three escaped bytes are U+FFFD in UTF-8, which the builder is expected to put in
        // place of a NUL byte. The literal is split because b is a hexadecimal digit and would
        // otherwise be read as part of \xBD.
        CGI_view_text(v, "title", "a\xEF\xBF\xBD" "b<");
        CGI_view_begin_list(v, "rows");
        CGI_view_begin_item(v);
        CGI_view_text(v, "name", "x y.txt");
        CGI_view_integer(v, "size", 12);
        CGI_view_bool(v, "hidden", 0);
        CGI_view_begin_list(v, "tags");
        // Directly inside a list an element has no name, hence the null pointer; inside an item
        // each value needs one.
        CGI_view_text(v, nullptr, "new");
        CGI_view_end_list(v);
        CGI_view_end_item(v);
        CGI_view_begin_item(v);
        CGI_view_text(v, "name", "\"q\"");
        CGI_view_integer(v, "size", LLONG_MAX);
        CGI_view_bool(v, "hidden", 1);
        CGI_view_begin_list(v, "tags");
        CGI_view_end_list(v);
        CGI_view_end_item(v);
        CGI_view_end_list(v);
        CGI_view_begin_list(v, "counts");
        CGI_view_integer(v, nullptr, -1);
        CGI_view_integer(v, nullptr, 200);
        CGI_view_end_list(v);
        CGI_view_begin_list(v, "flags");
        CGI_view_bool(v, nullptr, 1);
        CGI_view_bool(v, nullptr, 0);
        CGI_view_end_list(v);
        EXPECT_EQ(CGI_render(t, v), 0);
        CGI_view_free(v);
        CGI_template_free(t);
    });
}

TEST_F(CxxTemplateTest, ViewBuilderWritesWhatTheCCallsWrite)
{
    std::string expected = rendered_with_c_calls();
    // Makes sure the reference really holds the rendered page, with the blank encoded in the href,
    // so that two empty outputs cannot pass as equal.
    ASSERT_NE(expected.find("x%20y.txt"), std::string::npos) << expected;

    std::string written = captured_stdout([] {
        norvel::parsed_template parsed = norvel::template_::parse(page);
        // A failed ASSERT returns from this lambda only; the comparison of the two pages after it
        // still runs.
        ASSERT_TRUE(parsed) << parsed.message;
        EXPECT_EQ(parsed.message, "");
        const std::vector<Row> rows = {{"x y.txt", 12, false},
                                       {"\"q\"", static_cast<std::uint64_t>(LLONG_MAX), true}};
        const std::vector<std::vector<std::string>> tags = {{"new"}, {}};
        norvel::view v;
        ASSERT_TRUE(v);
        EXPECT_EQ(v.text("title", "a\0b<"sv), 0);
        // Pairs each row with its tags: the fill must run once per row, in order, so the first row
        // takes {"new"} and the second the empty list. An extra call would index past the end of
        // tags.
        size_t at = 0;
        EXPECT_EQ(v.list("rows", rows,
                         [&](norvel::view &row, const Row &r) {
                             row.text("name", r.name);
                             row.integer("size", r.size);
                             row.boolean("hidden", r.hidden);
                             row.list("tags", tags[at++]);
                         }),
                  0);
        // The short must be widened with its sign, to match the -1 given to CGI_view_integer.
        EXPECT_EQ(v.list("counts", std::vector<short>{-1, 200}), 0);
        // The elements of std::vector<bool> are proxies, not bool, and must still be written as
        // booleans rather than as integers.
        EXPECT_EQ(v.list("flags", std::vector<bool>{true, false}), 0);
        EXPECT_EQ(v.failure(), 0);
        EXPECT_EQ(parsed.value.render(v), 0);
    });
    EXPECT_EQ(written, expected);
}

TEST_F(CxxTemplateTest, RefusedTemplateGivesTheParsersMessage)
{
    // The line feed after <p> puts the unquoted href on the second line, which the message must
    // name.
    const std::string text = "<p>\n<a href={{url}}>";
    char c_message[512];
    ASSERT_EQ(CGI_template_parse(text.data(), text.size(), c_message, sizeof c_message), nullptr);

    norvel::parsed_template parsed = norvel::template_::parse(text);
    EXPECT_FALSE(parsed);
    EXPECT_FALSE(parsed.value);
    EXPECT_EQ(parsed.message, c_message);
    EXPECT_NE(parsed.message.find("line 2"), std::string::npos) << parsed.message;

    // Every byte of the view is the parser's: a NUL byte is not the end.
    EXPECT_FALSE(norvel::template_::parse("ok\0{{#open}}"sv));

    // Nothing is written for a template that is not there.
    norvel::view v;
    std::string written = captured_stdout([&] {
        EXPECT_EQ(parsed.value.render(v), CGI_ERR_TEMPLATE);
    });
    EXPECT_EQ(written, "");
}

TEST_F(CxxTemplateTest, LoadReadsTheFileAndMovesKeepOneOwner)
{
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("cxx-template-" + std::to_string(getpid()));
    FILE *file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("<b>{{who}}</b>", file);
    fclose(file);

    norvel::parsed_template loaded = norvel::template_::load(path.c_str());
    // Removed before the first assertion on the result, so a failure leaves no file behind. The
    // later load of the same path relies on it being gone.
    std::filesystem::remove(path);
    ASSERT_TRUE(loaded) << loaded.message;
    norvel::template_ kept = std::move(loaded.value);
    EXPECT_FALSE(loaded.value);
    norvel::view v;
    // The string is a temporary that dies with this statement, yet the render comes later, so the
    // view has to hold its own copy of the text.
    v.text("who", std::string("<ann>"));
    norvel::view moved = std::move(v);
    EXPECT_FALSE(v);
    std::string written = captured_stdout([&] { EXPECT_EQ(kept.render(moved), 0); });
    EXPECT_EQ(written, "<b>&lt;ann&gt;</b>");

    norvel::parsed_template missing = norvel::template_::load(path.c_str());
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missing.message.empty());
}

TEST_F(CxxTemplateTest, FirstFailureIsKeptAndAFailedListIsStillClosed)
{
    norvel::parsed_template parsed =
        norvel::template_::parse("{{a}}|{{#l}}{{n}}{{/l}}|{{b}}");
    ASSERT_TRUE(parsed) << parsed.message;
    norvel::view v;
    EXPECT_EQ(v.text("a", "1"), 0);
    // ULLONG_MAX does not fit a signed 64-bit integer and must be refused, not wrapped to -1.
    EXPECT_EQ(v.integer("big", ULLONG_MAX), CGI_ERR_TEMPLATE);
    EXPECT_EQ(v.failure(), CGI_ERR_TEMPLATE);
    // The second element's fill makes a shape error (a value without a
    // name in an item): the list ends after it, closed.
    EXPECT_EQ(v.list("l", std::vector<int>{1, 2, 3},
                     [](norvel::view &item, int n) {
                         item.integer(n == 2 ? nullptr : "n", n);
                     }),
              CGI_ERR_TEMPLATE);
    // Shows that the failed list was closed: were it still open, a text without a name would be
    // accepted as its next element.
    EXPECT_EQ(v.text(nullptr, "no list is open"), CGI_ERR_TEMPLATE);
    // A kept failure does not block later values: this call reports its own success, while
    // failure() goes on returning the error.
    EXPECT_EQ(v.boolean("b", true), 0);
    EXPECT_EQ(v.failure(), CGI_ERR_TEMPLATE);
    std::string written = captured_stdout([&] { EXPECT_EQ(parsed.value.render(v), 0); });
    // The 1 between the bars comes from the first item; the second has no n and adds nothing. Had
    // the fill gone on to the third element, a 3 would follow.
    EXPECT_EQ(written, "1|1|true");
}

} // namespace
} // namespace norvel_test
