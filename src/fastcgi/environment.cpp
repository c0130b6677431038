// SPDX-License-Identifier: MIT
#include "fastcgi/environment.h"

#include <stdlib.h>
#include <string.h>

#include "fastcgi/process_data.h"
#include "fastcgi/records.h"

namespace norvel {
namespace fastcgi {
namespace {

char **startup_environment = nullptr;
bool captured = false;

// The inherited part of the startup environment: borrowed strings.
char **inherited = nullptr;
size_t inherited_count = 0;

// The request's environment: a pointer array and the "NAME=VALUE" strings
// it points to, both kept and reused from one request to the next.
char **request_pointers = nullptr;
size_t pointer_capacity = 0;
char *request_strings = nullptr;
size_t string_capacity = 0;

// Names a server sets for a request.  Inherited from whoever started the
// process they would look like a request's own, so they are left out.
// One string, NUL between the names: no table of pointers to relocate.
constexpr char request_names[] =
    "AUTH_TYPE\0CONTENT_LENGTH\0CONTENT_TYPE\0DOCUMENT_ROOT\0DOCUMENT_URI\0"
    "GATEWAY_INTERFACE\0HTTPS\0PATH_INFO\0PATH_TRANSLATED\0QUERY_STRING\0"
    "REDIRECT_STATUS\0REMOTE_ADDR\0REMOTE_HOST\0REMOTE_IDENT\0REMOTE_PORT\0"
    "REMOTE_USER\0REQUEST_METHOD\0REQUEST_SCHEME\0REQUEST_URI\0SCRIPT_FILENAME\0"
    "SCRIPT_NAME\0SERVER_ADDR\0SERVER_NAME\0SERVER_PORT\0SERVER_PROTOCOL\0"
    "SERVER_SOFTWARE\0";

bool is_request_variable(const char *entry)
{
    const char *equals = strchr(entry, '=');
    size_t length = equals != nullptr ? static_cast<size_t>(equals - entry) : strlen(entry);
    if (length >= 5 && memcmp(entry, "HTTP_", 5) == 0)
        return true;
    for (const char *name = request_names; *name != '\0'; name += strlen(name) + 1) {
        if (strlen(name) == length && memcmp(entry, name, length) == 0)
            return true;
    }
    return false;
}

bool usable_name(const pair_view &pair)
{
    return pair.name_length > 0 && memchr(pair.name, '=', pair.name_length) == nullptr &&
           memchr(pair.name, '\0', pair.name_length) == nullptr;
}

size_t value_length(const pair_view &pair)
{
    const void *nul = memchr(pair.value, '\0', pair.value_length);
    return nul != nullptr ? static_cast<size_t>(static_cast<const unsigned char *>(nul) - pair.value)
                          : pair.value_length;
}

// Makes BLOCK hold at least SIZE bytes, keeping nothing of what it held.
bool reserve(void **block, size_t *capacity, size_t size)
{
    if (size <= *capacity)
        return true;
    void *grown = malloc(size);
    if (grown == nullptr)
        return false;
    free(*block);
    *block = grown;
    *capacity = size;
    return true;
}

// The entry of the first FILLED entries whose name is NAME, or FILLED.
size_t entry_named(char *const *entries, size_t filled, const unsigned char *name,
                   size_t length)
{
    for (size_t i = 0; i < filled; i++) {
        if (memcmp(entries[i], name, length) == 0 && entries[i][length] == '=')
            return i;
    }
    return filled;
}

} // namespace

bool capture_startup_environment()
{
    if (captured)
        return true;
    char ***variable = process_environ();
    if (variable == nullptr)
        return false;
    char **startup = *variable;
    size_t count = 0;
    for (char **entry = startup; entry != nullptr && *entry != nullptr; entry++)
        count++;
    inherited = static_cast<char **>(malloc((count + 1) * sizeof(char *)));
    if (inherited == nullptr)
        return false;
    for (size_t i = 0; i < count; i++) {
        if (!is_request_variable(startup[i]))
            inherited[inherited_count++] = startup[i];
    }
    inherited[inherited_count] = nullptr;
    startup_environment = startup;
    captured = true;
    return true;
}

build_status build_request_environment(const unsigned char *params, size_t size)
{
    // The first pass checks the lengths and counts the pairs.  The strings
    // need no count: a pair's "NAME=VALUE" and its NUL never take more
    // bytes than the pair itself, whose two lengths take one byte each at
    // least.
    size_t pairs = 0;
    size_t position = 0;
    pair_view pair;
    while (position < size) {
        if (!next_pair(params, size, &position, &pair))
            return build_status::malformed;
        pairs++;
    }
    void *pointers = request_pointers;
    void *strings = request_strings;
    bool reserved = reserve(&pointers, &pointer_capacity,
                            (pairs + inherited_count + 1) * sizeof(char *)) &&
                    reserve(&strings, &string_capacity, size > 0 ? size : 1);
    request_pointers = static_cast<char **>(pointers);
    request_strings = static_cast<char *>(strings);
    if (!reserved)
        return build_status::no_memory;

    char *out = request_strings;
    size_t filled = 0;
    position = 0;
    while (position < size) {
        next_pair(params, size, &position, &pair);
        if (!usable_name(pair))
            continue;
        // A name sent again takes the place of the earlier pair: a server's
        // configuration sets a parameter over the one it sends by itself
        // (H2O sends SCRIPT_NAME and PATH_INFO, then what it is told).
        size_t at = entry_named(request_pointers, filled, pair.name, pair.name_length);
        request_pointers[at] = out;
        filled += at == filled;
        memcpy(out, pair.name, pair.name_length);
        out += pair.name_length;
        *out++ = '=';
        size_t length = value_length(pair);
        memcpy(out, pair.value, length);
        out += length;
        *out++ = '\0';
    }
    memcpy(request_pointers + filled, inherited, (inherited_count + 1) * sizeof(char *));
    return build_status::built;
}

void install_request_environment()
{
    *process_environ() = request_pointers;
}

void restore_startup_environment()
{
    if (captured)
        *process_environ() = startup_environment;
}

void release_environments()
{
    restore_startup_environment();
    free(request_pointers);
    free(request_strings);
    request_pointers = nullptr;
    request_strings = nullptr;
    pointer_capacity = string_capacity = 0;
}

} // namespace fastcgi
} // namespace norvel
