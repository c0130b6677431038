// SPDX-License-Identifier: MIT
// Templates: how each context writes hostile values (the exact bytes),
// every place a value is refused with its message, sections and look-ups,
// the view's shape rules, and what render writes and returns.  Mustache's
// conformance tests run in template/mustache_conformance.py.
#include "support/cgi_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace norvel_test {
namespace {

// A parsed template that is released at the end of the scope.
struct Parsed {
    // Null when the template was refused, and then error holds the parse message. After a
    // successful parse error stays empty, so a test that compares error with an expected message
    // also fails when the page was accepted against expectation.
    CGI_template *page = nullptr;
    std::string error;

    // The text goes to the parser as pointer and length, not as a C string, so a NUL byte inside
    // it reaches the parser. The test of NUL bytes depends on this.
    explicit Parsed(std::string_view text)
    {
        // The buffer is read back when the parse fails and not otherwise, so what it holds after a
        // success does not matter. The parser cuts a message to the size it is given; 512 bytes
        // leave room for the longest message expected in refusal_cases.
        char buffer[512];
        page = CGI_template_parse(text.data(), text.size(), buffer, sizeof buffer);
        if (page == nullptr)
            error = buffer;
    }
    // This also runs with a null page after a refused template, so it relies on
    // CGI_template_free() accepting NULL, which a later test calls directly.
    ~Parsed() { CGI_template_free(page); }
    // A copy would hold the same page pointer, and the two destructors would release it twice.
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;
};

// A view that is released at the end of the scope.
struct View {
    // The view is made with the object, so a test that needs an untouched view declares a new
    // View. The pointer stays owned here: helpers and CGI_render() borrow it and must not free it.
    CGI_view *view = CGI_view_new();
    ~View() { CGI_view_free(view); }
    // Declaring the copy constructor, even as deleted, stops the compiler from supplying a default
    // one, so it has to be asked for; without this line "View v;" would not compile.
    View() = default;
    View(const View &) = delete;
    View &operator=(const View &) = delete;
};

// The helpers are static and take what they need as arguments, so they keep nothing between calls.
// The usual path is rendered_with(), which builds a view and hands it to rendered(), which parses,
// renders and returns the captured bytes.
class TemplateTest : public CgiTest {
protected:
    // What rendering TEXT against VIEW writes, or the parse error.
    static std::string rendered(std::string_view text, const CGI_view *view)
    {
        // Parsing anew on each call keeps the cases independent. A refused template comes back as
        // "error: " and its message, so a test that expected a page shows the reason in its failed
        // comparison instead of rendering a null page.
        Parsed parsed(text);
        if (parsed.page == nullptr)
            return "error: " + parsed.error;
        // The lambda's status is carried out through this variable because captured_stdout()
        // returns the output. It starts at -1, so the check for 0 can pass only if the render ran
        // and set it.
        int result = -1;
        std::string out = captured_stdout([&] { result = CGI_render(parsed.page, view); });
        EXPECT_EQ(result, 0) << text;
        return out;
    }

