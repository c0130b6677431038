// SPDX-License-Identifier: MIT
// The URL attribute's reading.  Browsers decode the attribute's character
// references first, then strip the URL's leading and trailing blanks and
// C0 controls and remove its tabs and line breaks, and read a scheme only
// from letters, digits, "+", "-" and "." that begin with a letter and end
// at ":".  The template's literal text is read the same way here, so that
// no value can be placed where the browser would read it as a scheme.
#include "template/url_state.h"

#include <string.h>

namespace norvel {
namespace tmpl {
namespace {

constexpr uint8_t not_scheme = 0xFF;
constexpr uint8_t none_read = 0xFF;

enum reference_step : uint8_t {
    no_reference,
    after_ampersand,
    named,
    after_hash,   // "&#"
    decimal,
    after_x,      // "&#x"
    hexadecimal,
};

// The named references that decode to a character that a URL's reading
// gives a meaning to; every other name decodes to no such character.
struct named_character {
    const char *name;
    char c;
};

constexpr named_character meaningful_names[] = {
    {"colon", ':'}, {"sol", '/'},     {"bsol", '\\'},   {"quest", '?'},   {"num", '#'},
    {"Tab", '\t'},  {"NewLine", '\n'}, {"plus", '+'},   {"period", '.'},  {"amp", '&'},
};

// What a named reference, ended by ";", decodes to, as far as it matters:
// an unknown name stands for some character outside ASCII.
uint32_t named_value(const char *name, size_t length)
{
    for (const named_character &n : meaningful_names) {
        if (strlen(n.name) == length && memcmp(n.name, name, length) == 0)
            return static_cast<unsigned char>(n.c);
    }
    return 0xFFFD;
}

bool is_digit(uint32_t c) { return c >= '0' && c <= '9'; }
bool is_alpha(uint32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_hex(uint32_t c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool is_slash(uint32_t c) { return c == '/' || c == '\\'; }

uint32_t hex_value(uint32_t c)
{
    return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

// A numeric reference's value grows no further than one past Unicode.
uint32_t add_digit(uint32_t number, uint32_t base, uint32_t digit)
{
    uint64_t grown = static_cast<uint64_t>(number) * base + digit;
    return grown > 0x110000 ? 0x110000 : static_cast<uint32_t>(grown);
}

bool is_allowed_scheme(const char *scheme, size_t length)
{
    return (length == 4 && memcmp(scheme, "http", 4) == 0) ||
           (length == 5 && memcmp(scheme, "https", 5) == 0) ||
           (length == 6 && memcmp(scheme, "mailto", 6) == 0);
}

} // namespace

void url_state::begin(bool active_content)
{
    memset(this, 0, sizeof *this);
    slashes = none_read;
    loads_active = active_content;
}

const char *url_state::read_byte(unsigned char c)
{
    switch (reference) {
    case no_reference:
        break;
    case after_ampersand:
        if (c == '#') {
            reference = after_hash;
            return nullptr;
        }
        if (is_alpha(c) || is_digit(c)) {
            reference = named;
            name[name_length++] = static_cast<char>(c);
            return nullptr;
        }
        break;
    case named:
        if (is_alpha(c) || is_digit(c)) {
            if (name_length < sizeof name)
                name[name_length] = static_cast<char>(c);
            if (name_length < 0xFF)
                name_length++;
            return nullptr;
        }
        if (c == ';') {
            reference = no_reference;
            return read_char(name_length <= sizeof name ? named_value(name, name_length) : 0xFFFD);
        }
        break;
    case after_hash:
        if ((c | 0x20) == 'x') {
            reference = after_x;
            return nullptr;
        }
        if (is_digit(c)) {
            reference = decimal;
            number = c - '0';
            return nullptr;
        }
        break;
    case decimal:
    case hexadecimal:
        if (reference == decimal ? is_digit(c) : is_hex(c)) {
            number = add_digit(number, reference == decimal ? 10 : 16, hex_value(c));
            return nullptr;
        }
        if (c == ';') {
            const char *refused = end_reference();
            return refused;
        }
        break;
    case after_x:
        if (is_hex(c)) {
            reference = hexadecimal;
            number = hex_value(c);
            return nullptr;
        }
        break;
    }
    // C ends the reference without being part of it.
    const char *refused = end_reference();
    if (refused != nullptr)
        return refused;
    if (c == '&') {
        reference = after_ampersand;
        name_length = 0;
        return nullptr;
    }
    return read_char(c);
}

// Decodes the reference being read, if any: a numeric one whether or not
// ";" ended it, a named one only with ";" (read before this is called);
// anything else stands for its own characters.
const char *url_state::end_reference()
{
    uint8_t step = reference;
    reference = no_reference;
    switch (step) {
    case decimal:
    case hexadecimal: {
        uint32_t c = number;
        if (c == 0 || c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        return read_char(c);
    }
    case no_reference:
        return nullptr;
    default:
        break;
    }
    // Not a reference: "&", then what was gathered.  Only ASCII letters and
    // digits can have been; those past the name's room stand as letters.
    const char *refused = read_char('&');
    if (step == after_hash || step == after_x)
        refused = refused != nullptr ? refused : read_char('#');
    if (step == after_x)
        refused = refused != nullptr ? refused : read_char('x');
    for (size_t i = 0; step == named && i < name_length && refused == nullptr; i++)
        refused = read_char(i < sizeof name ? static_cast<unsigned char>(name[i]) : 'a');
    return refused;
}

void url_state::finish()
{
    end_reference();
}

const char *url_state::read_char(uint32_t c)
{
    // Browsers remove these wherever they stand.
    if (c == '\t' || c == '\n' || c == '\r')
        return nullptr;
    if (part == url_part::start && c <= 0x20)
        return nullptr;
    last_value = false;
    if (lead == url_lead::none)
        lead = is_slash(c) ? url_lead::one_slash : url_lead::other;
    else if (lead == url_lead::one_slash)
        lead = is_slash(c) && !any_value ? url_lead::authority : url_lead::other;
    // The second slash of a leading "//", or of "//" after a scheme.
    if (lead == url_lead::authority && part == url_part::path && !in_authority &&
        slashes == none_read) {
        in_authority = true;
        slashes = 2;
        return nullptr;
    }
    if (read_after_scheme(c))
        return nullptr;
    switch (part) {
    case url_part::start:
    case url_part::scheme_area:
        return read_scheme_area(c);
    case url_part::path:
        if (c == '?' || c == '#') {
            part = url_part::query;
            in_authority = false;
        } else if (is_slash(c)) {
            in_authority = false;
        }
        return nullptr;
    case url_part::query:
        return nullptr;
    }
    return nullptr;
}

// After a literal scheme's ":", two slashes begin a host; whether C was
// one of them.
bool url_state::read_after_scheme(uint32_t c)
{
    if (slashes == none_read || slashes >= 2)
        return false;
    if (!is_slash(c)) {
        slashes = none_read;
        return false;
    }
    if (++slashes == 2)
        in_authority = true;
    return true;
}

const char *url_state::read_scheme_area(uint32_t c)
{
    if (is_slash(c)) {
        part = url_part::path;
        return nullptr;
    }
    if (c == '?' || c == '#') {
        part = url_part::query;
        return nullptr;
    }
    part = url_part::scheme_area;
    if (c == ':') {
        if (any_value)
            return "a \":\" after a value and before the URL's first \"/\", \"?\" or \"#\" "
                   "would make a scheme of what the value writes";
        if (scheme_length != not_scheme && scheme_length > 0) {
            bad_scheme = !is_allowed_scheme(scheme, scheme_length);
            part = url_part::path;
            slashes = 0;
        }
        scheme_length = not_scheme;
        return nullptr;
    }
    // The scheme so far: a letter first, then letters, digits, "+", "-", ".".
    bool fits = is_alpha(c) || (scheme_length > 0 && (is_digit(c) || c == '+' || c == '-' || c == '.'));
    if (scheme_length == not_scheme || !fits || any_value) {
        scheme_length = not_scheme;
        return nullptr;
    }
    if (scheme_length == sizeof scheme) {
        // Longer than any scheme allowed: a colon later refuses it.
        bad_scheme = false;
        memcpy(scheme, "overlong", 8);
        scheme_length = 8;
        return nullptr;
    }
    scheme[scheme_length++] = static_cast<char>(is_alpha(c) ? (c | 0x20) : c);
    return nullptr;
}

const char *url_state::value(value_context *context)
{
    if (bad_scheme)
        return "a value in a URL whose text begins with a scheme other than http, https "
               "or mailto";
    if (loads_active && (part == url_part::start || in_authority))
        return "a value at the start of an attribute that loads active content or sets "
               "the base: write the origin or path in the template";
    switch (part) {
    case url_part::start:
        *context = value_context::url_start;
        part = url_part::scheme_area;
        scheme_length = not_scheme;
        break;
    case url_part::scheme_area:
        if (last_value)
            return "two values side by side before the URL's first \"/\", \"?\" or \"#\" "
                   "could write a scheme between them";
        *context = value_context::url_path;
        break;
    case url_part::path:
        *context = lead == url_lead::one_slash && !any_value ? value_context::url_after_slash
                                                              : value_context::url_path;
        break;
    case url_part::query:
        *context = value_context::url_component;
        break;
    }
    if (lead == url_lead::none || lead == url_lead::one_slash)
        lead = url_lead::other;
    any_value = true;
    last_value = true;
    return nullptr;
}

bool url_state::operator==(const url_state &other) const
{
    // Whether values have stood in the URL matters only before its path:
    // for the scheme, and for the value just after a leading "/" (whose
    // lead changes once a value is read).
    bool before_path = part == url_part::start || part == url_part::scheme_area;
    bool same_values = !before_path || (any_value == other.any_value && last_value == other.last_value);
    return part == other.part && lead == other.lead && same_values && in_authority == other.in_authority &&
           bad_scheme == other.bad_scheme && slashes == other.slashes &&
           scheme_length == other.scheme_length &&
           (scheme_length == not_scheme || memcmp(scheme, other.scheme, scheme_length) == 0) &&
           reference == other.reference;
}

} // namespace tmpl
} // namespace norvel
