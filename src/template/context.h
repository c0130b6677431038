/* SPDX-License-Identifier: MIT */
// The contexts a value can be written in, and a name's hash, which the
// template and the view share.
#ifndef NORVEL_TEMPLATE_CONTEXT_H
#define NORVEL_TEMPLATE_CONTEXT_H

#include <stddef.h>
#include <stdint.h>

namespace norvel {
namespace tmpl {

enum class value_context : uint8_t {
    text,            // page text, RCDATA or a quoted attribute value
    url_start,       // the very start of a URL attribute: the scheme checked
    url_path,        // later in a URL's path
    url_after_slash, // just after the one "/" that a URL begins with
    url_component,   // a URL's query or fragment
    json,            // a whole JSON value in a JSON island
};

// FNV-1a over the LENGTH bytes of NAME: compared before the names are.
inline uint32_t name_hash(const char *name, size_t length)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; i++)
        hash = (hash ^ static_cast<unsigned char>(name[i])) * 16777619u;
    return hash;
}

} // namespace tmpl
} // namespace norvel

#endif
