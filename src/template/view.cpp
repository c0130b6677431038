// SPDX-License-Identifier: MIT
// Building the view.  Each call first checks the shape and makes room for
// what it adds; only then does it change anything, so that a refused call
// and one that runs out of memory leave the view as it was.
#include "template/view.h"

#include <stdlib.h>
#include <string.h>

#include "export.h"
#include "template/context.h"
#include "template/template.h"
#include "utf8.h"

namespace norvel {
namespace tmpl {
namespace {

constexpr char replacement_character[] = "\xEF\xBF\xBD";

// The length of TEXT once each maximal subpart of an invalid UTF-8
// sequence is written as U+FFFD.
size_t repaired_length(const char *text, size_t length)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = bytes + length;
    size_t repaired = 0;
    while (bytes < end) {
        if (*bytes < 0x80) {
            bytes++;
            repaired++;
            continue;
        }
        bool valid;
        size_t n = utf8_sequence(bytes, end, &valid);
        bytes += n;
        repaired += valid ? n : 3;
    }
    return repaired;
}

void copy_repaired(char *target, const char *text, size_t length)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = bytes + length;
    while (bytes < end) {
        const unsigned char *run = bytes;
        while (run < end && *run < 0x80)
            run++;
        memcpy(target, bytes, static_cast<size_t>(run - bytes));
        target += run - bytes;
        bytes = run;
        if (bytes == end)
            break;
        bool valid;
        size_t n = utf8_sequence(bytes, end, &valid);
        if (valid)
            memcpy(target, bytes, n);
        else
            memcpy(target, replacement_character, 3);
        target += valid ? n : 3;
        bytes += n;
    }
}

// Makes room for one more record and BYTES more text, with text_padding
// bytes to spare after it.
bool reserve(CGI_view *view, size_t bytes)
{
    if (bytes > SIZE_MAX - text_padding)
        return false;
    bytes += text_padding;
    if (view->count == view->capacity) {
        if (view->capacity >= no_record / 2)
            return false;
        uint32_t capacity = view->capacity * 2;
        void *grown = realloc(view->records, capacity * sizeof(record));
        if (grown == nullptr)
            return false;
        view->records = static_cast<record *>(grown);
        view->capacity = capacity;
    }
    if (bytes > view->room - view->used) {
        if (bytes > SIZE_MAX / 2 - view->used)
            return false;
        size_t room = view->room * 2;
        if (room < view->used + bytes)
            room = view->used + bytes;
        void *grown = realloc(view->text, room);
        if (grown == nullptr)
            return false;
        view->text = static_cast<char *>(grown);
        // The padding is read, never written: let it hold zeros.
        memset(view->text + view->room, 0, room - view->room);
        view->room = room;
    }
    return true;
}

// Why a value, named NAME, may not be added now; 0 when it may.
int value_shape(const CGI_view *view, const char *name)
{
    if (view == nullptr)
        return CGI_ERR_TEMPLATE;
    const record &current = view->records[view->current];
    if (current.kind == record_kind::list)
        return name == nullptr && !current.has_items ? 0 : CGI_ERR_TEMPLATE;
    return name != nullptr ? 0 : CGI_ERR_TEMPLATE;
}

// Adds a record of KIND named NAME (null in a list) to the current item or
// list, with EXTRA bytes of room kept for its text after the name.  Returns
// the record, or null when memory runs out.
record *add_record(CGI_view *view, record_kind kind, const char *name, size_t extra)
{
    size_t name_length = name != nullptr ? strlen(name) : 0;
    if (name_length > UINT32_MAX || extra > SIZE_MAX - name_length ||
        !reserve(view, name_length + extra))
        return nullptr;
    uint32_t index = view->count++;
    record &r = view->records[index];
    memset(&r, 0, sizeof r);
    r.kind = kind;
    r.parent = view->current;
    r.next = no_record;
    r.first = no_record;
    r.last = no_record;
    r.name = view->used;
    r.name_length = static_cast<uint32_t>(name_length);
    r.name_hash = name_hash(name, name_length);
    if (name_length > 0)
        memcpy(view->text + view->used, name, name_length);
    view->used += name_length;

