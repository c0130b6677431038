/* SPDX-License-Identifier: MIT */
// What the template targets share: a view of a fixed shape whose texts
// are given, rendering into memory, and the check that hostile values
// leave a page the shape that harmless ones give it.
#ifndef NORVEL_FUZZ_TEMPLATE_CHECK_H
#define NORVEL_FUZZ_TEMPLATE_CHECK_H

#include <algorithm>
#include <string>

#include "norvel.h"
#include "support/check.h"
#include "support/html_tokens.h"
#include "support/memory_stdio.h"

namespace norvel_fuzz {

// A view with the names the seeds and the dictionary use: texts a, b, c
// and v (from TEXTS), a list s of one item (with a and b), a list l of one
// text, a list k of one integer, true t, false f and the integer n.  The
// lists hold one entry each: sections nested over a list of two would
// render 2 to the power of their depth times, which is the template's
// cost, not a fault.
inline CGI_view *template_view(const std::string (&texts)[4])
{
    CGI_view *view = CGI_view_new();
    FUZZ_CHECK(view != nullptr);
    const char *names[] = {"a", "b", "c", "v"};
    for (int i = 0; i < 4; i++)
        FUZZ_CHECK(CGI_view_text(view, names[i], texts[i].c_str()) == 0);
    FUZZ_CHECK(CGI_view_begin_list(view, "s") == 0);
    FUZZ_CHECK(CGI_view_begin_item(view) == 0);
    FUZZ_CHECK(CGI_view_text(view, "a", texts[1].c_str()) == 0);
    FUZZ_CHECK(CGI_view_text(view, "b", texts[2].c_str()) == 0);
    FUZZ_CHECK(CGI_view_end_item(view) == 0);
    FUZZ_CHECK(CGI_view_end_list(view) == 0);
    FUZZ_CHECK(CGI_view_begin_list(view, "l") == 0);
    FUZZ_CHECK(CGI_view_text(view, nullptr, texts[3].c_str()) == 0);
    FUZZ_CHECK(CGI_view_end_list(view) == 0);
    FUZZ_CHECK(CGI_view_begin_list(view, "k") == 0);
    FUZZ_CHECK(CGI_view_integer(view, nullptr, -7) == 0);
    FUZZ_CHECK(CGI_view_end_list(view) == 0);
    FUZZ_CHECK(CGI_view_bool(view, "t", 1) == 0);
    FUZZ_CHECK(CGI_view_bool(view, "f", 0) == 0);
    FUZZ_CHECK(CGI_view_integer(view, "n", 12) == 0);
    return view;
}

inline std::string rendered_page(const CGI_template *page, const CGI_view *view)
{
    capture_stdout();
    FUZZ_CHECK(CGI_render(page, view) == 0);
    return take_stdout();
}

// The scheme a browser reads at the start of an attribute's value, lower
// case, or "" for none: references decoded as far as a scheme needs.
inline std::string url_scheme(const std::string &value)
{
    std::string decoded;
    for (size_t i = 0; i < value.size(); i++) {
        if (value[i] == '&' && i + 1 < value.size() && value[i + 1] == '#') {
            size_t j = i + 2;
            bool hex = j < value.size() && (value[j] | 0x20) == 'x';
            j += hex;
            unsigned long code = 0;
            size_t digits = 0;
            while (j < value.size() && isxdigit(static_cast<unsigned char>(value[j])) &&
                   (hex || isdigit(static_cast<unsigned char>(value[j])))) {
                code = std::min(code * (hex ? 16 : 10) + std::stoul(std::string(1, value[j]), nullptr, 16), 0x110000ul);
                j++;
                digits++;
            }
            if (digits > 0) {
                decoded += code < 0x80 ? static_cast<char>(code) : '\x80';
                i = j < value.size() && value[j] == ';' ? j : j - 1;
                continue;
            }
        }
        static const char *const names[][2] = {{"&colon;", ":"}, {"&Tab;", "\t"}, {"&NewLine;", "\n"},
                                               {"&plus;", "+"}, {"&period;", "."}};
        bool named = false;
        for (const auto &n : names) {
            if (value.compare(i, strlen(n[0]), n[0]) == 0) {
                decoded += n[1];
                i += strlen(n[0]) - 1;
                named = true;
            }
        }
        if (!named)
            decoded += value[i];
    }
    size_t at = 0;
    while (at < decoded.size() && static_cast<unsigned char>(decoded[at]) <= 0x20)
        at++;
    std::string scheme;
    for (; at < decoded.size(); at++) {
        char c = decoded[at];
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == ':')
            return scheme;
        bool fits = isalpha(static_cast<unsigned char>(c)) ||
                    (!scheme.empty() && (isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
        if (!fits)
            return "";
        scheme += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return "";
}

inline bool is_url_attribute(const std::string &name)
{
    static const char *const urls[] = {"href", "src", "action", "formaction", "poster", "cite",
                                       "data", "background", "ping", "longdesc", "manifest",
                                       "icon", "usemap", "codebase", "xlink:href"};
    for (const char *u : urls) {
        if (name == u)
            return true;
    }
    return name.find("url") != std::string::npos || name.find("uri") != std::string::npos ||
           name.find("src") != std::string::npos;
}

// Checks that HOSTILE, a page rendered with hostile values, has the shape
// of HARMLESS, the same template rendered with harmless ones: no value
// ended its context, added markup to a raw text, or gave a URL a scheme.
inline void check_same_shape(const std::string &harmless, const std::string &hostile)
{
    std::vector<html_token> a = html_tokenizer(harmless).tokens();
    std::vector<html_token> b = html_tokenizer(hostile).tokens();
    FUZZ_CHECK(page_shape(a) == page_shape(b));
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].kind == html_token::raw_text || a[i].kind == html_token::text) {
            for (char c : {'<', '>'})
                FUZZ_CHECK(std::count(a[i].data.begin(), a[i].data.end(), c) ==
                           std::count(b[i].data.begin(), b[i].data.end(), c));
        }
        for (size_t j = 0; j < a[i].attributes.size(); j++) {
            if (!is_url_attribute(a[i].attributes[j].name))
                continue;
            std::string scheme = url_scheme(b[i].attributes[j].value);
            FUZZ_CHECK(scheme.empty() || scheme == "http" || scheme == "https" ||
                       scheme == "mailto" || scheme == url_scheme(a[i].attributes[j].value));
        }
    }
}

} // namespace norvel_fuzz

#endif
