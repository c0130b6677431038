// SPDX-License-Identifier: MIT
#include "fastcgi/environment.h"

#include <stdint.h>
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

// The request's pointer array, kept and reused from one request to the
// next.  The strings it points to are the request's parameters, made into
// "NAME=VALUE" in their own buffer.
char **request_pointers = nullptr;
size_t pointer_capacity = 0;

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

// Makes room for COUNT pointers, keeping those there are.
bool reserve_pointers(size_t count)
{
    if (count <= pointer_capacity)
        return true;
    size_t wanted = pointer_capacity > 0 ? pointer_capacity : 64;
    while (wanted < count)
        wanted *= 2;
    void *grown = realloc(request_pointers, wanted * sizeof(char *));
    if (grown == nullptr)
        return false;
    request_pointers = static_cast<char **>(grown);
    pointer_capacity = wanted;
    return true;
}

// Whether any of the 8 bytes of WORD is "=" or NUL.
bool word_has_equals_or_nul(uint64_t word)
{
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    uint64_t equals = word ^ (ones * '=');
    return (((word - ones) & ~word) | ((equals - ones) & ~equals)) & highs;
}

uint64_t load_word(const unsigned char *at)
{
    uint64_t word;
    memcpy(&word, at, sizeof word);
    return word;
}

void store_word(unsigned char *at, uint64_t word)
{
    memcpy(at, &word, sizeof word);
}

// Moves the LENGTH bytes of NAME one byte down; false, with the move
// perhaps half done, when one of them is "=" or NUL.  Eight bytes at a
// time: a name's last word is read before anything is written, since it
// may overlap the word before it.
bool move_name_down(unsigned char *name, size_t length)
{
    unsigned char *to = name - 1;
    if (length < sizeof(uint64_t)) {
        for (size_t i = 0; i < length; i++) {
            unsigned char c = name[i];
            if (c == '=' || c == '\0')
                return false;
            to[i] = c;
        }
        return true;
    }
    size_t last = length - sizeof(uint64_t);
    uint64_t last_word = load_word(name + last);
    if (word_has_equals_or_nul(last_word))
        return false;
    for (size_t i = 0; i < last; i += sizeof(uint64_t)) {
        uint64_t word = load_word(name + i);
        if (word_has_equals_or_nul(word))
            return false;
        store_word(to + i, word);
    }
    store_word(to + last, last_word);
    return true;
}

// Moves PAIR's name one byte down, onto the last byte of its lengths, and
// puts "=" after it, so that "NAME=VALUE" runs up to where the pair ends.
// False when the name cannot be an environment name: empty, or holding
// "=" or NUL.
bool make_entry(const pair_view &pair)
{
    unsigned char *name = const_cast<unsigned char *>(pair.name);
    size_t length = pair.name_length;
    if (length == 0 || !move_name_down(name, length))
        return false;
    name[length - 1] = '=';
    return true;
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

build_status build_request_environment(unsigned char *params, size_t size)
{
    size_t filled = 0;
    size_t position = 0;
    // Where the entry before ends: its NUL goes there once the next
    // pair's lengths, which it overwrites, have been read.
    unsigned char *pending_end = nullptr;
    pair_view pair;
    while (position < size) {
        if (!next_pair(params, size, &position, &pair))
            return build_status::malformed;
        if (pending_end != nullptr)
            *pending_end = '\0';
        // A pair's two lengths take two bytes at least: the name moves
        // down by one, and the value stays where it is.
        pending_end = params + position;
        if (!make_entry(pair))
            continue;
        if (!reserve_pointers(filled + inherited_count + 2))
            return build_status::no_memory;
        request_pointers[filled++] =
            reinterpret_cast<char *>(const_cast<unsigned char *>(pair.name) - 1);
    }
    if (pending_end != nullptr)
        *pending_end = '\0';
    if (!reserve_pointers(filled + inherited_count + 1))
        return build_status::no_memory;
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
    request_pointers = nullptr;
    pointer_capacity = 0;
}

} // namespace fastcgi
} // namespace norvel
