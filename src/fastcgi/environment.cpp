// SPDX-License-Identifier: MIT
#include "fastcgi/environment.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>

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

// The hash of each of the request's entries, beside its pointer.
uint64_t *entry_hashes = nullptr;

// Makes room for COUNT pointers and hashes, keeping those there are.
bool reserve_pointers(size_t count)
{
    if (count <= pointer_capacity)
        return true;
    size_t wanted = pointer_capacity > 0 ? pointer_capacity : 64;
    while (wanted < count)
        wanted *= 2;
    void *pointers = realloc(request_pointers, wanted * sizeof(char *));
    if (pointers != nullptr)
        request_pointers = static_cast<char **>(pointers);
    void *hashes = pointers != nullptr ? realloc(entry_hashes, wanted * sizeof(uint64_t)) : nullptr;
    if (hashes == nullptr)
        return false;
    entry_hashes = static_cast<uint64_t *>(hashes);
    pointer_capacity = wanted;
    return true;
}

// A name sent again is found without a pass over every entry, so that a
// million hostile parameters cost linear time.  The first few entries are
// looked through only when a 64-bit filter of their hashes says the name
// may be among them; past those, every entry is in an index by hash.
constexpr size_t filtered_entries = 64;
uint64_t filter = 0;

// The index: open addressing, a slot holds the request's generation and
// an entry's position, and a slot of an earlier generation is free, so
// that nothing is cleared between requests.  At most half the slots are
// used.
uint64_t *slots = nullptr;
size_t slot_bits = 0;
uint32_t generation = 0;
// The hashes' key, from the kernel's random bytes for the process, so that
// a client cannot choose names that all fall in one slot.
uint64_t hash_key = 0;

constexpr uint64_t hash_multiplier = 0x9E3779B97F4A7C15ULL;

uint64_t mix(uint64_t hash, uint64_t word)
{
    return (hash ^ word) * hash_multiplier;
}

size_t slot_of(uint64_t hash)
{
    return static_cast<size_t>(hash >> (64 - slot_bits));
}

uint64_t slot_value(size_t entry)
{
    return static_cast<uint64_t>(generation) << 32 | static_cast<uint32_t>(entry);
}

bool slot_used(uint64_t slot)
{
    return static_cast<uint32_t>(slot >> 32) == generation;
}

void index_entry(size_t entry)
{
    size_t mask = (size_t{1} << slot_bits) - 1;
    size_t at = slot_of(entry_hashes[entry]);
    while (slot_used(slots[at]))
        at = (at + 1) & mask;
    slots[at] = slot_value(entry);
}

// Puts the first COUNT entries in the index, with room for them at half
// the slots; false when memory runs out.
bool index_entries(size_t count)
{
    bool room = slots != nullptr && count * 2 <= (size_t{1} << slot_bits);
    if (room && count > filtered_entries + 1) {
        index_entry(count - 1);
        return true;
    }
    if (!room) {
        size_t bits = slot_bits > 0 ? slot_bits : 8;
        while ((size_t{1} << bits) < count * 2)
            bits++;
        void *grown = calloc(size_t{1} << bits, sizeof(uint64_t));
        if (grown == nullptr)
            return false;
        // The new slots are of generation 0, which no request has.
        free(slots);
        slots = static_cast<uint64_t *>(grown);
        slot_bits = bits;
    }
    for (size_t entry = 0; entry < count; entry++)
        index_entry(entry);
    return true;
}

bool same_name(size_t entry, const unsigned char *name, size_t length, uint64_t hash)
{
    // An earlier entry lies before NAME in the same buffer: LENGTH of its
    // bytes and the one after them can be read.
    const char *text = request_pointers[entry];
    return entry_hashes[entry] == hash && text[length] == '=' && memcmp(text, name, length) == 0;
}

