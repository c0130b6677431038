// SPDX-License-Identifier: MIT
// The request's headers as the server passes them: the look-up by name, the
// body's media type, and the check that refuses a state-changing request
// from another site.
#include <stdlib.h>
#include <string.h>

#include "export.h"
#include "intake/text.h"
#include "token.h"

namespace norvel {
namespace {

constexpr size_t http_prefix_length = 5; // "HTTP_"

// Writes "HTTP_" and NAME (LENGTH token characters) upper-cased, with each
// "-" as "_", and a NUL to VARIABLE.
void make_variable_name(char *variable, const char *name, size_t length)
{
    memcpy(variable, "HTTP_", http_prefix_length);
    for (size_t i = 0; i < length; i++) {
        char c = name[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c == '-')
            c = '_';
        variable[http_prefix_length + i] = c;
    }
    variable[http_prefix_length + length] = '\0';
}

// The environment variable of header NAME, LENGTH token characters.
const char *header_variable(const char *name, size_t length)
{
    // Header names are short; a long one takes a block of its own.
    char small[128];
    size_t size = http_prefix_length + length + 1;
    char *variable = size <= sizeof small ? small : static_cast<char *>(malloc(size));
    if (variable == nullptr)
        return nullptr;
    make_variable_name(variable, name, length);
    const char *value = getenv(variable);
    if (variable != small)
        free(variable);
    return value;
}

bool is_scheme_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// Whether C may stand in the host and port of an origin: what a URL's
// authority may hold, less the "@" of user information.
bool is_host_char(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c != '\0' && strchr("-._~%!$&'()*+,;=:[]", c) != nullptr;
}

// Finds the host and port of ORIGIN, a scheme, "://" and the host with an
// optional port, nothing after them.  False for anything else ("null"
// included).
bool origin_host(const char *origin, text_span *host)
{
    const char *at = origin;
    bool letter = (*at >= 'a' && *at <= 'z') || (*at >= 'A' && *at <= 'Z');
    if (!letter)
        return false;
    while (is_scheme_char(*at))
        at++;
    if (at[0] != ':' || at[1] != '/' || at[2] != '/')
        return false;
    at += 3;
    const char *start = at;
    while (is_host_char(*at))
        at++;
    if (*at != '\0' || at == start)
        return false;
    *host = {start, static_cast<size_t>(at - start)};
    return true;
}

// Whether a request of METHOD can change state: any method but the safe
// ones a form or a fetch sends without asking.
bool changes_state(const char *method)
{
    return !same_text(method, "GET") && !same_text(method, "HEAD") && !same_text(method, "OPTIONS");
}

// Whether the Origin header names another site than Host.
bool origin_is_another(const char *origin)
{
    text_span host_port;
    if (!origin_host(origin, &host_port))
        return true;
    const char *host = getenv("HTTP_HOST");
    if (host == nullptr || *host == '\0')
        return true;
    return !same_ignoring_case(host_port, {host, strlen(host)});
}

} // namespace
} // namespace norvel

using namespace norvel;

extern "C" {

const char *CGI_get_header(const char *name)
{
    if (!is_token(name))
        return nullptr;
    text_span wanted{name, strlen(name)};
    if (same_ignoring_case(wanted, {"Content-Type", 12}))
        return getenv("CONTENT_TYPE");
    if (same_ignoring_case(wanted, {"Content-Length", 14}))
        return getenv("CONTENT_LENGTH");
    return header_variable(name, wanted.length);
}

int CGI_content_type_is(const char *media_type)
{
    const char *content_type = getenv("CONTENT_TYPE");
    if (media_type == nullptr || content_type == nullptr)
        return 0;
    const char *parameters;
    text_span type = media_type_of(content_type, &parameters);
    return type.length > 0 && same_ignoring_case(type, {media_type, strlen(media_type)});
}

int CGI_cross_origin(void)
{
    const char *method = getenv("REQUEST_METHOD");
    if (method == nullptr || !changes_state(method))
        return 0;
    const char *site = getenv("HTTP_SEC_FETCH_SITE");
    if (site != nullptr)
        return !same_text(site, "same-origin") && !same_text(site, "none");
    const char *origin = getenv("HTTP_ORIGIN");
    return origin != nullptr && origin_is_another(origin);
}

} // extern "C"
