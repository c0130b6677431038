// SPDX-License-Identifier: MIT
// The renderer: walks the template's nodes against the view.  Each section
// entered is one frame on the C stack, bounded by the parser's limit on
// nesting, and the output is one buffer on the stack: nothing is allocated.
#include <stdio.h>
#include <string.h>

#include "export.h"
#include "json/number.h"
#include "output/escaper.h"
#include "output/stream.h"
#include "template/template.h"
#include "template/value_writers.h"
#include "template/view.h"

namespace norvel {
namespace tmpl {
namespace {

// Where names are looked up: an item (null for a scalar's frame), and the
// scalar that {{.}} writes (null in an item's frame).
struct frame {
    const record *item;
    const record *scalar;
    const frame *outer;
};

struct renderer {
    const CGI_template *page;
    const CGI_view *view;
    escaped_output *out;
};

// The record that node N names, looked up from F outward, or null.
const record *look_up(const renderer &r, const node &n, const frame *f)
{
    if (n.length == 0)
        return f->scalar;
    for (; f != nullptr; f = f->outer) {
        if (f->item == nullptr)
            continue;
        const record *found = find_record(r.view, f->item, r.page->text + n.text, n.length, n.name_hash);
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

bool is_true(const record *v)
{
    if (v == nullptr)
        return false;
    switch (v->kind) {
    case record_kind::list: return v->first != no_record;
    case record_kind::text: return v->length > 0;
    case record_kind::boolean: return v->number != 0;
    default: return true;
    }
}

// The texts of values that are not a view's text, padded as a view's are.
constexpr char true_text[block_size] = "true";
constexpr char false_text[block_size] = "false";
constexpr char no_text[block_size] = "";

void write_record(const renderer &r, value_context context, const record *v)
{
    char digits[block_size] = {};
    static_assert(sizeof digits >= json::number_room, "room for any integer");
    value_text text{no_text, 0, value_text::missing};
    if (v != nullptr && v->kind == record_kind::text) {
        text = {r.view->text + v->text, v->length, value_text::string};
    } else if (v != nullptr && v->kind == record_kind::integer) {
        text = {digits, json::format_integer(v->number, digits), value_text::number};
    } else if (v != nullptr && v->kind == record_kind::boolean) {
        text = v->number != 0 ? value_text{true_text, 4, value_text::boolean}
                              : value_text{false_text, 5, value_text::boolean};
    }
    write_value(*r.out, context, text);
}

void render_nodes(const renderer &r, size_t begin, size_t end, const frame *f);

// Appends the LENGTH bytes of template text at TEXT.  Most literals are
// short, and copying a fixed block_size bytes (the text is padded for it)
// costs less than a copy of varying length; the output's room always holds
// a block.
void append_text(escaped_output &out, const char *text, size_t length)
{
    if (length <= block_size) {
        memcpy(out.room(), text, block_size);
        out.advance(length);
    } else {
        out.append(text, length);
    }
}

// A section over V: once per item or scalar of a list, once over any other
// value that is true.
void render_section(const renderer &r, const node &n, size_t begin, const record *v,
                    const frame *f)
{
    if (!is_true(v))
        return;
    if (v->kind != record_kind::list) {
        frame inner{nullptr, v, f};
        render_nodes(r, begin, n.end, &inner);
        return;
    }
    for (uint32_t i = v->first; i != no_record; i = r.view->records[i].next) {
        const record *entry = &r.view->records[i];
        frame inner = entry->kind == record_kind::item ? frame{entry, nullptr, f}
                                                       : frame{nullptr, entry, f};
        render_nodes(r, begin, n.end, &inner);
    }
}

void render_nodes(const renderer &r, size_t begin, size_t end, const frame *f)
{
    for (size_t i = begin; i < end; i++) {
        const node &n = r.page->nodes[i];
        switch (n.kind) {
        case node_kind::literal:
            append_text(*r.out, r.page->text + n.text, n.length);
            break;
        case node_kind::value:
            write_record(r, n.context, look_up(r, n, f));
            break;
        case node_kind::section:
            render_section(r, n, i + 1, look_up(r, n, f), f);
            i = n.end - 1;
            break;
        case node_kind::inverted:
            if (!is_true(look_up(r, n, f)))
                render_nodes(r, i + 1, n.end, f);
            i = n.end - 1;
            break;
        }
    }
}

} // namespace
} // namespace tmpl
} // namespace norvel

using namespace norvel;
using namespace norvel::tmpl;

extern "C" int CGI_render(const CGI_template *template_, const CGI_view *view)
{
    if (template_ == nullptr || view == nullptr || view->current != 0)
        return CGI_ERR_TEMPLATE;
    escaped_output out;
    renderer r{template_, view, &out};
    frame top{&view->records[0], nullptr, nullptr};
    render_nodes(r, 0, template_->count, &top);
    return flush_output(out.finish());
}