    record &container = view->records[view->current];
    if (container.kind == record_kind::list) {
        // In order, for the section that goes through them.
        if (container.last == no_record)
            container.first = index;
        else
            view->records[container.last].next = index;
        container.last = index;
    } else {
        r.next = container.first;
        container.first = index;
    }
    return &r;
}

int add_scalar(CGI_view *view, const char *name, record_kind kind, long long number)
{
    int shape = value_shape(view, name);
    if (shape != 0)
        return shape;
    record *r = add_record(view, kind, name, 0);
    if (r == nullptr)
        return CGI_ERR_NO_MEMORY;
    r->number = number;
    view->records[r->parent].has_scalars = true;
    return 0;
}

// Whether the LENGTH bytes at A and B are the same: names are short, and
// a loop costs less than a call.
bool same_name(const char *a, const char *b, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

} // namespace

const record *find_record(const CGI_view *view, const record *container, const char *name,
                          size_t length, uint32_t hash)
{
    for (uint32_t i = container->first; i != no_record;) {
        const record &r = view->records[i];
        if (r.name_hash == hash && r.name_length == length &&
            same_name(view->text + r.name, name, length))
            return &r;
        i = r.next;
    }
    return nullptr;
}

} // namespace tmpl
} // namespace norvel

using namespace norvel::tmpl;

extern "C" CGI_view *CGI_view_new(void)
{
    CGI_view *view = static_cast<CGI_view *>(malloc(sizeof(CGI_view)));
    record *records = static_cast<record *>(malloc(16 * sizeof(record)));
    char *text = static_cast<char *>(calloc(256, 1));
    if (view == nullptr || records == nullptr || text == nullptr) {
        free(view);
        free(records);
        free(text);
        return nullptr;
    }
    memset(&records[0], 0, sizeof records[0]);
    records[0].kind = record_kind::item;
    records[0].parent = no_record;
    records[0].next = no_record;
    records[0].first = no_record;
    records[0].last = no_record;
    *view = CGI_view{records, 1, 16, text, 0, 256, 0};
    return view;
}

extern "C" int CGI_view_text(CGI_view *view, const char *name, const char *text)
{
    int shape = value_shape(view, name);
    if (shape != 0 || text == nullptr)
        return shape != 0 ? shape : CGI_ERR_TEMPLATE;
    size_t length = strlen(text);
    size_t repaired = repaired_length(text, length);
    record *r = add_record(view, record_kind::text, name, repaired);
    if (r == nullptr)
        return CGI_ERR_NO_MEMORY;
    r->text = view->used;
    r->length = repaired;
    copy_repaired(view->text + view->used, text, length);
    view->used += repaired;
    view->records[r->parent].has_scalars = true;
    return 0;
}

extern "C" int CGI_view_integer(CGI_view *view, const char *name, long long number)
{
    return add_scalar(view, name, record_kind::integer, number);
}

extern "C" int CGI_view_bool(CGI_view *view, const char *name, int truth)
{
    return add_scalar(view, name, record_kind::boolean, truth != 0);
}

extern "C" int CGI_view_begin_list(CGI_view *view, const char *name)
{
    if (view == nullptr || name == nullptr ||
        view->records[view->current].kind != record_kind::item)
        return CGI_ERR_TEMPLATE;
    record *r = add_record(view, record_kind::list, name, 0);
    if (r == nullptr)
        return CGI_ERR_NO_MEMORY;
    view->current = static_cast<uint32_t>(r - view->records);
    return 0;
}

extern "C" int CGI_view_begin_item(CGI_view *view)
{
    if (view == nullptr)
        return CGI_ERR_TEMPLATE;
    const record &list = view->records[view->current];
    if (list.kind != record_kind::list || list.has_scalars)
        return CGI_ERR_TEMPLATE;
    record *r = add_record(view, record_kind::item, nullptr, 0);
    if (r == nullptr)
        return CGI_ERR_NO_MEMORY;
    view->records[r->parent].has_items = true;
    view->current = static_cast<uint32_t>(r - view->records);
    return 0;
}

extern "C" int CGI_view_end_item(CGI_view *view)
{
    if (view == nullptr || view->current == 0 ||
        view->records[view->current].kind != record_kind::item)
        return CGI_ERR_TEMPLATE;
    view->current = view->records[view->current].parent;
    return 0;
}

extern "C" int CGI_view_end_list(CGI_view *view)
{
    if (view == nullptr || view->records[view->current].kind != record_kind::list)
        return CGI_ERR_TEMPLATE;
    view->current = view->records[view->current].parent;
    return 0;
}

extern "C" void CGI_view_free(CGI_view *view)
{
    if (view == nullptr)
        return;
    free(view->records);
    free(view->text);
    free(view);
}
