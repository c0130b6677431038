// SPDX-License-Identifier: MIT
// The Accept header read as RFC 9110 (section 12.5.1) reads it: a list of
// media ranges, each with an optional weight "q=" among its parameters;
// the other parameters are skipped.  A type's quality is that of the most
// specific ranges that match it (type/subtype, then type/*, then */*), the
// highest of them when several are equally specific.  An element that does
// not parse (no "/", a weight that is not a qvalue) counts for nothing.
// Nothing is allocated: the header is read once, in place.
#include "intake/media_preference.h"

#include <string.h>

#include "intake/text.h"
#include "token.h"

namespace norvel {
namespace {

// A media range of the header, and its weight in thousandths.
struct media_range {
    text_span type;
    text_span subtype;
    int weight;
};

// How well a range matches a type: 0 not at all, 1 as */*, 2 as type/*,
// 3 exactly; and the best quality seen at the best level.
struct match {
    int level = 0;
    int weight = 0;

    void see(int range_level, int range_weight)
    {
        if (range_level > level) {
            level = range_level;
            weight = range_weight;
        } else if (range_level == level && range_level > 0 && range_weight > weight) {
            weight = range_weight;
        }
    }
};

bool is_ows(char c)
{
    return c == ' ' || c == '\t';
}

const char *skip_ows(const char *at)
{
    while (is_ows(*at))
        at++;
    return at;
}

const char *skip_token(const char *at)
{
    while (is_token_char(static_cast<unsigned char>(*at)))
        at++;
    return at;
}

// Skips a quoted string that starts at AT; null when it does not end.
const char *skip_quoted(const char *at)
{
    for (at++; *at != '"'; at++) {
        if (*at == '\0')
            return nullptr;
        if (*at == '\\' && *++at == '\0')
            return nullptr;
    }
    return at + 1;
}

bool same_word(text_span a, const char *word)
{
    return same_ignoring_case(a, {word, strlen(word)});
}

// Reads a qvalue: "0" or "1", or either with "." and up to three digits
// ("1" only with zeros); in thousandths, or -1.
int read_qvalue(text_span text)
{
    if (text.length == 0 || (text.at[0] != '0' && text.at[0] != '1'))
        return -1;
    int whole = text.at[0] - '0';
    if (text.length == 1)
        return whole * 1000;
    if (text.at[1] != '.' || text.length > 5)
        return -1;
    int fraction = 0;
    int scale = 100;
    for (size_t i = 2; i < text.length; i++, scale /= 10) {
        char c = text.at[i];
        if (c < '0' || c > '9' || (whole == 1 && c != '0'))
            return -1;
        fraction += (c - '0') * scale;
    }
    return whole * 1000 + fraction;
}

// Reads the parameters after a range up to the element's end: the weight,
// 1000 when none is given; -1 when they do not parse.  *AT moves to the
// "," or the NUL after them.
int read_parameters(const char **at)
{
    int weight = 1000;
    const char *p = skip_ows(*at);
    while (*p == ';') {
        p = skip_ows(p + 1);
        const char *name = p;
        p = skip_token(p);
        text_span name_span = {name, static_cast<size_t>(p - name)};
        if (name_span.length == 0 || *p != '=')
            return -1;
        p++;
        const char *value = p;
        p = *p == '"' ? skip_quoted(p) : skip_token(p);
        if (p == nullptr)
            return -1;
        if (same_word(name_span, "q")) {
            weight = read_qvalue({value, static_cast<size_t>(p - value)});
            if (weight < 0)
                return -1;
        }
        p = skip_ows(p);
    }
    *at = p;
    return *p == ',' || *p == '\0' ? weight : -1;
}

// Reads the element at *AT into RANGE and moves *AT past it and its ",";
// false when the element does not parse (it is then skipped whole).
bool read_element(const char **at, media_range *range)
{
    const char *p = skip_ows(*at);
    const char *type = p;
    p = skip_token(p);
    range->type = {type, static_cast<size_t>(p - type)};
    bool parsed = range->type.length > 0;
    if (parsed && *p == '/') {
        const char *subtype = ++p;
        p = skip_token(p);
        range->subtype = {subtype, static_cast<size_t>(p - subtype)};
        parsed = range->subtype.length > 0;
    } else if (parsed && same_word(range->type, "*")) {
        // A lone "*", which some clients send, for */*.
        range->subtype = range->type;
    } else {
        parsed = false;
    }
    if (parsed) {
        range->weight = read_parameters(&p);
        parsed = range->weight >= 0;
    }
    // A fault skips the rest of the element, quoted strings and all.
    while (*p != ',' && *p != '\0')
        p = *p == '"' && skip_quoted(p) != nullptr ? skip_quoted(p) : p + 1;
    *at = *p == ',' ? p + 1 : p;
    return parsed;
}

// How RANGE matches TYPE/SUBTYPE (see match).
int match_level(const media_range &range, const char *type, const char *subtype)
{
    if (same_word(range.type, "*"))
        return same_word(range.subtype, "*") ? 1 : 0;
    if (!same_word(range.type, type))
        return 0;
    if (same_word(range.subtype, "*"))
        return 2;
    return same_word(range.subtype, subtype) ? 3 : 0;
}

bool ends_in_plus_json(text_span subtype)
{
    return subtype.length > 5 &&
           same_word({subtype.at + subtype.length - 5, 5}, "+json");
}

bool is_json_type(const char *content_type)
{
    const char *parameters;
    text_span type = media_type_of(content_type, &parameters);
    if (same_word(type, "application/json"))
        return true;
    const char *slash = static_cast<const char *>(memchr(type.at, '/', type.length));
    return slash != nullptr &&
           ends_in_plus_json({slash + 1, static_cast<size_t>(type.at + type.length - slash - 1)});
}

bool is_blank_text(const char *text)
{
    while (is_ows(*text))
        text++;
    return *text == '\0';
}

} // namespace

bool prefers_json(const char *accept, const char *content_type)
{
    if (accept == nullptr || is_blank_text(accept))
        return content_type != nullptr && is_json_type(content_type);
    match problem, json, html;
    int plus_json = 0;
    for (const char *at = accept; *at != '\0';) {
        media_range range;
        if (!read_element(&at, &range))
            continue;
        problem.see(match_level(range, "application", "problem+json"), range.weight);
        json.see(match_level(range, "application", "json"), range.weight);
        html.see(match_level(range, "text", "html"), range.weight);
        if (!same_word(range.type, "*") && ends_in_plus_json(range.subtype) &&
            range.weight > plus_json)
            plus_json = range.weight;
    }
    int json_weight = problem.weight > json.weight ? problem.weight : json.weight;
    if (plus_json > json_weight)
        json_weight = plus_json;
    return json_weight > 0 && json_weight >= html.weight;
}

} // namespace norvel
