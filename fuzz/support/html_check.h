/* SPDX-License-Identifier: MIT */
// Checks of text that the escaper wrote into a page.
#ifndef NORVEL_FUZZ_HTML_CHECK_H
#define NORVEL_FUZZ_HTML_CHECK_H

#include <string>

#include "support/check.h"

namespace norvel_fuzz {

// ESCAPED, as a browser would read it back, after checking that it carries
// no markup: no "<" but in "<br/>" and its LF, no ">" or quote at all, no
// "&" that does not start one of the five entities, no LF, CR or backspace
// of its own.
inline std::string unescape_checked(const std::string &escaped)
{
    static const struct {
        const char *text;
        char byte;
    } sequences[] = {{"<br/>\n", '\n'}, {"&amp;", '&'},  {"&lt;", '<'},
                     {"&gt;", '>'},     {"&quot;", '"'}, {"&#x27;", '\''}};
    std::string text;
    size_t at = 0;
    while (at < escaped.size()) {
        char c = escaped[at];
        if (c != '<' && c != '&') {
            FUZZ_CHECK(c != '>' && c != '"' && c != '\'' && c != '\n' && c != '\r' && c != '\b');
            text += c;
            at++;
            continue;
        }
        bool known = false;
        for (const auto &sequence : sequences) {
            if (escaped.compare(at, strlen(sequence.text), sequence.text) == 0) {
                text += sequence.byte;
                at += strlen(sequence.text);
                known = true;
                break;
            }
        }
        FUZZ_CHECK(known);
    }
    return text;
}

// TEXT as the escaper should give it back to a reader: without backspace
// and CR, which it drops.
inline std::string without_dropped(const std::string &text)
{
    std::string kept;
    for (char c : text) {
        if (c != '\b' && c != '\r')
            kept += c;
    }
    return kept;
}

// Checks that ESCAPED is TEXT escaped.
inline void check_escaped(const std::string &escaped, const std::string &text)
{
    FUZZ_CHECK(unescape_checked(escaped) == without_dropped(text));
}

} // namespace norvel_fuzz

#endif
