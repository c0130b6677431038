// SPDX-License-Identifier: MIT
// The cookie parser and the cookie store.
//
// HTTP_COOKIE is copied once into a block of the store's own, and the pairs
// are cut out of that copy in place: each name and value ends with a NUL
// written over the "=", the ";" or the white space after it.  The table
// points into the copy.  Both come from malloc() and go back in
// release_cookies().
#include "intake/cookies.h"

#include <stdlib.h>
#include <string.h>

#include "export.h"
#include "intake/decode.h"
#include "intake/store.h"
#include "intake/text.h"

namespace norvel {
namespace {

struct cookie {
    const char *name;
    const char *value;
};

// All state is constant-initialised: loading the library runs no code.
bool cookies_read = false;
char *cookie_text = nullptr;
size_t cookie_text_length = 0;
cookie *cookie_table = nullptr;
int cookie_count = 0;

// The values percent-decoded, made on the first CGI_get_cookie_text(): one
// block as large as cookie_text, since decoding only shortens a value, and
// one pointer per cookie into it.
char *decoded_text = nullptr;
const char **decoded_values = nullptr;

// Cuts the blanks off both ends of the LENGTH bytes at *TEXT: moves *TEXT
// past the leading ones and returns the length that is left.
size_t trim_blanks(char **text, size_t length)
{
    while (length > 0 && is_blank(**text)) {
        ++*text;
        length--;
    }
    while (length > 0 && is_blank((*text)[length - 1]))
        length--;
    return length;
}

// Reads the pair of the LENGTH bytes at PAIR into RECORD, NUL-terminating
// its name and value in place; false for a pair without "=".
bool cut_pair(char *pair, size_t length, cookie *record)
{
    char *equals = static_cast<char *>(memchr(pair, '=', length));
    if (equals == nullptr)
        return false;
    char *name = pair;
    size_t name_length = trim_blanks(&name, static_cast<size_t>(equals - pair));
    char *value = equals + 1;
    size_t value_length = trim_blanks(&value, length - static_cast<size_t>(value - pair));
    if (value_length >= 2 && value[0] == '"' && value[value_length - 1] == '"') {
        value++;
        value_length -= 2;
    }
    name[name_length] = '\0';
    value[value_length] = '\0';
    *record = {name, value};
    return true;
}

// Splits cookie_text, LENGTH bytes, into cookie_table.
bool build_cookie_table(size_t length)
{
    size_t pairs = 1;
    for (size_t i = 0; i < length; i++)
        pairs += cookie_text[i] == ';';
    cookie_table = static_cast<cookie *>(malloc(pairs * sizeof(cookie)));
    if (cookie_table == nullptr)
        return false;
    char *pair = cookie_text;
    char *const end = cookie_text + length;
    for (;;) {
        char *separator = static_cast<char *>(memchr(pair, ';', static_cast<size_t>(end - pair)));
        char *pair_end = separator != nullptr ? separator : end;
        if (cut_pair(pair, static_cast<size_t>(pair_end - pair), &cookie_table[cookie_count]))
            cookie_count++;
        if (separator == nullptr)
            return true;
        pair = separator + 1;
    }
}

// Reads HTTP_COOKIE once.  When memory runs short, the request is taken to
// carry no cookies.
void read_cookies()
{
    if (cookies_read)
        return;
    cookies_read = true;
    const char *header = getenv("HTTP_COOKIE");
    if (header == nullptr)
        return;
    size_t length = strlen(header);
    cookie_text_length = length;
    cookie_text = copy_text(header, length);
    if (cookie_text == nullptr || !build_cookie_table(length)) {
        release_cookies();
        cookies_read = true;
    }
}

// Decodes the SOURCE's escapes, "%" and two hexadecimal digits, into
// TARGET with a NUL after them, and returns the byte after that NUL.  "%00"
// is kept as it is, so that a decoded value never ends early; any other
// "%", and "+", stay too.
char *decode_cookie_value(char *target, const char *source)
{
    while (*source != '\0') {
        unsigned high = source[0] == '%' ? hex_digit(source[1]) : not_hex;
        unsigned low = high != not_hex ? hex_digit(source[2]) : not_hex;
        if (low != not_hex && (high | low) != 0) {
            *target++ = static_cast<char>(high << 4 | low);
            source += 3;
        } else {
            *target++ = *source++;
        }
    }
    *target++ = '\0';
    return target;
}

// Makes decoded_values once, for every cookie.  False when memory runs
// short; the next call then tries again.
bool decode_cookie_values()
{
    if (decoded_values != nullptr || cookie_count == 0)
        return true;
    // The values lie in cookie_text, a NUL after each, and decoding only
    // shortens them: they never need more room than it has.
    decoded_text = static_cast<char *>(malloc(cookie_text_length + 1));
    decoded_values = static_cast<const char **>(
        malloc(static_cast<size_t>(cookie_count) * sizeof(const char *)));
    if (decoded_text == nullptr || decoded_values == nullptr) {
        free(decoded_text);
        free(decoded_values);
        decoded_text = nullptr;
        decoded_values = nullptr;
        return false;
    }
    char *next = decoded_text;
    for (int i = 0; i < cookie_count; i++) {
        decoded_values[i] = next;
        next = decode_cookie_value(next, cookie_table[i].value);
    }
    return true;
}

// The position of the first cookie called NAME, or -1.
int find_cookie(const char *name)
{
    if (name == nullptr)
        return -1;
    for (int i = 0; i < cookie_count; i++) {
        if (same_text(cookie_table[i].name, name))
            return i;
    }
    return -1;
}

} // namespace

void release_cookies()
{
    free(decoded_values);
    free(decoded_text);
    decoded_values = nullptr;
    decoded_text = nullptr;
    free(cookie_table);
    free(cookie_text);
    cookie_table = nullptr;
    cookie_text = nullptr;
    cookie_text_length = 0;
    cookie_count = 0;
    cookies_read = false;
}

} // namespace norvel

using namespace norvel;

extern "C" {

int CGI_number_of_cookies(void)
{
    read_cookies();
    return cookie_count;
}

const char *CGI_get_cookie(const char *name)
{
    read_cookies();
    int index = find_cookie(name);
    return index >= 0 ? cookie_table[index].value : nullptr;
}

const char *CGI_get_cookie_text(const char *name)
{
    read_cookies();
    int index = find_cookie(name);
    if (index < 0 || !decode_cookie_values())
        return nullptr;
    return decoded_values[index];
}

const char *CGI_get_cookie_pair(int index, const char **name, const char **value)
{
    read_cookies();
    if (index < 0 || index >= cookie_count) {
        *name = nullptr;
        *value = nullptr;
        return nullptr;
    }
    *name = cookie_table[index].name;
    *value = cookie_table[index].value;
    return *value;
}

} // extern "C"
