/* SPDX-License-Identifier: MIT */
// Look-ups by name on one query, shared by the tests of the C look-up and
// of the C++ one, which must agree case for case.
#pragma once

#include <vector>

#include "support/cgi_fixture.h"

namespace norvel_test {

// A repeated name, a pair without "=", one with an empty value, an encoded
// name and names that differ in case: seven records.
inline const char lookup_query[] = "a=1&flag&empty=&a=2&a%62=3&%3D=eq&AB=4";

struct LookupCase {
    const char *label;
    const char *name;
    Text value; // what a look-up of NAME finds; nullopt for nothing
};

inline const std::vector<LookupCase> lookup_cases = {
    {"a repeated name gives its first value", "a", "1"},
    {"a pair without = has no value", "flag", {}},
    {"a = followed by nothing gives an empty value", "empty", ""},
    {"names are matched after decoding", "ab", "3"},
    {"the encoded form of a name is not a name", "a%62", {}},
    {"an encoded = is part of the name", "=", "eq"},
    {"upper case does not find lower case", "A", {}},
    {"lower case finds its own record, not AB", "ab", "3"},
    {"exact case finds its own record", "AB", "4"},
    {"a prefix of a name does not match", "fla", {}},
    {"a name longer than a stored one", "flags", {}},
    {"a missing name", "missing", {}},
    {"the empty name matches nothing here", "", {}},
};

} // namespace norvel_test