// The entry of the first FILLED whose name is the LENGTH bytes at NAME,
// whose hash is HASH; FILLED when there is none.
size_t entry_named(size_t filled, const unsigned char *name, size_t length, uint64_t hash)
{
    if (filled <= filtered_entries) {
        uint64_t bit = uint64_t{1} << (hash >> 58);
        bool maybe = (filter & bit) != 0;
        filter |= bit;
        for (size_t entry = 0; maybe && entry < filled; entry++) {
            if (same_name(entry, name, length, hash))
                return entry;
        }
        return filled;
    }
    size_t mask = (size_t{1} << slot_bits) - 1;
    for (size_t at = slot_of(hash); slot_used(slots[at]); at = (at + 1) & mask) {
        size_t entry = static_cast<uint32_t>(slots[at]);
        if (same_name(entry, name, length, hash))
            return entry;
    }
    return filled;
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

// Moves the LENGTH bytes of NAME one byte down, and gives their hash in
// *HASH; false, with the move perhaps half done, when one of them is "="
// or NUL.  Eight bytes at a time: a name's last word is read before
// anything is written, since it may overlap the word before it.
bool move_name_down(unsigned char *name, size_t length, uint64_t *hash)
{
    unsigned char *to = name - 1;
    uint64_t h = mix(hash_key, length);
    if (length < sizeof(uint64_t)) {
        uint64_t word = 0;
        for (size_t i = 0; i < length; i++) {
            unsigned char c = name[i];
            if (c == '=' || c == '\0')
                return false;
            to[i] = c;
            word = word << 8 | c;
        }
        *hash = mix(h, word);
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
        h = mix(h, word);
    }
    store_word(to + last, last_word);
    *hash = mix(h, last_word);
    return true;
}

// Moves PAIR's name one byte down, onto the last byte of its lengths, and
// puts "=" after it, so that "NAME=VALUE" runs up to where the pair ends.
// False when the name cannot be an environment name: empty, or holding
// "=" or NUL.
bool make_entry(const pair_view &pair, uint64_t *hash)
{
    unsigned char *name = const_cast<unsigned char *>(pair.name);
    size_t length = pair.name_length;
    if (length == 0 || !move_name_down(name, length, hash))
        return false;
    name[length - 1] = '=';
    return true;
}

// Makes the entry of PAIR, just made, part of the environment: a name
// sent again takes the place of the earlier pair, as a server's
// configuration sets a parameter over the one it sends by itself (H2O
// sends SCRIPT_NAME and PATH_INFO, then what it is told).  False when
// memory runs out.
bool add_entry(const pair_view &pair, uint64_t hash, size_t *filled)
{
    if (!reserve_pointers(*filled + inherited_count + 2))
        return false;
    char *entry = reinterpret_cast<char *>(const_cast<unsigned char *>(pair.name) - 1);
    size_t at = entry_named(*filled, pair.name - 1, pair.name_length, hash);
    request_pointers[at] = entry;
    entry_hashes[at] = hash;
    if (at < *filled)
        return true;
    ++*filled;
    return *filled <= filtered_entries || index_entries(*filled);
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
    // The 16 bytes are the C library's too (its stack guard among them):
    // the key is made of them, not one of them.
    const unsigned char *random_bytes =
        reinterpret_cast<const unsigned char *>(getauxval(AT_RANDOM));
    if (random_bytes != nullptr)
        hash_key = mix(mix(hash_multiplier, load_word(random_bytes)), load_word(random_bytes + 8));
    startup_environment = startup;
    captured = true;
    return true;
}

build_status build_request_environment(unsigned char *params, size_t size)
{
    // A new generation frees every slot; once in four thousand million
    // requests they are cleared instead.
    if (++generation == 0) {
        if (slots != nullptr)
            memset(slots, 0, (size_t{1} << slot_bits) * sizeof(uint64_t));
        generation = 1;
    }
    filter = 0;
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
        uint64_t hash;
        if (make_entry(pair, &hash) && !add_entry(pair, hash, &filled))
            return build_status::no_memory;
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
    free(entry_hashes);
    free(slots);
    request_pointers = nullptr;
    entry_hashes = nullptr;
    slots = nullptr;
    pointer_capacity = 0;
    slot_bits = 0;
}

} // namespace fastcgi
} // namespace norvel
