/* SPDX-License-Identifier: MIT */
// The view of --view: a JSON document read into a tree, each value with the
// place it starts at, so that a value the view cannot hold is reported
// where it stands.
#ifndef NORVEL_RUN_VIEW_JSON_H
#define NORVEL_RUN_VIEW_JSON_H

#include <stddef.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvel_run {

// A place in a text: line and column from 1, the column in bytes.
struct Place {
    size_t line = 1;
    size_t column = 1;
};

struct JsonValue {
    enum class Kind { null, boolean, integer, text, array, object };
    Kind kind = Kind::null;
    Place place;
    bool truth = false;
    long long number = 0;
    std::string text;
    std::vector<JsonValue> elements;                         // an array's
    std::vector<std::pair<std::string, JsonValue>> members; // an object's, in order
};

struct JsonError {
    Place place;
    std::string message;
};

// The deepest nesting of arrays and objects that is read.
constexpr int json_max_depth = 64;

// Reads TEXT, one JSON value (RFC 8259) with blanks around it and a UTF-8
// byte order mark allowed before it.  Numbers are integers only: a
// fraction, an exponent or an integer outside long long is refused.
// Strings may not hold U+0000.  False with ERROR set on any other text.
bool parse_json(std::string_view text, JsonValue &value, JsonError &error);

} // namespace norvel_run

#endif
