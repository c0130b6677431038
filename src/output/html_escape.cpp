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

// Every other byte stays itself: the wide test below also stops at a few
// bytes that need nothing.
constexpr replacement html_replacement(char c)
{
    switch (c) {
    case '\b': return {"", 0};
    case '\r': return {"", 0};
    case '\n': return {"<br/>\n", 6};
    case '"': return {"&quot;", 6};
    case '&': return {"&amp;", 5};
    case '\'': return {"&#x27;", 6};
    case '<': return {"&lt;", 4};
    case '>': return {"&gt;", 4};
    default: return {{c}, 1};
    }
}

struct html_text : byte_escaper<html_specials, html_replacement> {
#if NORVEL_USE_SSE2
    // Fewer operations than a comparison with each special byte: all bytes
    // up to CR (0x0D) at once, & and ' (0x26, 0x27) and < and > (0x3C,
    // 0x3E) as pairs.  The other control bytes it catches are written as
    // they are.
    static __m128i special_mask(__m128i bytes)
    {
        __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x0D)), bytes);
        __m128i amp_apos = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x01)), _mm_set1_epi8(0x27));
        __m128i angles = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x3E));
        __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
        return _mm_or_si128(_mm_or_si128(controls, amp_apos), _mm_or_si128(angles, quote));
    }
#endif
};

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
