// SPDX-License-Identifier: MIT
// The HTML context tracker.  Its states and their steps are those of HTML's
// tokenizer, byte by byte (the template is UTF-8, and every byte that the
// tokenizer treats specially is ASCII).  What it does not follow it does
// not need: where a value is refused, a state's finer steps change nothing.
#include "template/tracker.h"

#include <string.h>

namespace norvel {
namespace tmpl {
namespace {

// The blanks that separate a tag's parts. A vertical tab is not among them, so in a tag it becomes
// part of a name or a value.
bool is_blank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 'a' (0x61). Bytes of 0x80
// and above stay above 'z', so no part of a multibyte UTF-8 character counts as a letter.
bool is_alpha(unsigned char c)
{
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

bool is_alnum(unsigned char c)
{
    return is_alpha(c) || (c >= '0' && c <= '9');
}

// Folds ASCII capitals and leaves other bytes as they are; setting the bit without the range test
// would also turn '@' into a backquote.
unsigned char lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
}

// NAME needs no null byte at its end, since its length is given. Unequal lengths settle the answer
// before any byte is compared.
bool equals(const char *name, size_t length, const char *literal)
{
    return strlen(literal) == length && memcmp(name, literal, length) == 0;
}

bool is_one_of(const char *name, size_t length, const char *const *names)
{
    for (; *names != nullptr; names++) {
        if (equals(name, length, *names))
            return true;
    }
    return false;
}

// The bound is written as a sum because length - n would wrap round for a name shorter than PART:
// with "to" and "url", 0 + 3 <= 2 fails at once.
bool contains(const char *name, size_t length, const char *part)
{
    size_t n = strlen(part);
    for (size_t i = 0; i + n <= length; i++) {
        if (memcmp(name + i, part, n) == 0)
            return true;
    }
    return false;
}

// The attributes that HTML defines as URLs.
const char *const url_attributes[] = {
    "href", "src", "action", "formaction", "poster", "cite", "data", "background",
    "ping", "longdesc", "manifest", "icon", "usemap", "codebase", "xlink:href", nullptr,
};

// Elements whose text the tokenizer does not read as markup.
const char *const raw_text_elements[] = {
    "script", "style", "xmp", "iframe", "noembed", "noframes", "noscript", nullptr,
};
// Their text goes through step_raw() as a script's does, but value() lets a value stand in it.
const char *const rcdata_elements[] = {"title", "textarea", nullptr};

// SVG's animation elements, which can set any attribute of their target.
const char *const animation_elements[] = {
    "animate", "set", "animatemotion", "animatetransform", nullptr,
};
// These are refused on an animation element alone; a "to" or "values" on another element is judged
// by the rules for ordinary attributes.
const char *const animation_attributes[] = {
    "to", "from", "by", "values", "attributename", nullptr,
};

// Element and attribute pairs whose URL loads active content or sets the
// base of every other URL.
struct element_attribute {
    const char *element;
    const char *attribute;
};
// Names here are in lower case, as the tracker stores them. The table is consulted after an
// attribute has been classed as a URL, so a new pair has an effect only if its attribute passes
// that test as well.
const element_attribute active_content[] = {
    {"script", "src"},   {"iframe", "src"},    {"frame", "src"},   {"object", "data"},
    {"object", "codebase"}, {"embed", "src"},  {"link", "href"},   {"base", "href"},
    {"script", "href"},  {"script", "xlink:href"},
};

// A range test on the enumerators: it holds as long as the states of a tag, attributes included,
// are declared together between these two. A state added to the enum must be placed with that in
// mind, here and in is_in_attribute().
bool is_in_tag(html_state state)
{
    return state >= html_state::tag_open && state <= html_state::self_closing;
}

bool is_in_attribute(html_state state)
{
    return state >= html_state::attribute_name && state <= html_state::attribute_value_unquoted;
}

// After a quoted value the tokenizer goes on as before an attribute's
// name (a missing blank is only a parse error), so the two are one place.
html_state place_of(html_state state)
{
    return state == html_state::after_attribute_value ? html_state::before_attribute_name : state;
}

} // namespace

// Clears every member at once, the URL and JSON trackers included, so they must remain types that
// may be filled with zero bytes. The state is set by name, so data need not be the first
// enumerator.
void html_tracker::begin()
{
    memset(this, 0, sizeof *this);
    state = html_state::data;
}

// Takes one byte of template text and returns null, or the message that refuses the template. Work
// to be done once per byte belongs here and not in step(), because step() is called again for a
// byte that ends one state and must be read anew in the next.
const char *html_tracker::read_byte(unsigned char c)
{
    if (name_end != 0) {
        // A section ended in an attribute's name: the name must end here,
        // and the next thing must not be "=", or the name would hold
        // different text with the section written and without it.
        if (c == '=')
            return "a section that ends inside an attribute's name, before its \"=\"";
        if (name_end == 1 && !is_blank(c) && c != '/' && c != '>')
            return "a section that ends inside an attribute's name: the name would be "
                   "another with the section skipped";
        // name_end is 1 right after the section and 2 once a blank has followed. From 2 a new name
        // may begin, but "=" would still attach to the old one. So after {{#on}}checked{{/on}}, "
        // class" clears the mark at its "c", while " =" is refused.
        name_end = is_blank(c) ? 2 : 0;
    }
    bool references = state == html_state::data || state == html_state::rcdata ||
                      (state >= html_state::attribute_value_double &&
                       state <= html_state::attribute_value_unquoted);
    // Stays set from "&" through the letters, digits and "#" that follow: it holds after "&",
    // "&am" and "&#3", and a ";" or a blank clears it. value() refuses a value while it is set.
    reference = references && (c == '&' || (reference && (is_alnum(c) || c == '#')));
    return step(c);
}

// Sends the byte to the reader of the current state. States not named here go to step_tag(), which
// ignores a byte in a state it does not know. Plaintext has no way out: no end tag closes it.
const char *html_tracker::step(unsigned char c)
{
    switch (state) {
    case html_state::data:
        if (c == '<')
            state = html_state::tag_open;
        return nullptr;
    case html_state::rcdata:
    case html_state::raw_text:
        return step_raw(c);
    case html_state::plaintext:
        return nullptr;
    case html_state::attribute_value_double:
        return step_attribute_value(c, '"');
    case html_state::attribute_value_single:
        return step_attribute_value(c, '\'');
    case html_state::markup_declaration:
        return step_markup(c);
    case html_state::comment_start:
    case html_state::comment_start_dash:
    case html_state::comment:
    case html_state::comment_end_dash:
    case html_state::comment_end:
    case html_state::comment_end_bang:
        return step_comment(c);
    case html_state::bogus_comment:
    case html_state::doctype:
        if (c == '>')
            state = html_state::data;
        return nullptr;
    default:
        return step_tag(c);
    }
}

// The length stops at name_room + 1, one more than is stored. A name that was cut short can thus
// be told from one that just fits.
void html_tracker::append_tag(unsigned char c)
{
    if (tag_length < name_room)
        tag[tag_length] = static_cast<char>(lower(c));
    if (tag_length <= name_room)
        tag_length++;
}

// The first byte is stored without a look at what it is, so in "<a =x>" the "=" begins the name
// and does not introduce a value. Kind and refusal are cleared so that nothing of the previous
// attribute is left.
void html_tracker::begin_attribute(unsigned char c)
{
    state = html_state::attribute_name;
    attribute_length = 0;
    kind = attribute_kind::plain;
    refusal = nullptr;
    attribute[attribute_length++] = static_cast<char>(lower(c));
}

// Where a byte both ends a state and means something in the next, the state is changed first and
// the byte is passed to step() again.
const char *html_tracker::step_tag(unsigned char c)
{
    switch (state) {
    case html_state::tag_open:
        if (c == '!') {
            state = html_state::markup_declaration;
            declaration_length = 0;
        } else if (c == '/') {
            state = html_state::end_tag_open;
        } else if (is_alpha(c)) {
            state = html_state::tag_name;
            end_tag = false;
            tag_length = 0;
            script_type_seen = false;
            script_is_json = false;
            append_tag(c);
        } else if (c == '?') {
            state = html_state::bogus_comment;
        } else {
            // The "<" was plain text, as in "a < b". The byte is read again because it may itself
            // be a "<": in "<<b>" the second one opens the tag.
            state = html_state::data;
            return step(c);
        }
        return nullptr;
    case html_state::end_tag_open:
        if (is_alpha(c)) {
            state = html_state::tag_name;
            end_tag = true;
            tag_length = 0;
            append_tag(c);
        } else if (c == '>') {
            // "</>" yields nothing, while "</" before any other byte that is not a letter, as in
            // "</3", starts a comment that runs to the next ">".
            state = html_state::data;
        } else {
            state = html_state::bogus_comment;
        }
        return nullptr;
    case html_state::tag_name:
        if (is_blank(c))
            state = html_state::before_attribute_name;
        else if (c == '/')
            state = html_state::self_closing;
        else if (c == '>')
            return emit_tag();
        else
            append_tag(c);
        return nullptr;
    case html_state::before_attribute_name:
    case html_state::after_attribute_value:
        if (is_blank(c))
            state = html_state::before_attribute_name;
        else if (c == '/')
            state = html_state::self_closing;
        else if (c == '>')
            return emit_tag();
        else
            begin_attribute(c);
        return nullptr;
    case html_state::attribute_name:
        if (is_blank(c) || c == '/' || c == '>') {
            // The name is classified before the byte is read again, so that after_attribute_name
            // can settle an attribute without a value by what end_attribute_name() found.
            end_attribute_name();
            state = html_state::after_attribute_name;
            return step(c);
        }
        if (c == '=') {
            end_attribute_name();
            state = html_state::before_attribute_value;
            return nullptr;
        }
        if (attribute_length < name_room)
            attribute[attribute_length] = static_cast<char>(lower(c));
        if (attribute_length <= name_room)
            attribute_length++;
        return nullptr;
    case html_state::after_attribute_name:
        if (is_blank(c))
            return nullptr;
        // In <script type> this marks the type as seen with an empty text, so a second type in the
        // same tag is not read.
        if (c != '=')
            end_attribute_value(); // an attribute without a value
        if (c == '/')
            state = html_state::self_closing;
        else if (c == '=')
            state = html_state::before_attribute_value;
        else if (c == '>')
            return emit_tag();
        else
            begin_attribute(c);
        return nullptr;
    case html_state::before_attribute_value:
        if (is_blank(c))
            return nullptr;
        if (c == '"' || c == '\'') {
            state = c == '"' ? html_state::attribute_value_double
                             : html_state::attribute_value_single;
            return nullptr;
        }
        if (c == '>') {
            // In "<a href=>" the value is empty, but the attribute must still be closed before the
            // tag is, so that the URL or the type being read is finished.
            end_attribute_value();
            return emit_tag();
        }
        // The byte is the first of the value, so it is read again there and counts towards a type.
        state = html_state::attribute_value_unquoted;
        return step(c);
    case html_state::attribute_value_unquoted:
        // A "/" does not end an unquoted value: in "<a href=x/>" the value is "x/".
        if (is_blank(c) || c == '>') {
            end_attribute_value();
            state = html_state::before_attribute_name;
            return c == '>' ? emit_tag() : nullptr;
        }
        // Again the length goes one past the room, so a long type that was cut short cannot equal
        // a shorter one.
        if (reading_type && type_length < sizeof type_value)
            type_value[type_length] = static_cast<char>(lower(c));
        if (reading_type && type_length <= sizeof type_value)
            type_length++;
        return nullptr;
    case html_state::self_closing:
        if (c == '>')
            return emit_tag();
        // A "/" without ">" after it acts as a blank: in "<br/x>" the "x" begins an attribute.
        state = html_state::before_attribute_name;
        return step(c);
    default:
        return nullptr;
    }
}

// The attribute's name is whole: what its value will be.
void html_tracker::end_attribute_name()
{
    const char *name = attribute;
    size_t length = attribute_length;
    kind = attribute_kind::plain;
    refusal = nullptr;
    reading_type = false;
    if (length > name_room) {
        kind = attribute_kind::refused;
        refusal = "a value in an attribute whose name is too long to tell what it is";
        return;
    }
    // A refusal found here is only recorded. Literal text in such an attribute passes, and
    // value_in_attribute() returns the message if a value turns up. The test is on the prefix, so
    // any name that starts with "on" is covered, known event or not.
    if (length >= 2 && name[0] == 'o' && name[1] == 'n')
        refusal = "a value in an event handler attribute (on...), whose value is script";
    else if (equals(name, length, "style"))
        refusal = "a value in a style attribute, whose value is CSS";
    else if (equals(name, length, "srcdoc"))
        refusal = "a value in srcdoc, whose value is a whole HTML document";
    else if (length >= 6 && memcmp(name + length - 6, "srcset", 6) == 0)
        refusal = "a value in a srcset attribute, a list of URLs and sizes";
    else if (equals(tag, tag_length, "meta") && equals(name, length, "content"))
        refusal = "a value in a meta element's content, which can redirect or set headers";
    else if (is_one_of(tag, tag_length, animation_elements) &&
             is_one_of(name, length, animation_attributes))
        refusal = "a value in an SVG animation's attribute, which can set any attribute "
                  "(href included)";
    // This must come before the URL test: "srcdoc" and "srcset" both contain "src" and would
    // otherwise be classed as URLs and accept values.
    if (refusal != nullptr) {
        kind = attribute_kind::refused;
        return;
    }
    // Names that HTML does not define, such as data-url or data-src, are held to the URL rules
    // too, because their name suggests what they hold.
    if (is_one_of(name, length, url_attributes) || contains(name, length, "url") ||
        contains(name, length, "uri") || contains(name, length, "src")) {
        kind = attribute_kind::url;
        bool active = false;
        for (const element_attribute &pair : active_content) {
            if (equals(tag, tag_length, pair.element) && equals(name, length, pair.attribute))
                active = true;
        }
        url.begin(active);
    }
    // The first type attribute of a start tag decides. A repeated one is ignored here, as HTML's
    // tokenizer drops an attribute whose name the tag already has.
    if (!end_tag && !script_type_seen && equals(tag, tag_length, "script") &&
        equals(name, length, "type")) {
        reading_type = true;
        type_has_value = false;
        type_length = 0;
    }
}

void html_tracker::end_attribute_value()
{
    if (kind == attribute_kind::url)
        url.finish();
    if (reading_type) {
        reading_type = false;
        script_type_seen = true;
        // The whole value must match: "application/json; charset=utf-8" makes no island. Nor does
        // application/json with a {{name}} beside it, since the view could then make the type
        // something else.
        script_is_json = !type_has_value && equals(type_value, type_length, "application/json");
    }
}

// Quotes of the other sort are ordinary bytes of the value. The closing quote is not passed to the
// URL tracker, which is told of the end by end_attribute_value().
const char *html_tracker::step_attribute_value(unsigned char c, unsigned char quote)
{
    if (c == quote) {
        end_attribute_value();
        state = html_state::after_attribute_value;
        return nullptr;
    }
    if (reading_type && type_length < sizeof type_value)
        type_value[type_length] = static_cast<char>(lower(c));
    if (reading_type && type_length <= sizeof type_value)
        type_length++;
    if (kind == attribute_kind::url)
        return url.read_byte(c);
    return nullptr;
}

// Acts on a ">" that closes a tag. The state returns to data first, and the elements whose text is
// read differently override that at the end. A "/" before the ">" makes no difference: "<title/>"
// opens a title's text just as "<title>" does.
const char *html_tracker::emit_tag()
{
    state = html_state::data;
    if (end_tag) {
        if (uncertain && equals(tag, tag_length, raw))
            uncertain = false;
        return nullptr;
    }
    // Once set, this lasts until begin(): the element's end tag does not clear it, since nesting
    // is not followed.
    if (equals(tag, tag_length, "svg") || equals(tag, tag_length, "math"))
        foreign_seen = true;
    bool raw_text = is_one_of(tag, tag_length, raw_text_elements);
    bool rcdata = is_one_of(tag, tag_length, rcdata_elements);
    bool plain = equals(tag, tag_length, "plaintext");
    if (!raw_text && !rcdata && !plain)
        return nullptr;
    if (uncertain)
        return nullptr; // the outer element's end still ends the uncertainty
    memcpy(raw, tag, tag_length);
    raw_length = tag_length;
    matched = 0;
    script_comment = 0;
    if (foreign_seen) {
        // After an <svg> or a <math>, whether this element's text is raw
        // depends on elements open around it, which are not followed: its
        // text is read as markup, up to its end tag, and holds no value.
        uncertain = true;
        return nullptr;
    }
    // JSON values are accepted in a script alone, and only if its type was exactly
    // application/json. Other raw text refuses every value in value().
    island = raw_text && script_is_json && equals(tag, tag_length, "script");
    if (island)
        json.begin();
    state = raw_text ? html_state::raw_text : rcdata ? html_state::rcdata : html_state::plaintext;
    return nullptr;
}

// Reads the text of a raw-text or RCDATA element while looking for its end tag. matched counts how
// much of it has been seen: 1 after "<", 2 after "</", then one more for each letter of the name.
const char *html_tracker::step_raw(unsigned char c)
{
    if (island)
        json.read_byte(c);
    if (equals(raw, raw_length, "script")) {
        // "<!--" in a script lets "</script>" stand in its text without
        // ending it, by rules kept for old pages: refused, so that the
        // script ends at its first "</script".
        static const char opening[] = "<!--";
        // script_comment is the number of bytes of "<!--" matched so far. On a mismatch a "<"
        // counts as a new first byte, so "<<!--" is found as well. The test covers JSON islands
        // too, since they are scripts.
        script_comment = c == static_cast<unsigned char>(opening[script_comment])
                             ? static_cast<uint8_t>(script_comment + 1)
                             : c == '<' ? 1 : 0;
        if (script_comment == 4)
            return "\"<!--\" in a script, after which its end tag may not end it";
    }
    // The whole name has matched, 7 for "</title", and this byte decides. In "</titles>" it is an
    // "s", so the element goes on, and the code falls through because the byte could be a "<" that
    // starts another try.
    if (matched == 2 + raw_length) {
        if (is_blank(c) || c == '/' || c == '>') {
            // Carries on as if the end tag had been read from its start: the name is copied into
            // tag, and the byte is read again so that ">" closes the tag or a blank leads to
            // attributes.
            state = html_state::tag_name;
            end_tag = true;
            memcpy(tag, raw, raw_length);
            tag_length = raw_length;
            island = false;
            matched = 0;
            return step(c);
        }
        matched = 0;
    }
    if (matched == 0 && c == '<')
        matched = 1;
    else if (matched == 1 && c == '/')
        matched = 2;
    else if (matched >= 2 && lower(c) == static_cast<unsigned char>(raw[matched - 2]))
        matched++;
    else
        matched = c == '<' ? 1 : 0;
    return nullptr;
}

// Collects the bytes after "<!" for as long as they begin one of the openings. "<!doc" is still
// undecided, "<!--" becomes a comment on its second dash, and "<!x" is a bogus comment at once.
const char *html_tracker::step_markup(unsigned char c)
{
    static const char *const openings[] = {"--", "doctype", "[CDATA[", nullptr};
    if (declaration_length < sizeof declaration)
        declaration[declaration_length++] = static_cast<char>(c);
    bool prefix = false;
    for (const char *const *opening = openings; *opening != nullptr; opening++) {
        size_t n = strlen(*opening);
        if (declaration_length > n)
            continue;
        bool same = true;
        for (size_t i = 0; i < declaration_length; i++) {
            unsigned char a = static_cast<unsigned char>(declaration[i]);
            unsigned char b = static_cast<unsigned char>((*opening)[i]);
            // Case is ignored for "doctype" alone; "[cdata[" in small letters does not match.
            if (!(a == b || (*opening == openings[1] && lower(a) == b)))
                same = false;
        }
        if (!same)
            continue;
        prefix = true;
        if (declaration_length == n) {
            if (opening == openings) {
                if (uncertain)
                    return "a comment inside a raw-text element after an <svg> or <math>, "
                           "which browsers may read as text";
                state = html_state::comment_start;
            } else {
                // A CDATA section is read as a bogus comment, so it ends at the first ">" and not
                // at "]]>".
                state = opening == openings + 1 ? html_state::doctype : html_state::bogus_comment;
            }
            return nullptr;
        }
    }
    if (!prefix) {
        // The byte is read again because it may be the ">" that ends the comment, as in "<!>".
        // Earlier bytes need no second look: they began an opening, and none of those holds a ">".
        state = html_state::bogus_comment;
        return step(c);
    }
    return nullptr;
}

// The start states exist because "<!-->" and "<!--->" are complete comments. Further on, "--" must
// precede the ">", with more dashes or one "!" allowed between them, as in "--->" and "--!>".
const char *html_tracker::step_comment(unsigned char c)
{
    switch (state) {
    case html_state::comment_start:
        state = c == '-' ? html_state::comment_start_dash
                : c == '>' ? html_state::data
                           : html_state::comment;
        return nullptr;
    case html_state::comment_start_dash:
        state = c == '-' ? html_state::comment_end
                : c == '>' ? html_state::data
                           : html_state::comment;
        return nullptr;
    case html_state::comment:
        if (c == '-')
            state = html_state::comment_end_dash;
        return nullptr;
    case html_state::comment_end_dash:
        state = c == '-' ? html_state::comment_end : html_state::comment;
        return nullptr;
    case html_state::comment_end:
        if (c == '>')
            state = html_state::data;
        else if (c == '!')
            state = html_state::comment_end_bang;
        else if (c != '-')
            state = html_state::comment;
        return nullptr;
    default: // comment_end_bang
        // After "--!" a dash may begin a new ending, so it counts as the first dash and not as
        // ordinary text.
        state = c == '-' ? html_state::comment_end_dash
                : c == '>' ? html_state::data
                           : html_state::comment;
        return nullptr;
    }
}

// Decides whether a value may stand here, and how it is to be escaped. Null means yes, and CONTEXT
// may be used only then, for it can be set before a refusal. The call also changes the tracker, by
// recording the value in the JSON, type or URL being read, so it must be made once per value and
// in the template's order.
const char *html_tracker::value(value_context *context)
{
    if (uncertain)
        return "a value inside a raw-text or RCDATA element after an <svg> or <math>, "
               "whose text browsers read one of two ways there";
    if (reference)
        return "a value just after \"&\" could complete a character reference";
    *context = value_context::text;
    switch (state) {
    case html_state::data:
        return nullptr;
    case html_state::rcdata:
        // Any started match counts, be it "<", "</" or "</tit": the value's first bytes would be
        // read as its continuation.
        if (matched > 0)
            return "a value after \"<\" in a title or textarea could complete its end tag";
        return nullptr;
    case html_state::raw_text:
        if (!island)
            return "a value in the text of a script or style element (other than a JSON "
                   "island), where no escaping holds";
        if (!json.take_value())
            return "a value in a JSON island must stand where JSON takes a value (not in a "
                   "string, not as a member's name)";
        *context = value_context::json;
        return nullptr;
    case html_state::plaintext:
        return "a value in a plaintext element's text, where no escaping holds";
    case html_state::tag_open:
    case html_state::end_tag_open:
    case html_state::tag_name:
        return "a value in a tag's name";
    case html_state::before_attribute_value:
    case html_state::attribute_value_unquoted:
        return "a value in an unquoted attribute value: quote the value in the template";
    case html_state::attribute_value_double:
    case html_state::attribute_value_single:
        return value_in_attribute(context);
    case html_state::markup_declaration:
    case html_state::comment_start:
    case html_state::comment_start_dash:
    case html_state::comment:
    case html_state::comment_end_dash:
    case html_state::comment_end:
    case html_state::comment_end_bang:
        return "a value in a comment";
    case html_state::bogus_comment:
        return "a value in a processing instruction or bogus comment";
    case html_state::doctype:
        return "a value in a <!DOCTYPE>";
    // Covers the places before, in and after an attribute's name, after a quoted value, and after
    // a "/" in a tag. A state added without a case of its own is refused here too.
    default:
        return "a value where an attribute's name stands";
    }
}

const char *html_tracker::value_in_attribute(value_context *context)
{
    if (kind == attribute_kind::refused)
        return refusal;
    // Recorded so that end_attribute_value() does not take the type for JSON on the strength of
    // its literal part.
    if (reading_type)
        type_has_value = true;
    if (kind == attribute_kind::url)
        return url.value(context);
    *context = value_context::text;
    return nullptr;
}

// Asks whether a section may open here. Elsewhere than in an island the answer is null, and
// same_place() compares the section's two ends.
const char *html_tracker::section() const
{
    if (state == html_state::raw_text && island)
        return "a section in a JSON island";
    return nullptr;
}

// Compares the tracker at a section's end with START, its state at the section's beginning. The
// text that follows is read from the one if the section is written and from the other if it is
// skipped. The members of a tag, an attribute or a declaration are compared only while inside one,
// since elsewhere they are leftovers: {{#a}}<b>x</b>{{/a}} in plain text changes the tag but not
// the place.
bool html_tracker::same_place(const html_tracker &start)
{
    html_state here = place_of(state);
    html_state there = place_of(start.state);
    // The one difference in state that is let through: <input {{#on}}checked{{/on}}> begins before
    // a name and ends in one. The reverse, a section that begins in a name and ends before one, is
    // not.
    bool in_name = here == html_state::attribute_name && there == html_state::before_attribute_name;
    if (here != there && !in_name)
        return false;
    if (uncertain != start.uncertain || reference != start.reference || name_end != start.name_end)
        return false;
    if (is_in_tag(here) &&
        (end_tag != start.end_tag || tag_length != start.tag_length || memcmp(tag, start.tag, tag_length > name_room ? name_room : tag_length) != 0 ||
         script_type_seen != start.script_type_seen || script_is_json != start.script_is_json))
        return false;
    // For a section inside an attribute's value, the name must be the same at both ends. The
    // type's length makes literal text within a script's type count as a difference, so no part of
    // "application/json" can depend on a section.
    if (is_in_attribute(here) && !in_name &&
        (attribute_length != start.attribute_length ||
         memcmp(attribute, start.attribute,
                attribute_length > name_room ? name_room : attribute_length) != 0 ||
         reading_type != start.reading_type || type_length != start.type_length))
        return false;
    if ((here == html_state::attribute_value_double || here == html_state::attribute_value_single) &&
        kind == attribute_kind::url && !(url == start.url))
        return false;
    if ((here == html_state::rcdata || here == html_state::raw_text || uncertain) &&
        (raw_length != start.raw_length || memcmp(raw, start.raw, raw_length) != 0 ||
         matched != start.matched || script_comment != start.script_comment))
        return false;
    if (here == html_state::markup_declaration &&
        (declaration_length != start.declaration_length ||
         memcmp(declaration, start.declaration, declaration_length) != 0))
        return false;
    // The match is conditional on the next bytes, so it is left to read_byte() to check that the
    // name ends here. This is why the method is not const, and it is done last so that a failed
    // comparison changes nothing.
    if (in_name)
        name_end = 1;
    return true;
}

} // namespace tmpl
} // namespace norvel
