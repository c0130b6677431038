// SPDX-License-Identifier: MIT
// The route table: the request's method and path against the program's
// routes, the most specific that takes the method winning; the path values
// of the route that won; the Allow line of a method not allowed.
//
// Matching allocates nothing.  Only a route with names gets one block from
// malloc(), after the match, for its pattern and the path: the values must
// outlive a change of the environment, and a name's text needs a NUL of
// its own.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "export.h"
#include "output/held_block.h"
#include "request_state.h"
#include "routing/pattern.h"

namespace norvel {
namespace routing {
namespace {

// The winning route's pattern and the path, copied, NUL after NUL; and a
// second copy of the path in which each value gets its NUL when asked for.
char *kept = nullptr;
const char *kept_pattern = nullptr;
const char *kept_path = nullptr;
char *kept_values = nullptr;

void forget_values()
{
    free(kept);
    kept = nullptr;
    kept_pattern = nullptr;
    kept_path = nullptr;
    kept_values = nullptr;
}

forgetter values_forgetter = {forget_values, nullptr, false};

void keep_values(const char *pattern, const char *path)
{
    if (strchr(pattern, '{') == nullptr)
        return;
    size_t pattern_size = strlen(pattern) + 1;
    size_t path_size = strlen(path) + 1;
    kept = static_cast<char *>(malloc(pattern_size + 2 * path_size));
    if (kept == nullptr)
        return;
    memcpy(kept, pattern, pattern_size);
    memcpy(kept + pattern_size, path, path_size);
    memcpy(kept + pattern_size + path_size, path, path_size);
    kept_pattern = kept;
    kept_path = kept + pattern_size;
    kept_values = kept + pattern_size + path_size;
    forget_at_cleanup(values_forgetter);
}

// The routes whose pattern was found not to parse, each named once on
// standard error; past this many, the rest are not named.
constexpr int most_warned = 64;
const CGI_route *warned[most_warned];
int warned_count = 0;

// The tables already checked for patterns that do not parse, so that a
// FastCGI responder checks its table once rather than on every request.
constexpr int tables_remembered = 8;
struct checked_table {
    const CGI_route *routes;
    int count;
};
checked_table checked[tables_remembered];
int checked_next = 0;

bool was_warned(const CGI_route *route)
{
    for (int i = 0; i < warned_count; i++) {
        if (warned[i] == route)
            return true;
    }
    return false;
}

void warn_unparsed(const CGI_route *route)
{
    if (warned_count == most_warned || was_warned(route))
        return;
    warned[warned_count++] = route;
    fprintf(stderr, "norvel: the route pattern \"%s\" does not parse: the route never matches\n",
            route->pattern != nullptr ? route->pattern : "(null)");
}

void check_table(const CGI_route *routes, int count)
{
    for (const checked_table &table : checked) {
        if (table.routes == routes && table.count == count)
            return;
    }
    checked[checked_next] = {routes, count};
    checked_next = (checked_next + 1) % tables_remembered;
    for (int i = 0; i < count; i++) {
        if (!pattern_parses(routes[i].pattern))
            warn_unparsed(&routes[i]);
    }
}

// How well a route's METHOD takes the request's: 0 not at all, 1 as a
// route for every method, 2 as GET for HEAD, 3 by name.
int method_rank(const char *method, const char *requested, bool head)
{
    if (method == nullptr)
        return 1;
    if (strcmp(method, requested) == 0)
        return 3;
    return head && strcmp(method, "GET") == 0 ? 2 : 0;
}

const char *request_path()
{
    const char *path = getenv("PATH_INFO");
    return path != nullptr && *path != '\0' ? path : "/";
}

// The methods of the routes whose pattern matches PATH, for Allow.
void allow_matching_methods(const CGI_route *routes, int count, const char *path)
{
    for (int i = 0; i < count; i++) {
        const char *method = routes[i].method;
        if (method == nullptr || !pattern_matches(routes[i].pattern, path))
            continue;
        allow_method(method);
        if (strcmp(method, "GET") == 0)
            allow_method("HEAD");
    }
}

} // namespace
} // namespace routing
} // namespace norvel

using namespace norvel;
using namespace norvel::routing;

extern "C" {

int CGI_route_request(const CGI_route *routes, int count)
{
    forget_values();
    forget_allow();
    if (routes == nullptr || count <= 0)
        return CGI_ROUTE_NOT_FOUND;
    check_table(routes, count);
    const char *path = request_path();
    const char *method = getenv("REQUEST_METHOD");
    if (method == nullptr)
        method = "";
    bool head = strcmp(method, "HEAD") == 0;
    int best = -1;
    int best_rank = 0;
    bool any_matched = false;
    for (int i = 0; i < count; i++) {
        if (!pattern_matches(routes[i].pattern, path))
            continue;
        any_matched = true;
        int rank = method_rank(routes[i].method, method, head);
        if (rank == 0)
            continue;
        int more_specific =
            best < 0 ? 1 : compare_specificity(routes[i].pattern, routes[best].pattern);
        if (more_specific > 0 || (more_specific == 0 && rank > best_rank)) {
            best = i;
            best_rank = rank;
        }
    }
    if (best >= 0) {
        keep_values(routes[best].pattern, path);
        return best;
    }
    if (!any_matched)
        return CGI_ROUTE_NOT_FOUND;
    allow_matching_methods(routes, count, path);
    return CGI_ROUTE_NOT_ALLOWED;
}

const char *CGI_path_value(const char *name)
{
    if (name == nullptr || kept == nullptr)
        return nullptr;
    size_t length;
    const char *text = captured_text(kept_pattern, kept_path, name, &length);
    if (text == nullptr)
        return nullptr;
    char *value = kept_values + (text - kept_path);
    value[length] = '\0';
    return value;
}

} // extern "C"
