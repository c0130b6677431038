/* SPDX-License-Identifier: MIT */
// The view: a tree of records in one array, and their text in one block.
// Records refer to each other by index, so that either block may move when
// it grows.
#ifndef NORVEL_TEMPLATE_VIEW_H
#define NORVEL_TEMPLATE_VIEW_H

#include <stddef.h>
#include <stdint.h>

struct CGI_view;

namespace norvel {
namespace tmpl {

constexpr uint32_t no_record = UINT32_MAX;

enum class record_kind : uint8_t { item, list, text, integer, boolean };

struct record {
    record_kind kind;
    bool has_items;   // of a list
    bool has_scalars; // of a list
    uint32_t name_hash;
    uint32_t name_length;
    uint32_t parent;
    uint32_t next;  // the next record in the same item or list
    uint32_t first; // of an item or a list: its first record
    uint32_t last;  // of a list: its last record
    size_t name;    // offset in the view's text
    size_t text;    // of a text: offset and length in the view's text
    size_t length;
    long long number; // of an integer, or a boolean's truth (0 or 1)
};

// The record called NAME (LENGTH bytes, hash HASH) in the item CONTAINER,
// or null.  An item keeps its named records newest first, so the first
// found is the last given.
const record *find_record(const CGI_view *view, const record *container,
                                 const char *name, size_t length, uint32_t hash);

} // namespace tmpl
} // namespace norvel

struct CGI_view {
    norvel::tmpl::record *records; // the first is the top level, an item
    uint32_t count;
    uint32_t capacity;
    char *text;
    size_t used;
    size_t room;
    uint32_t current; // the item or list that the next call adds to
};

#endif
