// SPDX-License-Identifier: MIT
// The JSON island's reading.  It does not check the template's JSON; it
// only follows it far enough that a value goes where JSON takes a value,
// and nowhere once the text stops being JSON.
#include "template/json_island.h"

namespace norvel {
namespace tmpl {
namespace {

// Follows JSON text byte by byte to tell whether a whole value may stand at the current place.
// After begin(), read_byte() consumes strings and words itself and hands other bytes to
// read_structure(), which moves next along. take_value() advances next just as a value read from
// the text would.
bool is_blank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_word_byte(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '-' || c == '+' || c == '.';
}

} // namespace

void json_island::begin()
{
    *this = json_island{};
    next = value;
}

void json_island::read_byte(unsigned char c)
{
    if (in_string) {
        if (escaped)
            escaped = false;
        else if (c == '\\')
            escaped = true;
        else if (c == '"') {
            in_string = false;
            if (string_is_name)
                next = colon;
            else
                end_value();
        }
        return;
    }
    if (in_word) {
        if (is_word_byte(c))
            return;
        // The byte that ends a word is not part of it, so it goes on to read_structure(), like the
        // comma in "12,".
        in_word = false;
    }
    read_structure(c);
}

void json_island::read_structure(unsigned char c)
{
    if (is_blank(c) || next == lost)
        return;
    if (c == '"' && (next == value || next == member_name)) {
        in_string = true;
        string_is_name = next == member_name;
        return;
    }
    if (next == value && is_word_byte(c)) {
        in_word = true;
        // Done at the word's first byte, so that the byte ending it already finds after_value.
        end_value();
        return;
    }
    // objects has 64 bits, one per level, so a 65th nested bracket ends in lost.
    if ((c == '{' || c == '[') && next == value && depth < 64) {
        if (c == '{')
            objects |= uint64_t{1} << depth;
        else
            objects &= ~(uint64_t{1} << depth);
        depth++;
        next = c == '{' ? member_name : value;
        return;
    }
    bool closes = c == (in_object() ? '}' : ']');
    // The state right after an opening bracket also closes, for "{}" and "[]".
    if (closes && depth > 0 && (next == after_value || next == (in_object() ? member_name : value))) {
        depth--;
        end_value();
        return;
    }
    if (c == ':' && next == colon) {
        next = value;
        return;
    }
    if (c == ',' && next == after_value && depth > 0) {
        next = in_object() ? member_name : value;
        return;
    }
    next = lost;
}

void json_island::end_value()
{
    next = after_value;
}

bool json_island::take_value()
{
    // next stays value while a string value is being read, so in_string needs its own test.
    if (in_string || in_word || next != value)
        return false;
    end_value();
    return true;
}

} // namespace tmpl
} // namespace norvel
