// SPDX-License-Identifier: MIT
// The route table: the request's method and path against the program's
// routes, the most specific that takes the method winning; the path values
// of the route that won; the Allow line of a method not allowed.
//
// Matching allocates nothing and calls nothing of the C library but
// getenv(), which every page calls anyway: a CGI program routes once per
// process, and each C library function costs it a symbol look-up on its
// first call.  The route that
// won, when it has names, gets its pattern and the path copied, after the
// match: the values must outlive a change of the environment, and a
// name's text needs a NUL of its own.  A short copy goes into a block of
// the library's own, a long one into a block from malloc().
#include <err.h>
#include <stdlib.h>

#include "export.h"
#include "output/held_block.h"
#include "request_state.h"
#include "routing/pattern.h"

namespace norvel {
namespace routing {
namespace {

// The winning route's pattern and the path, copied, NUL after NUL; and a
// second copy of the path in which each value gets its NUL when asked for.
// A short one (most are) goes into a block of the library's own.
char small_copy[1024];
char *kept = nullptr;
const char *kept_pattern = nullptr;
const char *kept_path = nullptr;
char *kept_values = nullptr;

void forget_values()
{
    // No call at all for nothing kept: the first call of free() in a
    // process costs its symbol look-up.
    if (kept != nullptr && kept != small_copy)
        free(kept);
    kept = nullptr;
    kept_pattern = nullptr;
    kept_path = nullptr;
    kept_values = nullptr;
}

forgetter values_forgetter = {nullptr, nullptr, false};

size_t size_with_nul(const char *text)
{
    const char *end = text;
    while (*end != '\0')
        end++;
    return static_cast<size_t>(end - text) + 1;
}

char *copy_into(char *target, const char *text, size_t size)
{
    for (size_t i = 0; i < size; i++)
        target[i] = text[i];
    return target + size;
}

void keep_values(const char *pattern, const char *path)
{
    size_t pattern_size = 1;
    bool named = false;
    for (const char *at = pattern; *at != '\0'; at++, pattern_size++)
        named |= *at == '{';
    if (!named)
        return;
    size_t path_size = size_with_nul(path);
    size_t size = pattern_size + 2 * path_size;
    kept = size <= sizeof small_copy ? small_copy : static_cast<char *>(malloc(size));
    if (kept == nullptr)
        return;
    kept_pattern = kept;
    kept_path = copy_into(kept, pattern, pattern_size);
    kept_values = copy_into(const_cast<char *>(kept_path), path, path_size);
    copy_into(kept_values, path, path_size);
    forget_at_cleanup(values_forgetter, forget_values);
}

// The routes whose pattern was found not to parse, each named once on
// standard error; past this many, the rest are not named.
constexpr int most_warned = 64;
const CGI_route *warned[most_warned];
int warned_count = 0;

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
    warnx("libnorvel: the route pattern \"%s\" does not parse: the route never matches",
          route->pattern != nullptr ? route->pattern : "(null)");
}

// Names every route of the table whose pattern does not parse: for an
// answer that no route took, where a fault is the likely cause.  (A route
// that a request's path reaches is named when the walk finds its fault.)
void warn_unparsed_routes(const CGI_route *routes, int count)
{
    for (int i = 0; i < count; i++) {
        if (!pattern_parses(routes[i].pattern))
            warn_unparsed(&routes[i]);
    }
}

bool same(const char *a, const char *b)
{
    while (*a != '\0' && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

// How well a route's METHOD takes the request's: 0 not at all, 1 as a
// route for every method, 2 as GET for HEAD, 3 by name.
int method_rank(const char *method, const char *requested, bool head)
{
    if (method == nullptr)
        return 1;
    if (same(method, requested))
        return 3;
    return head && same(method, "GET") ? 2 : 0;
}

// What routing reads of the environment.
struct request_variables {
    const char *path = nullptr;   // PATH_INFO
    const char *method = nullptr; // REQUEST_METHOD
    bool report = false;          // NORVEL_RUN_ROUTES: norvel-run asks which route
};

// The variables routing reads.  Through getenv(), not environ: a
// reference to a variable of the C library would cost every process a
// symbol look-up at start, whether it routes or not.
request_variables read_variables()
{
    request_variables found;
    found.path = getenv("PATH_INFO");
    found.method = getenv("REQUEST_METHOD");
    found.report = getenv("NORVEL_RUN_ROUTES") != nullptr;
    if (found.path == nullptr || *found.path == '\0')
        found.path = "/";
    if (found.method == nullptr)
        found.method = "";
    return found;
}

// The line that tells norvel-run which route the request took, after the
// program's name, on standard error.  (warnx() reaches standard error
// without the library naming the C library's stderr, a variable whose
// reference every process would pay for at start.)
void report_route(const CGI_route *routes, int taken)
{
    if (taken >= 0)
        warnx("norvel-run: route %d: %s %s", taken,
              routes[taken].method != nullptr ? routes[taken].method : "(any method)",
              routes[taken].pattern);
    else
        warnx("norvel-run: route none: %d", -taken);
}

// Whether ROUTE's pattern matches PATH; a fault found on the way is named.
bool matches(const CGI_route &route, const char *path)
{
    matched result = match_pattern(route.pattern, path);
    if (result == matched::fault)
        warn_unparsed(&route);
    return result == matched::yes;
}

// Puts the methods of the routes whose pattern matches PATH in the Allow
// line; whether any pattern matched.
bool allow_matching_methods(const CGI_route *routes, int count, const char *path)
{
    bool any = false;
    for (int i = 0; i < count; i++) {
        if (match_pattern(routes[i].pattern, path) != matched::yes)
            continue;
        any = true;
        const char *method = routes[i].method;
        if (method == nullptr)
            continue;
        allow_method(method);
        if (same(method, "GET"))
            allow_method("HEAD");
    }
    return any;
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
    request_variables variables = read_variables();
    const char *path = variables.path;
    const char *method = variables.method;
    bool head = same(method, "HEAD");
    // First the routes that take the method: most requests find theirs,
    // and the others' patterns need not be read at all.
    int best = -1;
    int best_rank = 0;
    for (int i = 0; i < count; i++) {
        const char *pattern = routes[i].pattern;
        if (parts_at_once(pattern, path))
            continue;
        int rank = method_rank(routes[i].method, method, head);
        if (rank == 0 || !matches(routes[i], path))
            continue;
        int more_specific = best < 0 ? 1 : compare_specificity(pattern, routes[best].pattern);
        if (more_specific > 0 || (more_specific == 0 && rank > best_rank)) {
            best = i;
            best_rank = rank;
        }
    }
    int taken = best;
    if (best >= 0) {
        keep_values(routes[best].pattern, path);
    } else {
        warn_unparsed_routes(routes, count);
        taken = allow_matching_methods(routes, count, path) ? CGI_ROUTE_NOT_ALLOWED
                                                            : CGI_ROUTE_NOT_FOUND;
    }
    if (variables.report)
        report_route(routes, taken);
    return taken;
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
