/* SPDX-License-Identifier: MIT */
// Where the template's JSON has got to inside a JSON island, a
// <script type="application/json">: enough of JSON's grammar to know
// whether a whole value may stand at a place.
#ifndef NORVEL_TEMPLATE_JSON_ISLAND_H
#define NORVEL_TEMPLATE_JSON_ISLAND_H

#include <stdint.h>

namespace norvel {
namespace tmpl {

struct json_island {
    enum expecting : uint8_t {
        value,       // a value: at the start, after "[", ":" or "," in an array
        member_name, // after "{" or "," in an object
        colon,       // after a member's name
        after_value, // "," or an end
        lost,        // text that is not JSON: no value may stand anywhere after
    };

    expecting next;
    bool in_string;
    bool escaped;        // after "\" in a string
    bool string_is_name; // the string being read is a member's name
    bool in_word;        // in a number, true, false or null
    uint8_t depth;
    uint64_t objects;    // a bit per level: 1 for an object, 0 for an array

    void begin();
    void read_byte(unsigned char c);
    // Whether a value may stand here; if so, the island reads one.
    bool take_value();

private:
    void read_structure(unsigned char c);
    void end_value();
    bool in_object() const { return depth > 0 && ((objects >> (depth - 1)) & 1) != 0; }
};

} // namespace tmpl
} // namespace norvel

#endif
