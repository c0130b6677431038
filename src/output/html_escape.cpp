// SPDX-License-Identifier: MIT
// The escaper of page text.
#include "output/html_escape.h"

#include <string.h>

#include "export.h"
#include "output/escaper.h"

namespace norvel {
namespace {

// Page text: markup characters become entities, a LF becomes a line break,
// and backspace and CR are dropped.
constexpr char html_specials[] = {'\b', '\r', '\n', '"', '&', '\'', '<', '>'};

constexpr replacement html_replacement(char c)
{
    switch (c) {
    case '\n': return {"<br/>\n", 6};
    case '"': return {"&quot;", 6};
    case '&': return {"&amp;", 5};
    case '\'': return {"&#x27;", 6};
    case '<': return {"&lt;", 4};
    case '>': return {"&gt;", 4};
    default: return {"", 0};
    }
}

using html_text = byte_escaper<html_specials, html_replacement>;

} // namespace

bool write_html_escaped(const char *text)
{
    if (text == nullptr)
        return true;
    escaped_output out;
    escape_into<html_text>(out, text, text + strlen(text));
    return out.finish();
}

} // namespace norvel

extern "C" void CGI_print_html_escaped(const char *text)
{
    norvel::write_html_escaped(text);
}
