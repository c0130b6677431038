// SPDX-License-Identifier: MIT
// Numbers as JSON writes them.
#ifndef NORVEL_JSON_NUMBER_H
#define NORVEL_JSON_NUMBER_H

#include <stddef.h>

namespace norvel {
namespace json {

// Room for any number either function writes, and a NUL; the target of
// either must have this room, whatever the number.
constexpr size_t number_room = 32;

// Writes NUMBER in decimal at TARGET; returns the length.
size_t format_integer(long long number, char *target);

// Writes the finite NUMBER at TARGET as CGI_json_number() documents it
// (JavaScript's form, negative zero as "-0.0"); returns the length.
size_t format_double(double number, char *target);

} // namespace json
} // namespace norvel

#endif
