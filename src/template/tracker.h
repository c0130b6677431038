/* SPDX-License-Identifier: MIT */
// The HTML context tracker: follows the template's literal text as HTML's
// tokenizer does, and says for each place where a value or a section
// stands how the value is written there, or why it may not stand there.
#ifndef NORVEL_TEMPLATE_TRACKER_H
#define NORVEL_TEMPLATE_TRACKER_H

#include <stddef.h>
#include <stdint.h>

#include "template/context.h"
#include "template/json_island.h"
#include "template/url_state.h"

namespace norvel {
namespace tmpl {

// The tokenizer's states, those of HTML's that a template can be in.
enum class html_state : uint8_t {
    data,
    tag_open,
    end_tag_open,
    tag_name,
    before_attribute_name,
    attribute_name,
    after_attribute_name,
    before_attribute_value,
    attribute_value_double,
    attribute_value_single,
    attribute_value_unquoted,
    after_attribute_value,
    self_closing,
    markup_declaration,
    comment_start,
    comment_start_dash,
    comment,
    comment_end_dash,
    comment_end,
    comment_end_bang,
    bogus_comment,
    doctype,
    rcdata,     // title, textarea
    raw_text,   // script, style and the other elements whose text is raw
    plaintext,
};

// What an attribute's value is, for the values written in it.
enum class attribute_kind : uint8_t {
    plain,
    url,
    refused,
};

constexpr size_t name_room = 64;

struct html_tracker {
    html_state state;
    bool end_tag;
    bool foreign_seen;    // an <svg> or <math> has started
    bool uncertain;       // in a raw-text element after foreign content
    bool reference;       // after "&" and what may continue a reference
    bool island;          // the raw text is a JSON island
    bool script_type_seen;
    bool script_is_json;
    bool reading_type;    // the value of a script's first type attribute
    bool type_has_value;  // a value stands in it
    uint8_t name_end;     // after a section that ended in an attribute's name
    attribute_kind kind;
    const char *refusal;  // of a refused attribute: why
    uint8_t tag_length;   // name_room + 1 when the name is longer
    uint8_t attribute_length;
    uint8_t raw_length;   // of the raw-text element's name
    uint8_t matched;      // of "</" and the raw-text element's name
    uint8_t declaration_length;
    char tag[name_room];
    char attribute[name_room];
    char raw[16];
    char declaration[8];
    uint8_t type_length;  // of the script type read
    uint8_t script_comment; // how much of "<!--" a script's text has just had
    char type_value[20];
    url_state url;
    json_island json;

    void begin();

    // Reads the template's literal byte C; null, or why the text is refused.
    const char *read_byte(unsigned char c);

    // The context of a value here, or why none may stand here.
    const char *value(value_context *context);

    // Why a section may not begin or end here, or null.
    const char *section() const;

    // Whether a section that began at START may end here; the text that
    // follows may still be refused, if it would tell them apart.
    bool same_place(const html_tracker &start);

private:
    const char *step(unsigned char c);
    const char *step_tag(unsigned char c);
    const char *step_attribute_value(unsigned char c, unsigned char quote);
    const char *step_markup(unsigned char c);
    const char *step_comment(unsigned char c);
    const char *step_raw(unsigned char c);
    void begin_attribute(unsigned char c);
    void end_attribute_name();
    void end_attribute_value();
    void append_tag(unsigned char c);
    const char *emit_tag();
    const char *value_in_attribute(value_context *context);
};

} // namespace tmpl
} // namespace norvel

#endif
