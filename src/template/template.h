/* SPDX-License-Identifier: MIT */
// A parsed template: its text and the list of nodes that the parser made
// of it.  The parser writes it once; the renderer only reads it.
#ifndef NORVEL_TEMPLATE_TEMPLATE_H
#define NORVEL_TEMPLATE_TEMPLATE_H

#include <stddef.h>
#include <stdint.h>

#include "template/context.h"

namespace norvel {
namespace tmpl {

enum class node_kind : uint8_t {
    literal,  // template text, written as it is
    value,    // {{name}} or {{.}}
    section,  // {{#name}}
    inverted, // {{^name}}
};

// The template's text and the view's text blocks end with this many bytes
// to spare, so that a short piece can be copied by a copy of fixed length
// that reads past its end (see copy_short() in the renderer).
constexpr size_t text_padding = 64;

// The name of the current scalar, {{.}}, has length 0.
struct node {
    node_kind kind;
    value_context context; // of a value
    uint32_t name_hash;
    size_t text;   // offset of the literal or the name in the template's text
    size_t length; // its length
    size_t end;    // of a section: the index of the node after its last one
};

} // namespace tmpl
} // namespace norvel

// The public handle; its members are the library's own.
struct CGI_template {
    char *text;
    size_t length;
    norvel::tmpl::node *nodes;
    size_t count;
};

#endif
