// SPDX-License-Identifier: MIT
// norvel-run --template FILE --view FILE: the page rendered from a JSON
// view, and every refusal shown with its line and a caret.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command.h"

namespace {

using norvel_test::norvel_run;
using norvel_test::Result;

// A directory of its own for one test's files, removed with the object.
class Scratch {
public:
    // mkdtemp() fills in the X's in place and creates the directory, so each object has files of
    // its own even when several tests run at once.
    Scratch()
    {
        std::string name = std::filesystem::temp_directory_path() / "norvel-run-template-XXXXXX";
        if (mkdtemp(name.data()) == nullptr)
            abort();
        dir_ = name;
    }
    // The whole tree goes, whatever file() put there, so paths that file() returned must not be
    // used after the object's life.
    ~Scratch() { std::filesystem::remove_all(dir_); }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    // Writes TEXT to the file NAME here and returns its path.
    std::string file(const std::string &name, const std::string &text) const
    {
        std::string path = dir_ + "/" + name;
        // The stream is a temporary that is closed at the end of this statement, so the text is in
        // the file before the path is handed out. Writing to the same name again replaces the
        // contents.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

private:
    std::string dir_;
};

// The files exist until norvel-run has finished and are then removed; the result holds all that
// the tests look at. The refusal tests rely on the names page.html and view.json.
Result render(const std::string &page, const std::string &json)
{
    Scratch scratch;
    return norvel_run({"--template", scratch.file("page.html", page), "--view",
                       scratch.file("view.json", json)});
}

// The three lines of a refusal without the directory of the file.
std::string shown(const Result &result)
{
    std::string err = result.err;
    // The first colon ends the path, and the search for a slash goes backwards from there, so
    // slashes in the message or in the quoted line do not count: "/tmp/d/page.html:2:20: x"
    // becomes "page.html:2:20: x".
    size_t slash = err.rfind('/', err.find(':'));
    return slash == std::string::npos ? err : err.substr(slash + 1);
}

TEST(NorvelRunTemplate, ViewFromJsonObjectsArraysAndScalars)
{
    // The same {{name}} stands in a link and in text, so that both kinds of escaping show: "a b"
    // becomes a%20b in the link and stays as it is in the text.
    const std::string page =
        "<h1>{{title}}</h1>{{#files}}<a href=\"/f/{{name}}\">{{name}}</a>:{{size}}"
        "{{#labels}}({{.}}){{/labels}}{{#by}}by {{who}}{{/by}};{{/files}}"
        "|{{#tags}}[{{.}}]{{/tags}}|{{#user}}{{name}}{{/user}}|{{^gone}}no gone{{/gone}}"
        "|{{#open}}open{{/open}}|{{#counts}}{{.}},{{/counts}}|{{big}}";
    const std::string json = "\xEF\xBB\xBF{\r\n \"title\": \"A <b> \\u00e9\\ud83d\\ude00\",\r\n"
                             " \"files\": [{\"name\": \"a b\", \"size\": 3,"
                             " \"labels\": [\"new\", 7], \"by\": {\"who\": \"bo\"}},"
                             " {\"name\": \"x\\\"y\", \"size\": -1}],\n"
                             " \"tags\": [\"t1\", \"t2\"], \"user\": {\"name\": \"ann\"},"
                             " \"gone\": null, \"open\": true, \"open\": false,"
                             " \"counts\": [1, 2], \"big\": -9223372036854775808}";
    Result result = render(page, json);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The second file has neither labels nor "by", so those sections leave nothing behind. A
    // section on an object is rendered once, with the object's members in reach.
    EXPECT_EQ(result.out, "<h1>A &lt;b&gt; \xC3\xA9\xF0\x9F\x98\x80</h1>"
                          "<a href=\"/f/a%20b\">a b</a>:3(new)(7)by bo;"
                          "<a href=\"/f/x%22y\">x&quot;y</a>:-1;"
                          "|[t1][t2]|ann|no gone||1,2,|-9223372036854775808");
}

TEST(NorvelRunTemplate, WithoutAViewEveryValueIsMissing)
{
    Scratch scratch;
    // A missing value gives empty text, and its inverted section is rendered. The output is the
    // page alone, without the headings of a report.
    Result result =
        norvel_run({"--template", scratch.file("p.html", "<p>[{{a}}]{{^a}}none{{/a}}</p>\n")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "<p>[]none</p>\n");
}

TEST(NorvelRunTemplate, RefusedTemplateShowsItsLineAndACaret)
{
    // The tag is refused because the attribute value has no quotes. Columns count bytes from 1:
    // the tab is 1, the two bytes of "é" are 5 and 6, and "{{" starts at 20.
    Result result = render("<p>\n\t<b>\xC3\xA9</b> <a href={{url}}>\n</p>", "{}");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    std::vector<std::string> lines = norvel_test::lines_of(shown(result));
    ASSERT_EQ(lines.size(), 3u) << result.err;
    // rfind() with position 0 can match only at the very beginning, so this tests for a prefix.
    EXPECT_EQ(lines[0].rfind("page.html:2:20: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "    2 | \t<b>\xC3\xA9</b> <a href={{url}}>");
    // The tab is kept and the two bytes of the "é" take one column.
    EXPECT_EQ(lines[2], "      | \t                 ^");
}

struct ViewCase {
    const char *name;
    std::string json;
    // Both numbers count from 1, and the column counts bytes.
    std::string place;   // "LINE:COLUMN"
    std::string message; // a part of it
};

void PrintTo(const ViewCase &c, std::ostream *out)
{
    *out << c.name;
}

class RefusedView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(RefusedView, ShownWithItsPlace)
{
    const ViewCase &c = GetParam();
    // The template is a valid one, so the refusal can come only from the view.
    Result result = render("{{a}}", c.json);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    std::string err = shown(result);
    EXPECT_EQ(err.rfind("view.json:" + c.place + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // The three lines are the message, the line of the view and the caret. They are required even
    // when the view is empty.
    EXPECT_EQ(norvel_test::lines_of(err).size(), 3u) << err;
}

// Most places are where the offending value or character starts, but a leading zero is reported at
// the digit after it, and an unended string one past the last byte. In too_deep the object is
// level 1 and the first "[" stands in column 6, so the 64th, in column 69, opens level 65. That
// refusal comes before the one for an array inside an array.
const ViewCase view_cases[] = {
    {"not_an_object", "[1]", "1:1", "must be a JSON object"},
    {"fraction", "{\"a\":\n  1.5}", "2:3", "integers only"},
    {"exponent", "{\"a\":1e3}", "1:6", "integers only"},
    {"too_large", "{\"a\":9223372036854775808}", "1:6", "outside the range"},
    {"too_small", "{\"a\":-9223372036854775809}", "1:6", "outside the range"},
    {"leading_zero", "{\"a\":01}", "1:7", "leading zero"},
    {"mixed_list", "{\"a\":[1,{\"b\":2}]}", "1:9", "mixes objects"},
    {"list_of_lists", "{\"a\":[[1]]}", "1:7", "an array inside an array"},
    {"null_in_list", "{\"a\":[\"x\",null]}", "1:11", "null inside an array"},
    {"nul_character", "{\"a\":\"x\\u0000\"}", "1:8", "NUL"},
    {"unknown_escape", "{\"a\":\"\\q\"}", "1:7", "unknown escape"},
    {"raw_control", "{\"a\":\"x\ty\"}", "1:8", "control character"},
    {"unended_string", "{\"a\":\"x", "1:8", "ends inside a string"},
    {"trailing_comma", "{\"a\":1,}", "1:8", "member's name"},
    {"text_after", "{} {}", "1:4", "text after"},
    {"empty", "", "1:1", "ends where a value is expected"},
    {"bare_word", "{\"a\":yes}", "1:6", "not a JSON value"},
    {"too_deep", "{\"a\":" + std::string(70, '[') + std::string(70, ']') + "}", "1:69",
     "nested more than 64"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusedView, ::testing::ValuesIn(view_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// An unreadable file counts as a usage error, status 4, while a file that is read and then refused
// gives 1.
TEST(NorvelRunTemplate, UsageErrorsAndUnreadableFiles)
{
    Scratch scratch;
    // This page exists and is valid, so each refusal below is due to the other arguments or to the
    // path made from it.
    std::string page = scratch.file("p.html", "x");
    struct {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{"--template", page, "./x.cgi"}, "runs no program"},
        {{"--view", page}, "--view goes with --template"},
        {{"--template", ""}, "--template wants a file"},
        {{"--template", page + ".missing"}, "cannot read"},
        {{"--template", page, "--view", page + ".missing"}, "cannot read"},
    };
    for (const auto &c : cases) {
        Result result = norvel_run(c.arguments);
        EXPECT_EQ(result.status, 4) << c.message;
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

} // namespace
