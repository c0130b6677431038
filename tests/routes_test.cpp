// SPDX-License-Identifier: MIT
// The route table: which route a method and a path take, by the rules of
// precedence, HEAD and OPTIONS, trailing "/" and {NAME...}; the path
// values; the Allow line of a 405; patterns that do not parse.
#include "support/cgi_fixture.h"

#include <gmock/gmock.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace norvel_test {
namespace {

class RoutesTest : public CgiTest {
protected:
    static int route(const std::vector<CGI_route> &table, const char *method, const char *path)
    {
        set_env("REQUEST_METHOD", method);
        set_env("PATH_INFO", path);
        return CGI_route_request(table.data(), static_cast<int>(table.size()));
    }
};

// Captures what ACTION writes to standard error's descriptor.
std::string captured_stderr(const std::function<void()> &action)
{
    fflush(stderr);
    FILE *file = tmpfile();
    int saved = dup(2);
    dup2(fileno(file), 2);
    action();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    rewind(file);
    for (int c; (c = fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    fclose(file);
    return text;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The line that names a pattern that does not parse, after the program's
// name as warnx() writes it.
std::string warning_for(const char *pattern)
{
    return std::string(program_invocation_short_name) + ": libnorvel: the route pattern \"" +
           pattern + "\" does not parse: the route never matches";
}

const int not_found = CGI_ROUTE_NOT_FOUND;
const int not_allowed = CGI_ROUTE_NOT_ALLOWED;

struct RouteCase {
    const char *method;
    const char *path; // null: PATH_INFO unset
    int expected;
};

// A file store's table, in an order that puts the most specific route
// neither first nor last.
const std::vector<CGI_route> store_table = {
    /* 0 */ {"GET", "/"},
    /* 1 */ {"GET", "/files"},
    /* 2 */ {"POST", "/files"},
    /* 3 */ {"GET", "/files/{id}"},
    /* 4 */ {"PATCH", "/files/{id}"},
    /* 5 */ {"GET", "/files/new"},
    /* 6 */ {"GET", "/static/{path...}"},
    /* 7 */ {"GET", "/static/logo.png"},
    /* 8 */ {"GET", "/dir/"},
    /* 9 */ {nullptr, "/any/{x}"},
    /* 10 */ {"DELETE", "/any/{x}"},
    /* 11 */ {"HEAD", "/files/{id}"},
    /* 12 */ {"OPTIONS", "/files"},
};

TEST_F(RoutesTest, MethodsAndPathsAgainstATable)
{
    const std::vector<RouteCase> cases = {
        {"GET", "/", 0},
        {"GET", nullptr, 0},
        {"GET", "", 0},
        {"GET", "/files", 1},
        {"POST", "/files", 2},
        {"PUT", "/files", not_allowed},
        {"GET", "/files/", not_found},
        {"GET", "/files/7", 3},
        {"GET", "/files/a%20b", 3},
        {"GET", "/files/7/", not_found},
        {"GET", "/files/7/x", not_found},
        {"PATCH", "/files/7", 4},
        {"DELETE", "/files/7", not_allowed},
        // A literal beats {NAME} whatever the order.
        {"GET", "/files/new", 5},
        {"PATCH", "/files/new", 4},
        {"GET", "/static/", 6},
        {"GET", "/static/a/b/c", 6},
        {"GET", "/static/a//", 6},
        {"GET", "/static", not_found},
        {"GET", "/static/logo.png", 7},
        {"GET", "/dir/", 8},
        {"GET", "/dir", not_found},
        // NULL takes every method; one naming the method beats it.
        {"PUT", "/any/1", 9},
        {"OPTIONS", "/any/1", 9},
        {"DELETE", "/any/1", 10},
        // HEAD: GET counts as HEAD, a route naming HEAD beats it.
        {"HEAD", "/files", 1},
        {"HEAD", "/files/7", 11},
        {"HEAD", "/files/new", 5},
        {"OPTIONS", "/files", 12},
        {"OPTIONS", "/files/7", not_allowed},
        // Methods are compared byte for byte.
        {"get", "/files", not_allowed},
        {nullptr, "/files", not_allowed},
        {nullptr, "/any/2", 9},
        {"GET", "/nothing", not_found},
        {"GET", "files", not_found},
        {"GET", "//files", not_found},
    };
    for (const RouteCase &c : cases) {
        SCOPED_TRACE(std::string(c.method ? c.method : "(unset)") + " " +
                     (c.path ? c.path : "(unset)"));
        EXPECT_EQ(route(store_table, c.method, c.path), c.expected);
    }
}

TEST_F(RoutesTest, PrecedenceSegmentBySegmentThenMethodThenOrder)
{
    struct Case {
        std::vector<CGI_route> table;
        const char *method;
        const char *path;
        int expected;
    };
    const std::vector<Case> cases = {
        // The leftmost difference decides, not the count of literals.
        {{{"GET", "/{a}/b/c"}, {"GET", "/a/{b}/{c}"}}, "GET", "/a/b/c", 1},
        {{{"GET", "/a/{rest...}"}, {"GET", "/a/{b}"}}, "GET", "/a/x", 1},
        {{{"GET", "/a/{rest...}"}, {"GET", "/{x}/{y}"}}, "GET", "/a/x", 0},
        {{{nullptr, "/a"}, {"GET", "/a"}}, "GET", "/a", 1},
        {{{"GET", "/a"}, {nullptr, "/a"}}, "GET", "/a", 0},
        {{{"GET", "/a"}, {"GET", "/a"}}, "GET", "/a", 0},
        {{{nullptr, "/a"}, {nullptr, "/a"}}, "PUT", "/a", 0},
        // A HEAD route beats GET, which beats NULL; a more specific GET
        // beats a less specific HEAD.
        {{{nullptr, "/a"}, {"GET", "/a"}, {"HEAD", "/a"}}, "HEAD", "/a", 2},
        {{{"HEAD", "/a"}, {"GET", "/a"}}, "HEAD", "/a", 0},
        {{{nullptr, "/a"}, {"GET", "/a"}}, "HEAD", "/a", 1},
        {{{"HEAD", "/{x}"}, {"GET", "/a"}}, "HEAD", "/a", 1},
        {{{"POST", "/a"}, {"GET", "/{x}"}}, "POST", "/a", 0},
        // A literal that does not take the method gives way to a name
        // that does.
        {{{"POST", "/a"}, {"GET", "/{x}"}}, "GET", "/a", 1},
        {{{"GET", "/"}, {"GET", "/{x}"}}, "GET", "/", 0},
        {{{"GET", "/{x}"}}, "GET", "/", not_found},
        {{{"GET", "/{x...}"}}, "GET", "/", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " against " + c.table[0].pattern);
        EXPECT_EQ(route(c.table, c.method, c.path), c.expected);
    }
}

TEST_F(RoutesTest, PathValuesOfTheRouteThatWon)
{
    const std::vector<CGI_route> table = {
        {"GET", "/u/{user}/f/{file}"},
        {"GET", "/s/{dir}/{path...}"},
        {"GET", "/plain"},
    };
    ASSERT_EQ(route(table, "GET", "/u/ann%2F/f/a b"), 0);
    EXPECT_EQ(text(CGI_path_value("user")), "ann%2F");
    EXPECT_EQ(text(CGI_path_value("file")), "a b");
    EXPECT_EQ(text(CGI_path_value("user")), "ann%2F");
    EXPECT_EQ(text(CGI_path_value("nothing")), std::nullopt);
    EXPECT_EQ(text(CGI_path_value(nullptr)), std::nullopt);
    EXPECT_EQ(text(CGI_path_value("u")), std::nullopt);
    // The values outlive a change of the environment.
    set_env("PATH_INFO", "/other");
    EXPECT_EQ(text(CGI_path_value("file")), "a b");

    ASSERT_EQ(route(table, "GET", "/s/d/a/b/"), 1);
    EXPECT_EQ(text(CGI_path_value("dir")), "d");
    EXPECT_EQ(text(CGI_path_value("path")), "a/b/");
    EXPECT_EQ(text(CGI_path_value("user")), std::nullopt);
    ASSERT_EQ(route(table, "GET", "/s/d/"), 1);
    EXPECT_EQ(text(CGI_path_value("path")), "");

    // No route, or one without names, has no values; nor after clean-up.
    ASSERT_EQ(route(table, "GET", "/plain"), 2);
    EXPECT_EQ(text(CGI_path_value("dir")), std::nullopt);
    ASSERT_EQ(route(table, "GET", "/s/d/x"), 1);
    ASSERT_EQ(route(table, "GET", "/none"), not_found);
    EXPECT_EQ(text(CGI_path_value("dir")), std::nullopt);
    ASSERT_EQ(route(table, "GET", "/s/d/x"), 1);
    CGI_cleanup();
    EXPECT_EQ(text(CGI_path_value("dir")), std::nullopt);
}

TEST_F(RoutesTest, NotAllowedWritesAllowWithTheBlock)
{
    const std::vector<CGI_route> table = {
        {"GET", "/n/{id}"},    {"PUT", "/n/{id}"}, {"DELETE", "/n/{id}"},
        {"GET", "/n/special"}, {"POST", "/n"},     {"OPTIONS", "/n/{x}"},
        {"PUT", "/n/{id}"},
    };
    ASSERT_EQ(route(table, "PATCH", "/n/special"), not_allowed);
    EXPECT_EQ(captured_stdout([] {
                  CGI_header("X-A", "1");
                  CGI_status(405, nullptr);
                  CGI_json_setup();
              }),
              "Status: 405 Method Not Allowed\r\nX-A: 1\r\n"
              "Allow: GET, HEAD, PUT, DELETE, OPTIONS\r\nContent-type: application/json\r\n\r\n");
    // The program answers OPTIONS itself.
    ASSERT_EQ(route(table, "OPTIONS", "/n"), not_allowed);
    EXPECT_EQ(captured_stdout([] {
                  CGI_status(204, nullptr);
                  CGI_end_headers();
              }),
              "Status: 204 No Content\r\nAllow: POST\r\n\r\n");
    // A later route, or the clean-up, forgets it.
    ASSERT_EQ(route(table, "PATCH", "/n/1"), not_allowed);
    ASSERT_EQ(route(table, "GET", "/n/1"), 0);
    EXPECT_EQ(captured_stdout([] { CGI_end_headers(); }), "\r\n");
    ASSERT_EQ(route(table, "PATCH", "/n/1"), not_allowed);
    CGI_cleanup();
    EXPECT_EQ(captured_stdout([] { CGI_end_headers(); }), "\r\n");
}

TEST_F(RoutesTest, PatternsThatDoNotParseNeverMatchAndAreNamedOnce)
{
    const std::vector<CGI_route> table = {
        {"GET", nullptr},     {"GET", ""},          {"GET", "a"},           {"GET", "/{}"},
        {"GET", "/{a"},       {"GET", "/a}"},       {"GET", "/{a...}/b"},   {"GET", "/x{a}"},
        {"GET", "/{a}x"},     {"GET", "/{...}"},    {"GET", "/{a{b}}"},     {"GET", "/{a/b}"},
        {"GET", "/ok/{id}"},
    };
    std::string warnings = captured_stderr([&] {
        for (const char *path : {"/", "a", "/{}", "/{a", "/a}", "/q/b", "/x{a}", "/{a}x", "/{...}",
                                 "/{a{b}}", "/{a/b}", "/x"}) {
            SCOPED_TRACE(path);
            EXPECT_EQ(route(table, "GET", path), not_found);
        }
        EXPECT_EQ(route(table, "GET", "/ok/1"), 12);
    });
    std::vector<std::string> expected;
    for (const char *pattern : {"(null)", "", "a", "/{}", "/{a", "/a}", "/{a...}/b", "/x{a}",
                                "/{a}x", "/{...}", "/{a{b}}", "/{a/b}"})
        expected.push_back(warning_for(pattern));
    EXPECT_THAT(lines_of(warnings), ::testing::UnorderedElementsAreArray(expected));
    // A fault is named when the path reaches it, or when no route takes
    // the request; not when the path parts from the pattern before it.
    const std::vector<CGI_route> partly = {{"GET", "/a/{x"}, {"GET", "/b"}};
    EXPECT_EQ(captured_stderr([&] { EXPECT_EQ(route(partly, "GET", "/b"), 1); }), "");
    EXPECT_EQ(captured_stderr([&] { EXPECT_EQ(route(partly, "GET", "/c"), not_found); }),
              warning_for("/a/{x") + "\n");
    EXPECT_EQ(captured_stderr([&] { EXPECT_EQ(route(partly, "GET", "/a/1"), not_found); }), "");
    EXPECT_EQ(route({}, "GET", "/"), not_found);
    EXPECT_EQ(CGI_route_request(nullptr, 3), not_found);
}

} // namespace
} // namespace norvel_test
