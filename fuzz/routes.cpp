// SPDX-License-Identifier: MIT
// Fuzz target: CGI_route_request() with fuzzed tables, methods and paths,
// against a model written the plain way (split on "/", compare segment
// lists); CGI_path_value() against the model's captures; the Allow line of
// a method not allowed.
//
// Input: NUL-separated fields: REQUEST_METHOD, PATH_INFO ("~unset" leaves
// it unset), then up to 16 routes as a method (empty for NULL) and a
// pattern ("~null" for NULL).  Every string the library reads is a block
// of its own exact size, so that a read past its end is caught.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "norvel.h"
#include "support/check.h"
#include "support/environment.h"
#include "support/memory_stdio.h"

namespace {

// How a pattern segment matches: literal takes equal text, name takes one non-empty path segment,
// and rest takes what remains of the path, slashes included.
enum class kind { literal, name, rest };

// For a literal, text is what the path must hold; for the other kinds it is the capture's name,
// without braces or dots.
struct segment {
    kind what;
    std::string text;
};

// Keeps empty pieces, so the result has at least one element: "" gives one empty string and "a/"
// gives "a" and "". A trailing slash therefore counts as a segment of its own.
std::vector<std::string> split(const std::string &text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = text.find('/', start);
        // Without a further slash, the length is far beyond the text and substr() stops at its
        // end.
        parts.push_back(text.substr(start, slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

// The pattern's segments, or false when it does not parse.
bool parse(const char *pattern, std::vector<segment> *segments)
{
    if (pattern == nullptr || pattern[0] != '/')
        return false;
    std::vector<std::string> parts = split(pattern + 1);
    for (size_t i = 0; i < parts.size(); i++) {
        const std::string &p = parts[i];
        if (p.find_first_of("{}") == std::string::npos) {
            segments->push_back({kind::literal, p});
            continue;
        }
        // A brace is accepted only as the first and last character around a name of at least one,
        // so "{}", "a{b}" and "{a}b" all fail the parse.
        if (p.size() < 3 || p.front() != '{' || p.back() != '}')
            return false;
        std::string name = p.substr(1, p.size() - 2);
        if (name.find_first_of("{}") != std::string::npos)
            return false;
        if (name.size() >= 3 && name.compare(name.size() - 3, 3, "...") == 0) {
            // "{...}" has no name, and a rest segment anywhere but last would leave later segments
            // nothing to match.
            if (name.size() == 3 || i + 1 != parts.size())
                return false;
            segments->push_back({kind::rest, name.substr(0, name.size() - 3)});
        } else {
            segments->push_back({kind::name, name});
        }
    }
    return true;
}

struct capture {
    std::string name;
    std::string text;
};

// Fills captures in pattern order. They may be partly filled when the result is false, so the
// caller gives each route a fresh vector.
bool matches(const std::vector<segment> &pattern, const std::string &path,
             std::vector<capture> *captures)
{
    if (path.empty() || path[0] != '/')
        return false;
    std::vector<std::string> parts = split(path.substr(1));
    for (size_t i = 0; i < pattern.size(); i++) {
        const segment &s = pattern[i];
        // This also applies to a rest segment, which needs a path segment to start at: "/f/{p...}"
        // does not match "/f", but matches "/f/" with an empty capture.
        if (i >= parts.size())
            return false;
        if (s.what == kind::rest) {
            std::string rest = parts[i];
            for (size_t j = i + 1; j < parts.size(); j++)
                rest += "/" + parts[j];
            captures->push_back({s.text, rest});
            return true;
        }
        if (s.what == kind::literal ? parts[i] != s.text : parts[i].empty())
            return false;
        if (s.what == kind::name)
            captures->push_back({s.text, parts[i]});
    }
    // Without a rest segment the path must be used up, so "/a" does not match "/a/b".
    return pattern.size() == parts.size();
}

int rank(kind what)
{
    return what == kind::literal ? 2 : what == kind::name ? 1 : 0;
}

// Positive when A is more specific at the first segment where the kinds differ. Both patterns have
// matched the same path, so literals at the same position are equal and need no comparing.
int compare(const std::vector<segment> &a, const std::vector<segment> &b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        int difference = rank(a[i].what) - rank(b[i].what);
        if (difference != 0)
            return difference;
    }
    return 0;
}

// How well a route's method fits: 3 for the same method, 2 for a GET route serving HEAD, 1 for a
// NULL method, which takes any request even with REQUEST_METHOD unset, and 0 for no fit.
int method_rank(const char *method, const std::string &requested, bool set)
{
    if (method == nullptr)
        return 1;
    if (set && requested == method)
        return 3;
    return set && requested == "HEAD" && strcmp(method, "GET") == 0 ? 2 : 0;
}

bool is_token(const char *text)
{
    if (*text == '\0')
        return false;
    for (; *text != '\0'; text++) {
        if (strchr("!#$%&'*+-.^_`|~", *text) == nullptr && !isalnum(static_cast<unsigned char>(*text)))
            return false;
    }
    return true;
}

// Owns the strings that the routes point to; they stay valid until the table goes out of scope at
// the end of the run.
struct table {
    std::vector<CGI_route> routes;
    std::vector<char *> blocks;

    char *keep(const std::string &text)
    {
        blocks.push_back(norvel_fuzz::exact_copy(text));
        return blocks.back();
    }
    ~table()
    {
        for (char *block : blocks)
            free(block);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Two request fields and 16 pairs make 34.
    std::vector<std::string> f = norvel_fuzz::nul_separated_fields(data, size, 34);
    // Rounds up to whole pairs: 1 or 2 fields become 2, and 3 become 4, which gives a lone method
    // an empty pattern.
    f.resize(2 + 2 * ((f.size() - 1) / 2));
    table t;
    for (size_t i = 2; i + 1 < f.size(); i += 2) {
        const char *method = f[i].empty() ? nullptr : t.keep(f[i]);
        const char *pattern = f[i + 1] == "~null" ? nullptr : t.keep(f[i + 1]);
        t.routes.push_back({method, pattern});
    }
    bool path_set = f[1] != "~unset";
    // An unset or empty PATH_INFO is routed as "/".
    std::string path = path_set && !f[1].empty() ? f[1] : "/";
    norvel_fuzz::Environment environment;
    if (!f[0].empty())
        environment.set("REQUEST_METHOD", f[0]);
    if (path_set)
        environment.set("PATH_INFO", f[1]);
    environment.install();

    // The model's answer.
    int expected = CGI_ROUTE_NOT_FOUND;
    bool any_matched = false;
    int best_rank = 0;
    std::vector<segment> best_segments;
    std::vector<capture> best_captures;
    std::vector<std::string> allowed;
    for (size_t i = 0; i < t.routes.size(); i++) {
        std::vector<segment> segments;
        std::vector<capture> captures;
        if (!parse(t.routes[i].pattern, &segments) || !matches(segments, path, &captures))
            continue;
        any_matched = true;
        const char *method = t.routes[i].method;
        // Gathered before the method is compared, since the Allow line names the methods of every
        // route whose path matches. A method that is no token is left out.
        if (method != nullptr && is_token(method)) {
            // GET brings HEAD with it; for other methods the second entry is empty and counts as
            // already listed.
            for (std::string m : {std::string(method), std::string(strcmp(method, "GET") == 0 ? "HEAD" : "")}) {
                bool listed = m.empty();
                for (const std::string &a : allowed)
                    listed |= a == m;
                if (!listed)
                    allowed.push_back(m);
            }
        }
        int r = method_rank(method, f[0], !f[0].empty());
        if (r == 0)
            continue;
        int c = expected < 0 ? 1 : compare(segments, best_segments);
        // The pattern outweighs the method: for GET "/a/b", a NULL-method route "/a/b" beats a GET
        // route "/a/{x}". The method's rank only breaks ties, and on a full tie the earlier route
        // stays.
        if (c > 0 || (c == 0 && r > best_rank)) {
            expected = static_cast<int>(i);
            best_rank = r;
            best_segments = segments;
            best_captures = captures;
        }
    }
    if (expected < 0 && any_matched)
        expected = CGI_ROUTE_NOT_ALLOWED;

    norvel_fuzz::capture_stdout();
    int got = CGI_route_request(t.routes.data(), static_cast<int>(t.routes.size()));
    FUZZ_CHECK(got == expected);
    if (got >= 0) {
        for (const capture &c : best_captures) {
            // Of two segments with one name, the first counts.
            const capture *first = &c;
            for (const capture &d : best_captures) {
                if (d.name == c.name) {
                    first = &d;
                    break;
                }
            }
            const char *value = CGI_path_value(c.name.c_str());
            FUZZ_CHECK(value != nullptr && first->text == value);
        }
    } else {
        FUZZ_CHECK(CGI_path_value("id") == nullptr);
    }
    // Ends the header block, so the captured output is the Allow line, if there is one, and the
    // blank line: "Allow: GET, HEAD\r\n\r\n" for a path with only a GET route.
    CGI_end_headers();
    std::string written = norvel_fuzz::take_stdout();
    std::string allow;
    for (const std::string &m : allowed)
        allow += (allow.empty() ? "Allow: " : ", ") + m;
    if (got == CGI_ROUTE_NOT_ALLOWED && !allow.empty())
        FUZZ_CHECK(written == allow + "\r\n\r\n");
    else
        FUZZ_CHECK(written == "\r\n");
    CGI_cleanup();
    return 0;
}