    // BUILD fills a fresh view before the template is parsed. The view is released on return,
    // after the output has been copied into the returned string, so BUILD must not keep the
    // pointer it is given.
    static std::string rendered_with(std::string_view text,
                                     const std::function<void(CGI_view *)> &build)
    {
        View v;
        build(v.view);
        return rendered(text, v.view);
    }
};

// The result of the last of CALLS, all the others having succeeded.
int last_of(std::initializer_list<int> calls)
{
    // The calls have already been made when the loop starts. Elements of a braced list are
    // evaluated from left to right, which ordinary function arguments are not, so the view calls
    // written in the list take effect in the order in which they stand. An empty list gives 0.
    int result = 0;
    size_t i = 0;
    for (int call : calls) {
        // The counter is raised before the comparison, so the last element escapes the check. With
        // three calls, i is 1 and 2 for the first two, which must be 0, and 3 for the last, whose
        // status is returned for the caller to judge.
        if (++i < calls.size()) {
            EXPECT_EQ(call, 0);
        }
        result = call;
    }
    return result;
}

// One row pairs a template with one value and the page it must give. The same set of values is
// repeated for each context, so a row can be compared with its neighbours: "</script>" becomes
// "%3C/script%3E" in a path, where "/" may stand, but "%3C%2Fscript%3E" in a query.
struct ContextCase {
    // A label for failure messages; it has no influence on the rendering.
    const char *context;
    // The template refers to the value as {{v}}, the name under which the test stores it. It may
    // do so more than once, as the row for a query and a fragment does.
    const char *page;
    // Literals with bytes beyond ASCII are split into pieces because a hexadecimal escape takes as
    // many hex digits as follow: "\xffb" would be a single escape, while "\xff""b" is the byte
    // 0xFF and the letter b.
    const char *value;
    // Invalid UTF-8 is expected as U+FFFD, the bytes EF BF BD. In "a\xff" "b\xe2\x80" the lone
    // 0xFF gives one of them and the unfinished sequence E2 80 gives one as a whole, not one for
    // each byte. URL parts then percent-encode it as %EF%BF%BD.
    const char *expected;
};

// Each context with the hostile values: the page as rendered, byte for byte.
const ContextCase context_cases[] = {
    {"page text", "<p>{{v}}</p>", "\"><script>",
     "<p>&quot;&gt;&lt;script&gt;</p>"},
    {"page text", "<p>{{v}}</p>", "javascript:alert(1)",
     "<p>javascript:alert(1)</p>"},
    {"page text", "<p>{{v}}</p>", " JaVa\tScRiPt:",
     "<p> JaVa\tScRiPt:</p>"},
    {"page text", "<p>{{v}}</p>", " onmouseover=",
     "<p> onmouseover=</p>"},
    {"page text", "<p>{{v}}</p>", "</script>",
     "<p>&lt;/script&gt;</p>"},
    {"page text", "<p>{{v}}</p>", "\xe2""\x80""\xa8",
     "<p>\xe2""\x80""\xa8""</p>"},
    {"page text", "<p>{{v}}</p>", "a\xff""b\xe2""\x80",
     "<p>a\xef""\xbf""\xbd""b\xef""\xbf""\xbd""</p>"},
    {"page text", "<p>{{v}}</p>", "",
     "<p></p>"},
    {"RCDATA", "<title>{{v}}</title>", "\"><script>",
     "<title>&quot;&gt;&lt;script&gt;</title>"},
    {"RCDATA", "<title>{{v}}</title>", "javascript:alert(1)",
     "<title>javascript:alert(1)</title>"},
    {"RCDATA", "<title>{{v}}</title>", " JaVa\tScRiPt:",
     "<title> JaVa\tScRiPt:</title>"},
    {"RCDATA", "<title>{{v}}</title>", " onmouseover=",
     "<title> onmouseover=</title>"},
    {"RCDATA", "<title>{{v}}</title>", "</script>",
     "<title>&lt;/script&gt;</title>"},
    {"RCDATA", "<title>{{v}}</title>", "\xe2""\x80""\xa8",
     "<title>\xe2""\x80""\xa8""</title>"},
    {"RCDATA", "<title>{{v}}</title>", "a\xff""b\xe2""\x80",
     "<title>a\xef""\xbf""\xbd""b\xef""\xbf""\xbd""</title>"},
    {"RCDATA", "<title>{{v}}</title>", "",
     "<title></title>"},
    {"a double-quoted attribute", "<p title=\"{{v}}\">", "\"><script>",
     "<p title=\"&quot;&gt;&lt;script&gt;\">"},
    {"a double-quoted attribute", "<p title=\"{{v}}\">", "javascript:alert(1)",
     "<p title=\"javascript:alert(1)\">"},
    {"a double-quoted attribute", "<p title=\"{{v}}\">", " JaVa\tScRiPt:",
     "<p title=\" JaVa\tScRiPt:\">"},
    {"a double-quoted attribute", "<p title=\"{{v}}\">", " onmouseover=",
     "<p title=\" onmouseover=\">"},
    {"a double-quoted attribute", "<p title=\"{{v}}\">", "</script>",
     "<p title=\"&lt;/script&gt;\">"},
    {"a double-quoted attribute", "<p title=\"{{v}}\">", "\xe2""\x80""\xa8",
     "<p title=\"\xe2""\x80""\xa8""\">"},
    {"a double-quoted attribute", "<p title=\"{{v}}\">", "a\xff""b\xe2""\x80",
     "<p title=\"a\xef""\xbf""\xbd""b\xef""\xbf""\xbd""\">"},
    {"a double-quoted attribute", "<p title=\"{{v}}\">", "",
     "<p title=\"\">"},
    {"a single-quoted attribute", "<p title='{{v}}'>", "\"><script>",
     "<p title='&quot;&gt;&lt;script&gt;'>"},
    {"a single-quoted attribute", "<p title='{{v}}'>", "javascript:alert(1)",
     "<p title='javascript:alert(1)'>"},
    {"a single-quoted attribute", "<p title='{{v}}'>", " JaVa\tScRiPt:",
     "<p title=' JaVa\tScRiPt:'>"},
    {"a single-quoted attribute", "<p title='{{v}}'>", " onmouseover=",
     "<p title=' onmouseover='>"},
    {"a single-quoted attribute", "<p title='{{v}}'>", "</script>",
     "<p title='&lt;/script&gt;'>"},
    {"a single-quoted attribute", "<p title='{{v}}'>", "\xe2""\x80""\xa8",
     "<p title='\xe2""\x80""\xa8""'>"},
    {"a single-quoted attribute", "<p title='{{v}}'>", "a\xff""b\xe2""\x80",
     "<p title='a\xef""\xbf""\xbd""b\xef""\xbf""\xbd""'>"},
    {"a single-quoted attribute", "<p title='{{v}}'>", "",
     "<p title=''>"},
    {"the start of a URL", "<a href=\"{{v}}\">", "\"><script>",
     "<a href=\"&quot;&gt;&lt;script&gt;\">"},
    {"the start of a URL", "<a href=\"{{v}}\">", "javascript:alert(1)",
     "<a href=\"#blocked\">"},
    {"the start of a URL", "<a href=\"{{v}}\">", " JaVa\tScRiPt:",
     "<a href=\"#blocked\">"},
    {"the start of a URL", "<a href=\"{{v}}\">", " onmouseover=",
     "<a href=\" onmouseover=\">"},
    {"the start of a URL", "<a href=\"{{v}}\">", "</script>",
     "<a href=\"&lt;/script&gt;\">"},
    {"the start of a URL", "<a href=\"{{v}}\">", "\xe2""\x80""\xa8",
     "<a href=\"\xe2""\x80""\xa8""\">"},
    {"the start of a URL", "<a href=\"{{v}}\">", "a\xff""b\xe2""\x80",
     "<a href=\"a\xef""\xbf""\xbd""b\xef""\xbf""\xbd""\">"},
    {"the start of a URL", "<a href=\"{{v}}\">", "",
     "<a href=\"\">"},
    {"a URL path", "<a href=\"/files/{{v}}\">", "\"><script>",
     "<a href=\"/files/%22%3E%3Cscript%3E\">"},
    {"a URL path", "<a href=\"/files/{{v}}\">", "javascript:alert(1)",
     "<a href=\"/files/javascript%3Aalert%281%29\">"},
    {"a URL path", "<a href=\"/files/{{v}}\">", " JaVa\tScRiPt:",
     "<a href=\"/files/%20JaVa%09ScRiPt%3A\">"},
    {"a URL path", "<a href=\"/files/{{v}}\">", " onmouseover=",
     "<a href=\"/files/%20onmouseover%3D\">"},
    {"a URL path", "<a href=\"/files/{{v}}\">", "</script>",
     "<a href=\"/files/%3C/script%3E\">"},
    {"a URL path", "<a href=\"/files/{{v}}\">", "\xe2""\x80""\xa8",
     "<a href=\"/files/%E2%80%A8\">"},
    {"a URL path", "<a href=\"/files/{{v}}\">", "a\xff""b\xe2""\x80",
     "<a href=\"/files/a%EF%BF%BDb%EF%BF%BD\">"},
    {"a URL path", "<a href=\"/files/{{v}}\">", "",
     "<a href=\"/files/\">"},
    {"just after a leading slash", "<img src=\"/{{v}}\">", "\"><script>",
     "<img src=\"/%22%3E%3Cscript%3E\">"},
    {"just after a leading slash", "<img src=\"/{{v}}\">", "javascript:alert(1)",
     "<img src=\"/javascript%3Aalert%281%29\">"},
    {"just after a leading slash", "<img src=\"/{{v}}\">", " JaVa\tScRiPt:",
     "<img src=\"/%20JaVa%09ScRiPt%3A\">"},
    {"just after a leading slash", "<img src=\"/{{v}}\">", " onmouseover=",
     "<img src=\"/%20onmouseover%3D\">"},
    {"just after a leading slash", "<img src=\"/{{v}}\">", "</script>",
     "<img src=\"/%3C/script%3E\">"},
    {"just after a leading slash", "<img src=\"/{{v}}\">", "\xe2""\x80""\xa8",
     "<img src=\"/%E2%80%A8\">"},
    {"just after a leading slash", "<img src=\"/{{v}}\">", "a\xff""b\xe2""\x80",
     "<img src=\"/a%EF%BF%BDb%EF%BF%BD\">"},
    {"just after a leading slash", "<img src=\"/{{v}}\">", "",
     "<img src=\"/.\">"},
    {"a query and a fragment", "<a href=\"/s?q={{v}}#{{v}}\">", "\"><script>",
     "<a href=\"/s?q=%22%3E%3Cscript%3E#%22%3E%3Cscript%3E\">"},
    {"a query and a fragment", "<a href=\"/s?q={{v}}#{{v}}\">", "javascript:alert(1)",
     "<a href=\"/s?q=javascript%3Aalert%281%29#javascript%3Aalert%281%29\">"},
    {"a query and a fragment", "<a href=\"/s?q={{v}}#{{v}}\">", " JaVa\tScRiPt:",
     "<a href=\"/s?q=%20JaVa%09ScRiPt%3A#%20JaVa%09ScRiPt%3A\">"},
    {"a query and a fragment", "<a href=\"/s?q={{v}}#{{v}}\">", " onmouseover=",
     "<a href=\"/s?q=%20onmouseover%3D#%20onmouseover%3D\">"},
    {"a query and a fragment", "<a href=\"/s?q={{v}}#{{v}}\">", "</script>",
     "<a href=\"/s?q=%3C%2Fscript%3E#%3C%2Fscript%3E\">"},
    {"a query and a fragment", "<a href=\"/s?q={{v}}#{{v}}\">", "\xe2""\x80""\xa8",
     "<a href=\"/s?q=%E2%80%A8#%E2%80%A8\">"},
    {"a query and a fragment", "<a href=\"/s?q={{v}}#{{v}}\">", "a\xff""b\xe2""\x80",
     "<a href=\"/s?q=a%EF%BF%BDb%EF%BF%BD#a%EF%BF%BDb%EF%BF%BD\">"},
    {"a query and a fragment", "<a href=\"/s?q={{v}}#{{v}}\">", "",
     "<a href=\"/s?q=#\">"},
    {"a JSON island", "<script type=\"application/json\">[{{v}}]</script>", "\"><script>",
     "<script type=\"application/json\">[\"\\\"\\u003e\\u003cscript\\u003e\"]</script>"},
    {"a JSON island", "<script type=\"application/json\">[{{v}}]</script>", "javascript:alert(1)",
     "<script type=\"application/json\">[\"javascript:alert(1)\"]</script>"},
    {"a JSON island", "<script type=\"application/json\">[{{v}}]</script>", " JaVa\tScRiPt:",
     "<script type=\"application/json\">[\" JaVa\\tScRiPt:\"]</script>"},
    {"a JSON island", "<script type=\"application/json\">[{{v}}]</script>", " onmouseover=",
     "<script type=\"application/json\">[\" onmouseover=\"]</script>"},
    {"a JSON island", "<script type=\"application/json\">[{{v}}]</script>", "</script>",
     "<script type=\"application/json\">[\"\\u003c/script\\u003e\"]</script>"},
    {"a JSON island", "<script type=\"application/json\">[{{v}}]</script>", "\xe2""\x80""\xa8",
     "<script type=\"application/json\">[\"\\u2028\"]</script>"},
    {"a JSON island", "<script type=\"application/json\">[{{v}}]</script>", "a\xff""b\xe2""\x80",
     "<script type=\"application/json\">[\"a\xef""\xbf""\xbd""b\xef""\xbf""\xbd""\"]</script>"},
    {"a JSON island", "<script type=\"application/json\">[{{v}}]</script>", "",
     "<script type=\"application/json\">[\"\"]</script>"},
};

TEST_F(TemplateTest, WritesEachValueForTheContextItLandsIn)
{
    for (const ContextCase &c : context_cases) {
        // ASSERT_EQ leaves the lambda, not the test. If the view refused the value, the render
        // below would still run without it, and the loop would go on to the next row.
        std::string out = rendered_with(c.page, [&](CGI_view *v) { ASSERT_EQ(CGI_view_text(v, "v", c.value), 0); });
        EXPECT_EQ(out, c.expected) << c.context << " with " << c.value;
    }
}

// A missing name has no single spelling. It writes nothing in page text, "." just after a URL's
// leading slash, and null in a JSON island, where writing nothing would leave "[-42,true,false,]",
// which is not JSON.
TEST_F(TemplateTest, WritesIntegersBooleansAndMissingNamesInEachKindOfContext)
{
    // One template holds the four kinds of value in text, in a URL and in JSON, so one render
    // shows that the context decides the spelling. The name "none" is deliberately never given to
    // the view.
    const char page[] = "<p>{{n}} {{t}} {{f}} [{{none}}]</p><a href=\"/{{none}}/{{n}}?q={{t}}\">"
                        "<script type=\"application/json\">[{{n}},{{t}},{{f}},{{none}}]</script>";
    std::string out = rendered_with(page, [](CGI_view *v) {
        CGI_view_integer(v, "n", -42);
        // A non-zero number other than 1 shows that the view keeps a truth value and not the
        // number: the page must say true, not 7.
        CGI_view_bool(v, "t", 7);
        CGI_view_bool(v, "f", 0);
    });
    EXPECT_EQ(out, "<p>-42 true false []</p><a href=\"/./-42?q=true\">"
                   "<script type=\"application/json\">[-42,true,false,null]</script>");
}

TEST_F(TemplateTest, KeepsUrlsThatHaveNoSchemeOrAnAllowedOne)
{
    // These cover the ways a URL can pass: an allowed scheme in either case, no scheme at all, and
    // a colon that comes too late to end one. In "./x:y" the slash stands before the colon, so
    // "./x" cannot be a scheme.
    const char *const kept[] = {"https://example.org/a?b#c", "HTTP://x", "mailto:a@b", "page.html",
                                "./x:y", "?q=1", "#top", "//cdn.example/x"};
    for (const char *url : kept) {
        std::string out = rendered_with("<a href=\"{{u}}\">", [&](CGI_view *v) { CGI_view_text(v, "u", url); });
        EXPECT_EQ(out, "<a href=\"" + std::string(url) + "\">") << url;
    }
    // Browsers drop control characters and blanks at the start of a URL, and tabs and line breaks
    // within it. "\x01javascript:x" and "java\nscript:x" would therefore run as javascript: URLs,
    // although a plain comparison of their first letters finds no such scheme.
    const char *const blocked[] = {"data:text/html,x", "vbscript:x", "\x01javascript:x",
                                   "java\nscript:x", "file:///etc/passwd"};
    for (const char *url : blocked) {
        // The text ".html" after the value shows how far blocking reaches: the value alone is
        // replaced by "#blocked" and the template's own text stays, which gives "#blocked.html".
        std::string out = rendered_with("<a href=\"{{u}}.html\">", [&](CGI_view *v) { CGI_view_text(v, "u", url); });
        EXPECT_EQ(out, "<a href=\"#blocked.html\">") << url;
    }
}

// A URL that begins with two slashes names another host. What a value writes just after a single
// leading slash must therefore not supply the second one, nor vanish and let the template's next
// slash become it.
TEST_F(TemplateTest, KeepsAPathThatBeginsWithOneSlashOnTheSameHost)
{
    // The second link begins with a blank and a backslash. Browsers strip the blank and read the
    // backslash as a slash in http URLs, so the value after it stands just after a leading slash
    // as well.
    const char page[] = "<img src=\"/{{d}}/{{f}}\"><a href=\" \\{{d}}\">";
    std::string out = rendered_with(page, [](CGI_view *v) {
        // With d empty, plain substitution would give "//a%20b/c.png", whose first part is a host
        // name. The "." written in its place gives "/./a%20b/c.png", which resolves to the path
        // "/a%20b/c.png" on the same host.
        CGI_view_text(v, "d", "");
        CGI_view_text(v, "f", "a b/c.png");
    });
    EXPECT_EQ(out, "<img src=\"/./a%20b/c.png\"><a href=\" \\.\">");
    out = rendered_with(page, [](CGI_view *v) {
        // Here the value brings both characters that could act as a second slash. They are written
        // as %2F and %5C, so neither can start a host name.
        CGI_view_text(v, "d", "/\\evil.example");
        CGI_view_text(v, "f", "/x");
    });
    // The slash in "/x" stays as it is, although it follows another: by then the path has begun,
    // so "//" no longer introduces a host. The stricter encoding applies to the first value alone.
    EXPECT_EQ(out, "<img src=\"/%2F%5Cevil.example//x\"><a href=\" \\%2F%5Cevil.example\">");
}

TEST_F(TemplateTest, AcceptsTheFinePlacesOfTheUrlRules)
{
    // Most of these are close neighbours of refused templates. Two values side by side are
    // accepted after "?", where no scheme can arise any more; a value after "&amp;" is accepted
    // because that reference is already complete; and a value as the host is accepted in a link,
    // though not in a script's src.
    const char *const fine[] = {
        "<a href=\"{{page}}.html\">", "<a href=\"page{{n}}.html\">", "<a href=\"{{a}}/{{b}}\">",
        "<a href=\"/x?{{a}}{{b}}\">", "<a href=\"https://{{host}}/\">", "<a href=\"mailto:{{to}}\">",
        "<script src=\"/static/{{p}}\"></script>", "<link href=\"/css/{{p}}\">",
        "<a href=\"&amp;{{v}}\">", "<a data-url=\"{{v}}\">",
        // After foreign content has ended its raw-text element, values are
        // fine again; inside SVG, elements that are not raw text take them.
        "<svg><title>x</title><a href=\"{{u}}\"><text>{{v}}</text></a></svg><p>{{v}}</p>",
        "<script TYPE=\"Application/JSON\">{{v}}</script>",
    };
    for (const char *page : fine) {
        Parsed parsed(page);
        // Parsing is enough here, since a place is accepted or refused before any value is known.
        // A failure prints the parser's message, which says which rule refused the page.
        EXPECT_NE(parsed.page, nullptr) << page << ": " << parsed.error;
    }
}

// A row holds a template that must not parse. The whole message is compared, position included, so
// a change in wording or in column counting shows up here.
struct RefusalCase {
    const char *what;
    const char *page;
    // Columns start at 1 and usually point at the "{{" of the refused tag: in "<a {{v}}>" that is
    // column 4. Where the text after a value is at fault they point at that text: in "<a
    // href=\"{{a}}:x\">" the tag takes columns 10 to 14 and the message names the colon at 15.
    const char *message;
};

// Every place a template is refused, with the message that says where and why.
const RefusalCase refusal_cases[] = {
    {"a tag name", "<{{v}}>",
     "line 1, column 2: {{v}} refused: a value in a tag's name"},
    {"an end tag name", "</{{v}}>",
     "line 1, column 3: {{v}} refused: a value in a tag's name"},
    {"where an attribute name stands", "<a {{v}}>",
     "line 1, column 4: {{v}} refused: a value where an attribute's name stands"},
    {"in an attribute name", "<a b{{v}}=\"1\">",
     "line 1, column 5: {{v}} refused: a value where an attribute's name stands"},
    {"after a quoted value", "<a b=\"1\"{{v}}>",
     "line 1, column 9: {{v}} refused: a value where an attribute's name stands"},
    {"an unquoted value", "<a title={{v}}>",
     "line 1, column 10: {{v}} refused: a value in an unquoted attribute value: quote the value in the template"},
    {"inside an unquoted value", "<a title=x{{v}}>",
     "line 1, column 11: {{v}} refused: a value in an unquoted attribute value: quote the value in the template"},
    {"an event handler", "<a onclick=\"{{v}}\">",
     "line 1, column 13: {{v}} refused: a value in an event handler attribute (on...), whose value is script"},
    {"style", "<p style=\"color: {{v}}\">",
     "line 1, column 18: {{v}} refused: a value in a style attribute, whose value is CSS"},
    {"srcdoc", "<iframe srcdoc=\"{{v}}\"></iframe>",
     "line 1, column 17: {{v}} refused: a value in srcdoc, whose value is a whole HTML document"},
    {"srcset", "<img srcset=\"{{v}} 2x\">",
     "line 1, column 14: {{v}} refused: a value in a srcset attribute, a list of URLs and sizes"},
    {"a name ending in srcset", "<img data-srcset=\"{{v}}\">",
     "line 1, column 19: {{v}} refused: a value in a srcset attribute, a list of URLs and sizes"},
    {"meta content", "<meta http-equiv=\"refresh\" content=\"0;url={{v}}\">",
     "line 1, column 43: {{v}} refused: a value in a meta element's content, which can redirect or set headers"},
    {"an SVG animation", "<svg><a><animate attributeName=\"href\" values=\"{{v}}\"/></a></svg>",
     "line 1, column 47: {{v}} refused: a value in an SVG animation's attribute, which can set any attribute (href included)"},
    {"script text", "<script>var x = {{v}};</script>",
     "line 1, column 17: {{v}} refused: a value in the text of a script or style element (other than a JSON island), where no escaping holds"},
    {"style text", "<style>p { color: {{v}} }</style>",
     "line 1, column 19: {{v}} refused: a value in the text of a script or style element (other than a JSON island), where no escaping holds"},
    {"a script of another type", "<script type=\"text/json\">{{v}}</script>",
     "line 1, column 26: {{v}} refused: a value in the text of a script or style element (other than a JSON island), where no escaping holds"},
    {"xmp", "<xmp>{{v}}</xmp>",
     "line 1, column 6: {{v}} refused: a value in the text of a script or style element (other than a JSON island), where no escaping holds"},
    {"noscript", "<noscript>{{v}}</noscript>",
     "line 1, column 11: {{v}} refused: a value in the text of a script or style element (other than a JSON island), where no escaping holds"},
    {"plaintext", "<plaintext>{{v}}",
     "line 1, column 12: {{v}} refused: a value in a plaintext element's text, where no escaping holds"},
    {"a comment", "<!-- {{v}} -->",
     "line 1, column 6: {{v}} refused: a value in a comment"},
    {"a DOCTYPE", "<!DOCTYPE {{v}}>",
     "line 1, column 11: {{v}} refused: a value in a <!DOCTYPE>"},
    {"a processing instruction", "<?xml {{v}}?>",
     "line 1, column 7: {{v}} refused: a value in a processing instruction or bogus comment"},
    {"a bogus comment", "<!x {{v}}>",
     "line 1, column 5: {{v}} refused: a value in a processing instruction or bogus comment"},
    {"a markup declaration", "<!{{v}}>",
     "line 1, column 3: {{v}} refused: a value in a comment"},
    {"script src", "<script src=\"{{v}}\"></script>",
     "line 1, column 14: {{v}} refused: a value at the start of an attribute that loads active content or sets the base: write the origin or path in the template"},
    {"iframe src", "<iframe src=\"{{v}}\"></iframe>",
     "line 1, column 14: {{v}} refused: a value at the start of an attribute that loads active content or sets the base: write the origin or path in the template"},
    {"frame src", "<frame src=\"{{v}}\">",
     "line 1, column 13: {{v}} refused: a value at the start of an attribute that loads active content or sets the base: write the origin or path in the template"},
    {"object data", "<object data=\"{{v}}\"></object>",
     "line 1, column 15: {{v}} refused: a value at the start of an attribute that loads active content or sets the base: write the origin or path in the template"},
    {"object codebase", "<object codebase=\"{{v}}\"></object>",
     "line 1, column 19: {{v}} refused: a value at the start of an attribute that loads active content or sets the base: write the origin or path in the template"},
    {"embed src", "<embed src=\"{{v}}\">",
     "line 1, column 13: {{v}} refused: a value at the start of an attribute that loads active content or sets the base: write the origin or path in the template"},
    {"link href", "<link rel=\"stylesheet\" href=\"{{v}}\">",
     "line 1, column 30: {{v}} refused: a value at the start of an attribute that loads active content or sets the base: write the origin or path in the template"},
    {"base href", "<base href=\"{{v}}\">",
     "line 1, column 13: {{v}} refused: a value at the start of an attribute that loads active content or sets the base: write the origin or path in the template"},
    {"an SVG script href", "<svg><script href=\"{{v}}\"></script></svg>",
     "line 1, column 20: {{v}} refused: a value at the start of an attribute that loads active content or sets the base: write the origin or path in the template"},
    {"an SVG script xlink:href", "<svg><script xlink:href=\"{{v}}\"></script></svg>",
     "line 1, column 26: {{v}} refused: a value at the start of an attribute that loads active content or sets the base: write the origin or path in the template"},
    {"a host of a script src", "<script src=\"//{{v}}/a.js\"></script>",
     "line 1, column 16: {{v}} refused: a value at the start of an attribute that loads active content or sets the base: write the origin or path in the template"},
    {"a host after a scheme", "<script src=\"https://{{v}}/a.js\"></script>",
     "line 1, column 22: {{v}} refused: a value at the start of an attribute that loads active content or sets the base: write the origin or path in the template"},
    {"javascript: in the text", "<a href=\"javascript:f('{{v}}')\">",
     "line 1, column 24: {{v}} refused: a value in a URL whose text begins with a scheme other than http, https or mailto"},
    {"an encoded scheme", "<a href=\" &#106;avascript:{{v}}\">",
     "line 1, column 27: {{v}} refused: a value in a URL whose text begins with a scheme other than http, https or mailto"},
    {"data:", "<a href=\"data:text/html,{{v}}\">",
     "line 1, column 25: {{v}} refused: a value in a URL whose text begins with a scheme other than http, https or mailto"},
    {"named references", "<a href=\"JAVA&Tab;SCRIPT&colon;{{v}}\">",
     "line 1, column 32: {{v}} refused: a value in a URL whose text begins with a scheme other than http, https or mailto"},
    {"a colon after a value", "<a href=\"{{a}}:x\">",
     "line 1, column 15: a \":\" after a value and before the URL's first \"/\", \"?\" or \"#\" would make a scheme of what the value writes"},
    {"a scheme from text and a value", "<a href=\"java{{v}}:x\">",
     "line 1, column 19: a \":\" after a value and before the URL's first \"/\", \"?\" or \"#\" would make a scheme of what the value writes"},
    {"a colon as a reference", "<a href=\"{{a}}&#58;x\">",
     "line 1, column 19: a \":\" after a value and before the URL's first \"/\", \"?\" or \"#\" would make a scheme of what the value writes"},
    {"values side by side", "<a href=\"{{a}}{{b}}\">",
     "line 1, column 15: {{b}} refused: two values side by side before the URL's first \"/\", \"?\" or \"#\" could write a scheme between them"},
    {"values apart by a tab only", "<a href=\"{{a}}\t{{b}}\">",
     "line 1, column 16: {{b}} refused: two values side by side before the URL's first \"/\", \"?\" or \"#\" could write a scheme between them"},
    {"a numeric reference", "<a href=\"&#{{v}}\">",
     "line 1, column 12: {{v}} refused: a value just after \"&\" could complete a character reference"},
    {"a named reference", "<p>&{{v}}</p>",
     "line 1, column 5: {{v}} refused: a value just after \"&\" could complete a character reference"},
    {"after < in a title", "<title><{{v}}</title>",
     "line 1, column 9: {{v}} refused: a value after \"<\" in a title or textarea could complete its end tag"},
    {"after </ in a textarea", "<textarea></text{{v}}</textarea>",
     "line 1, column 17: {{v}} refused: a value after \"<\" in a title or textarea could complete its end tag"},
    {"a JSON string", "<script type=\"application/json\">\"{{v}}\"</script>",
     "line 1, column 34: {{v}} refused: a value in a JSON island must stand where JSON takes a value (not in a string, not as a member's name)"},
    {"a JSON member name", "<script type=\"application/json\">{ {{v}}: 1 }</script>",
     "line 1, column 35: {{v}} refused: a value in a JSON island must stand where JSON takes a value (not in a string, not as a member's name)"},
    {"after a JSON value", "<script type=\"application/json\">[1 {{v}}]</script>",
     "line 1, column 36: {{v}} refused: a value in a JSON island must stand where JSON takes a value (not in a string, not as a member's name)"},
    {"a section in a JSON island", "<script type=\"application/json\">[{{#s}}1{{/s}}]</script>",
     "line 1, column 34: {{#s}} refused: a section in a JSON island"},
    {"a title after svg", "<svg></svg><title>{{v}}</title>",
     "line 1, column 19: {{v}} refused: a value inside a raw-text or RCDATA element after an <svg> or <math>, whose text browsers read one of two ways there"},
    {"an island after math", "<math></math><script type=\"application/json\">{{v}}</script>",
     "line 1, column 46: {{v}} refused: a value inside a raw-text or RCDATA element after an <svg> or <math>, whose text browsers read one of two ways there"},
    {"a comment in a textarea after svg", "<svg></svg><textarea><!-- </textarea> -->",
     "line 1, column 25: a comment inside a raw-text element after an <svg> or <math>, which browsers may read as text"},
    {"<!-- in a script", "<script>x<!--y</script>",
     "line 1, column 13: \"<!--\" in a script, after which its end tag may not end it"},
    {"a section over two attributes", "<a href=\"{{#s}}\" title=\"{{/s}}{{v}}\">",
     "line 1, column 25: {{/s}} refused: the section's end is in another HTML context than its start (line 1, column 10): with it skipped, later values would land elsewhere"},
    {"a section over two tags", "<script {{#s}}></script><p {{/s}}>",
     "line 1, column 28: {{/s}} refused: the section's end is in another HTML context than its start (line 1, column 9): with it skipped, later values would land elsewhere"},
    {"a section in an attribute name", "<a {{#s}}b{{/s}}c>",
     "line 1, column 17: a section that ends inside an attribute's name: the name would be another with the section skipped"},
    {"a section before =", "<input {{#c}}checked{{/c}}=\"x\">",
     "line 1, column 27: a section that ends inside an attribute's name, before its \"=\""},
    {"a section over a comment start", "{{#s}}<!--{{/s}}-->",
     "line 1, column 11: {{/s}} refused: the section's end is in another HTML context than its start (line 1, column 1): with it skipped, later values would land elsewhere"},
    {"a section over a URL slash", "<a href=\"{{#s}}/{{/s}}{{v}}\">",
     "line 1, column 17: {{/s}} refused: the section's end is in another HTML context than its start (line 1, column 10): with it skipped, later values would land elsewhere"},
    {"triple", "{{{v}}}",
     "line 1, column 1: {{{v}}} refused: raw output, which would write a value unescaped"},
    {"ampersand", "{{& v}}",
     "line 1, column 1: {{& v}} refused: raw output, which would write a value unescaped"},
    {"dotted", "{{a.b}}",
     "line 1, column 1: {{a.b}} refused: a dotted name: look a name up in a section over its item instead"},
    {"dotted section", "{{#a.b}}{{/a.b}}",
     "line 1, column 1: {{#a.b}} refused: a dotted name: look a name up in a section over its item instead"},
    {"partial", "{{>p}}",
     "line 1, column 1: {{>p}} refused: a partial: templates include no other templates"},
    {"parent", "{{<p}}{{/p}}",
     "line 1, column 1: {{<p}} refused: template inheritance is not supported"},
    {"block", "{{$b}}{{/b}}",
     "line 1, column 1: {{$b}} refused: template inheritance is not supported"},
    {"delimiters", "{{=<% %>=}}",
     "line 1, column 1: {{=<% %>=}} refused: changing the delimiters is not supported"},
    {"empty tag", "{{}}",
     "line 1, column 1: {{}} refused: a tag without a name"},
    {"a blank in a name", "{{a b}}",
     "line 1, column 1: {{a b}} refused: a name holds no blanks and none of { } < > & \" ' = # ^ / !"},
    {"unclosed tag", "x {{v",
     "line 1, column 3: {{ refused: a tag without its \"}}\""},
    {"end without start", "{{/a}}",
     "line 1, column 1: {{/a}} refused: it closes no section"},
    {"mismatched end", "{{#a}}{{/b}}",
     "line 1, column 7: {{/b}} refused: the section open is the one at line 1, column 1"},
    {"unclosed section", "{{#a}}\n{{#b}}{{/b}}",
     "line 1, column 1: {{#a}} refused: the section is not closed"},
};

TEST_F(TemplateTest, RefusesEachPlaceWhereNoEscapingHoldsWithItsMessage)
{
    for (const RefusalCase &c : refusal_cases) {
        Parsed parsed(c.page);
        // Both checks are needed: the null page is what keeps a caller from rendering, and the
        // message tells the template's author which place to change.
        EXPECT_EQ(parsed.page, nullptr) << c.what;
        EXPECT_EQ(parsed.error, c.message) << c.what;
    }
}

TEST_F(TemplateTest, RefusesTextThatIsNotUtf8AndNulBytes)
{
    // The length is given because a string_view made from the literal alone would end at the NUL,
    // and the parser would see just "ab".
    Parsed nul(std::string_view("ab\0c", 4));
    EXPECT_EQ(nul.error, "line 1, column 3: a NUL byte in the template");
    // The byte 0xC3 announces a two-byte sequence, but "(" cannot continue one. The position is
    // that of the byte that begins the bad sequence, the first on the second line.
    Parsed latin("ok\n\xc3(");
    EXPECT_EQ(latin.error, "line 2, column 1: the template's text is not UTF-8");
    std::string deep;
    // One more than the 64 levels allowed. "{{#s}}" is six bytes long, so 64 of them fill columns
    // 1 to 384 and the refused one begins at 385. The sections are never closed, but the depth is
    // reported first.
    for (int i = 0; i < 65; i++)
        deep += "{{#s}}";
    Parsed nested(deep);
    EXPECT_EQ(nested.error, "line 1, column 385: {{#s}} refused: sections nested more than 64 deep");
}

TEST_F(TemplateTest, CountsLinesAndColumnsInBytesAndCutsTheMessageToTheBuffer)
{
    // On the second line two blanks, "caf", the two bytes of the accented letter and a blank fill
    // columns 1 to 8, and "<a onclick=\"" fills 9 to 20, so the tag is at 21. Counting characters
    // instead of bytes would give 20.
    const char page[] = "<p>\n  caf\xc3\xa9 <a onclick=\"{{v}}\">";
    char error[16];
    // Filling the buffer with a non-zero byte makes sure that the terminator found afterwards was
    // written by the parser and was not there by chance.
    memset(error, 'x', sizeof error);
    EXPECT_EQ(CGI_template_parse(page, strlen(page), error, sizeof error), nullptr);
    EXPECT_STREQ(error, "line 2, column ");
    // A caller that does not want the message may pass no buffer; the refusal is still reported by
    // the null result.
    EXPECT_EQ(CGI_template_parse(page, strlen(page), nullptr, 0), nullptr);
    Parsed full(page);
    EXPECT_EQ(full.error.substr(0, 19), "line 2, column 21: ");
}

TEST_F(TemplateTest, RendersSectionsOverListsScalarsAndTruth)
{
    // The trailing "{{.}}" stands outside any section, where there is no current item, and must
    // write nothing. The sections on "no", "empty", "missing" and "none" come with their inverted
    // twins, so that exactly one of the two is seen to write.
    const char page[] = "{{#items}}[{{name}} of {{owner}}]{{/items}}"
                        "{{#tags}}({{.}}){{/tags}}"
                        "{{#yes}}Y{{.}}{{/yes}}{{#no}}N{{/no}}{{^no}}!N{{/no}}"
                        "{{#count}}#{{.}}{{/count}}{{#zero}}z{{.}}{{/zero}}"
                        "{{#word}}w={{.}}{{/word}}{{#empty}}E{{/empty}}{{^empty}}!E{{/empty}}"
                        "{{#missing}}M{{/missing}}{{^missing}}!M{{/missing}}"
                        "{{#none}}L{{/none}}{{^none}}!L{{/none}}{{.}}";
    std::string out = rendered_with(page, [](CGI_view *v) {
        CGI_view_text(v, "owner", "top");
        CGI_view_begin_list(v, "items");
        CGI_view_begin_item(v);
        CGI_view_text(v, "name", "a");
        CGI_view_end_item(v);
        CGI_view_begin_item(v);
        CGI_view_text(v, "name", "b");
        // The name is set twice in the same item: the later value replaces the earlier, so the
        // page shows "b's" and "first" appears nowhere. The first item has no owner, and its
        // look-up goes outward to "top".
        CGI_view_text(v, "owner", "first");
        CGI_view_text(v, "owner", "b's");
        CGI_view_end_item(v);
        CGI_view_end_list(v);
        CGI_view_begin_list(v, "tags");
        // Scalars in a list carry no name, which is written as NULL, and the template reaches them
        // as "{{.}}".
        CGI_view_text(v, nullptr, "x");
        CGI_view_integer(v, nullptr, 2);
        // As an element of a list, false is still an item: the section is rendered for it and
        // writes "(false)". Truth decides only when the section's own name is a scalar.
        CGI_view_bool(v, nullptr, 0);
        CGI_view_end_list(v);
        CGI_view_bool(v, "yes", 1);
        CGI_view_bool(v, "no", 0);
        CGI_view_integer(v, "count", 3);
        // The number 0 counts as true here, so its section is rendered and writes "z0". Of the
        // scalars in this view, false and the empty text are the ones that skip their section.
        CGI_view_integer(v, "zero", 0);
        CGI_view_text(v, "word", "hi");
        CGI_view_text(v, "empty", "");
        CGI_view_begin_list(v, "none");
        CGI_view_end_list(v);
    });
    EXPECT_EQ(out, "[a of top][b of b&#x27;s](x)(2)(false)Ytrue!N#3z0w=hi!E!M!L");
}

TEST_F(TemplateTest, LooksNamesUpOutwardThroughEnclosingItems)
{
    // Three names are set at three depths, so each must be found at another level: c in the inner
    // item, b one level out and a at the top. "{{.}}" writes nothing, since the current item is a
    // set of names and not a scalar.
    const char page[] = "{{#outer}}{{#inner}}{{a}}{{b}}{{c}}{{.}}|{{/inner}}{{/outer}}";
    std::string out = rendered_with(page, [](CGI_view *v) {
        CGI_view_text(v, "a", "A0");
        CGI_view_text(v, "b", "B0");
        CGI_view_text(v, "c", "C0");
        CGI_view_begin_list(v, "outer");
        CGI_view_begin_item(v);
        CGI_view_text(v, "b", "B1");
        CGI_view_begin_list(v, "inner");
        CGI_view_begin_item(v);
        CGI_view_text(v, "c", "C2");
        CGI_view_end_item(v);
        CGI_view_end_list(v);
        CGI_view_end_item(v);
        CGI_view_end_list(v);
    });
    // A look-up takes the nearest level that has the name, so B1 hides B0 and C2 hides C0, while
    // A0 is found after both items have been passed.
    EXPECT_EQ(out, "A0B1C2|");
}

TEST_F(TemplateTest, AcceptsSectionsThatStartAndEndInTheSamePlace)
{
    // Skipping one of these sections leaves the parser in the same HTML context, which is why they
    // are accepted. "<b>" may stand alone in one because the start and the end are both in page
    // text; the parser's concern is the context, not whether elements balance.
    const char page[] = "<a {{#s}}class=\"x\"{{/s}} href=\"/{{#s}}{{/s}}{{p}}?{{#s}}a={{p}}&amp;{{/s}}b=1\">"
                        "{{#s}}<b>{{/s}}</b>"
                        "<input {{#s}}checked{{/s}}>\n"
                        "  {{#s}}  \n<i>{{v}}</i>\n  {{/s}}\n";
    auto build = [](bool s) {
        // The flag is captured by value because the returned lambda runs after build() has
        // returned, when its parameter no longer exists.
        return [s](CGI_view *v) {
            CGI_view_bool(v, "s", s);
            CGI_view_text(v, "p", "/x");
            CGI_view_text(v, "v", "<");
        };
    };
    // The empty section after the slash does not make the parser forget it: p still counts as
    // standing just after a leading slash, so "/x" becomes "%2Fx". The two tags that stand alone
    // on their lines vanish together with their blanks and line breaks.
    EXPECT_EQ(rendered_with(page, build(true)),
              "<a class=\"x\" href=\"/%2Fx?a=%2Fx&amp;b=1\"><b></b><input checked>\n<i>&lt;</i>\n");
    // With s false the attribute, the first query parameter, "<b>" and the "<i>" line disappear,
    // but the blanks outside the sections remain, hence "<a  href" with two and "<input >".
    EXPECT_EQ(rendered_with(page, build(false)), "<a  href=\"/%2Fx?b=1\"></b><input >\n");
}

TEST_F(TemplateTest, CopiesTextIntoTheViewAndRepairsInvalidUtf8)
{
    View v;
    char name[] = "t";
    // C3 is followed by "(", which cannot continue it, so C3 becomes one U+FFFD and "(" is kept.
    // ED A0 80 would encode a surrogate, which UTF-8 forbids; its three bytes are replaced one by
    // one, which gives three.
    char text[] = "a\xc3\x28z\xed\xa0\x80";
    ASSERT_EQ(CGI_view_text(v.view, name, text), 0);
    // Changing both buffers after the call shows whether the view kept pointers to them. If it
    // had, the value would now be found under "u" and consist of q's; instead "t" still works and
    // "u" is unknown.
    name[0] = 'u';
    // The last byte is spared so that the buffer stays a terminated string even if the view were
    // to read it again.
    memset(text, 'q', sizeof text - 1);
    EXPECT_EQ(rendered("{{t}}|{{u}}", v.view), "a\xef\xbf\xbd(z\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd|");
}

TEST_F(TemplateTest, RefusesViewCallsOutOfShapeAndKeepsTheView)
{
    struct ShapeCase {
        const char *what;
        // Returns the status of the step that must be refused. Cases that need steps before it go
        // through last_of(), which checks that those succeeded, so a failure in the preparation is
        // not taken for the expected refusal.
        std::function<int(CGI_view *)> call;
    };
    const std::vector<ShapeCase> cases = {
        {"an item outside a list", [](CGI_view *v) { return CGI_view_begin_item(v); }},
        {"an end of an item outside one", [](CGI_view *v) { return CGI_view_end_item(v); }},
        {"an end of a list outside one", [](CGI_view *v) { return CGI_view_end_list(v); }},
        {"a NULL name at the top", [](CGI_view *v) { return CGI_view_text(v, nullptr, "x"); }},
        {"a NULL name for a list", [](CGI_view *v) { return CGI_view_begin_list(v, nullptr); }},
        {"a NULL text", [](CGI_view *v) { return CGI_view_text(v, "x", nullptr); }},
        {"a named value in a list",
         [](CGI_view *v) { return last_of({CGI_view_begin_list(v, "l"), CGI_view_integer(v, "n", 1)}); }},
        {"a list in a list",
         [](CGI_view *v) { return last_of({CGI_view_begin_list(v, "l"), CGI_view_begin_list(v, "m")}); }},
        {"a scalar after an item",
         [](CGI_view *v) {
             // The first entry fixes the kind of a list: once it holds an item with names, a bare
             // scalar is refused. The case after this one tries the opposite order.
             return last_of({CGI_view_begin_list(v, "l"), CGI_view_begin_item(v),
                             CGI_view_end_item(v), CGI_view_bool(v, nullptr, 1)});
         }},
        {"an item after a scalar",
         [](CGI_view *v) {
             return last_of({CGI_view_begin_list(v, "l"), CGI_view_text(v, nullptr, "s"),
                             CGI_view_begin_item(v)});
         }},
        {"an end of a list inside an item",
         [](CGI_view *v) {
             // Levels must be ended from the inside out; the list cannot end while its item is
             // open.
             return last_of({CGI_view_begin_list(v, "l"), CGI_view_begin_item(v), CGI_view_end_list(v)});
         }},
    };
    for (const ShapeCase &c : cases) {
        // A new view for each case, because some of them leave a list or an item open, which would
        // change what the next case is allowed to do.
        View v;
        CGI_view_text(v.view, "x", "1");
        EXPECT_EQ(c.call(v.view), CGI_ERR_TEMPLATE) << c.what;
    }
    // A null view is reported with the same status as a call out of shape, while releasing NULL
    // does nothing, so cleanup code needs no test of its own.
    EXPECT_EQ(CGI_view_text(nullptr, "x", "y"), CGI_ERR_TEMPLATE);
    EXPECT_EQ(CGI_view_begin_item(nullptr), CGI_ERR_TEMPLATE);
    CGI_view_free(nullptr);
    CGI_template_free(nullptr);

    // A refused call leaves the view as it was: a list that was open stays
    // open and takes what it took before.
    View v;
    ASSERT_EQ(CGI_view_begin_list(v.view, "l"), 0);
    ASSERT_EQ(CGI_view_text(v.view, nullptr, "a"), 0);
    // The list already holds a scalar, so an item is refused, and so is the named value in the
    // next call. Neither may close the list or leave something behind: "c" is then accepted, and
    // the page reads "ac" with nothing for {{named}}.
    EXPECT_EQ(CGI_view_begin_item(v.view), CGI_ERR_TEMPLATE);
    EXPECT_EQ(CGI_view_text(v.view, "named", "b"), CGI_ERR_TEMPLATE);
    ASSERT_EQ(CGI_view_text(v.view, nullptr, "c"), 0);
    ASSERT_EQ(CGI_view_end_list(v.view), 0);
    EXPECT_EQ(rendered("{{#l}}{{.}}{{/l}}{{named}}", v.view), "ac");
}

TEST_F(TemplateTest, WritesNothingForAViewLeftOpenOrANullArgument)
{
    // The template uses no value at all, so the refusals below come from the state of the
    // arguments and not from a look-up that failed.
    Parsed parsed("text");
    View v;
    ASSERT_EQ(CGI_view_begin_list(v.view, "l"), 0);
    // Starts as the success value, so a render that reported nothing would fail the check for
    // CGI_ERR_TEMPLATE.
    int result = 0;
    // The open list must be noticed before the first byte goes out: the caller can then still
    // write another answer, since not even the template's fixed text has been sent.
    EXPECT_EQ(captured_stdout([&] { result = CGI_render(parsed.page, v.view); }), "");
    EXPECT_EQ(result, CGI_ERR_TEMPLATE);
    EXPECT_EQ(CGI_render(nullptr, v.view), CGI_ERR_TEMPLATE);
    EXPECT_EQ(CGI_render(parsed.page, nullptr), CGI_ERR_TEMPLATE);
    // Opening an item inside the open list is itself allowed; the view is now open at two levels
    // and must still be refused.
    ASSERT_EQ(CGI_view_begin_item(v.view), 0);
    EXPECT_EQ(CGI_render(parsed.page, v.view), CGI_ERR_TEMPLATE);
}

TEST_F(TemplateTest, RendersAfterASetupWriterThroughTheSameStreamAndFlushes)
{
    Parsed parsed("<p>{{v}}</p>");
    View v;
    CGI_view_text(v.view, "v", "x");
    // The text written by CGI_html_out() must come out before the pages, which holds only if both
    // write through one stream in order. The second render shows that neither the template nor the
    // view is used up by the first.
    std::string out = captured_stdout([&] {
        CGI_html_out("<!-- before -->");
        EXPECT_EQ(CGI_render(parsed.page, v.view), 0);
        EXPECT_EQ(CGI_render(parsed.page, v.view), 0);
    });
    EXPECT_EQ(out, "<!-- before --><p>x</p><p>x</p>");
}

TEST_F(TemplateTest, RendersLargePagesWholeAndReportsAFailedWrite)
{
    std::string page;
    // One row renders to 8 + 500 + 11 = 519 bytes, so the page comes to 1,557,000 bytes, which is
    // meant to be far more than one write or buffer takes. A piece lost or repeated between two
    // writes would show in the comparison.
    for (int i = 0; i < 3000; i++)
        page += "<tr><td>{{#rows}}{{.}}{{/rows}}</td></tr>\n";
    Parsed parsed(page);
    ASSERT_NE(parsed.page, nullptr) << parsed.error;
    View v;
    CGI_view_begin_list(v.view, "rows");
    // The temporary string dies at the end of this statement, which is fine because the view
    // copies the text. Each "&" grows to the five bytes of "&amp;", so the output is much larger
    // than the value.
    CGI_view_text(v.view, nullptr, std::string(100, '&').c_str());
    CGI_view_end_list(v.view);
    std::string out = captured_stdout([&] { EXPECT_EQ(CGI_render(parsed.page, v.view), 0); });
    std::string row = "<tr><td>";
    for (int i = 0; i < 100; i++)
        row += "&amp;";
    row += "</td></tr>\n";
    std::string expected;
    for (int i = 0; i < 3000; i++)
        expected += row;
    EXPECT_EQ(out, expected);
    // The same page and view that have just rendered correctly are used again, so the stream is
    // the one thing that differs. The failure is reported as EOF, in the manner of stdio, and not
    // as CGI_ERR_TEMPLATE.
    with_broken_stdout(BrokenStdout::full, [&] { EXPECT_EQ(CGI_render(parsed.page, v.view), EOF); });
}

TEST_F(TemplateTest, LoadsATemplateFromAFileAndNamesAFileThatCannotBeRead)
{
    std::string path = std::filesystem::temp_directory_path() / "norvel-template-XXXXXX";
    // mkstemp() replaces the X's in place, so it needs the string's own writable buffer, and path
    // holds the real name afterwards. It also creates and opens the file, so two test runs cannot
    // pick the same one.
    int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    const char page[] = "<b>{{v}}</b>";
    ASSERT_EQ(write(fd, page, strlen(page)), static_cast<ssize_t>(strlen(page)));
    close(fd);
    // Starts as an empty string because the assertion below may print it, and a successful load
    // need not write to it.
    char error[256] = "";
    CGI_template *loaded = CGI_template_load(path.c_str(), error, sizeof error);
    ASSERT_NE(loaded, nullptr) << error;
    View v;
    CGI_view_text(v.view, "v", "<>");
    EXPECT_EQ(captured_stdout([&] { CGI_render(loaded, v.view); }), "<b>&lt;&gt;</b>");
    CGI_template_free(loaded);
    // Removing the file cleans up and also prepares the next check: the same path now names a file
    // that is certain to be missing.
    unlink(path.c_str());
    EXPECT_EQ(CGI_template_load(path.c_str(), error, sizeof error), nullptr);
    EXPECT_EQ(std::string(error), path + ": No such file or directory");
    // The root directory exists, so this fails for another reason than the missing file does. The
    // message must carry the system's own reason after the path, not a fixed text.
    EXPECT_EQ(CGI_template_load("/", error, sizeof error), nullptr);
    EXPECT_STREQ(error, "/: Is a directory");
}

} // namespace
} // namespace norvel_test
