// SPDX-License-Identifier: MIT
// The escaper of attribute values.  Unlike page text, line breaks stay as
// they are: inside a quoted attribute or a textarea they are content.
#include "output/attr_escape.h"

#include <string.h>

#include "export.h"
#include "output/escaper.h"

namespace norvel {
namespace {

constexpr char attribute_specials[] = {'"', '&', '\'', '<', '>'};

constexpr replacement attribute_replacement(char c)
{
    switch (c) {
    case '"': return {"&quot;", 6};
    case '&': return {"&amp;", 5};
    case '\'': return {"&#x27;", 6};
    case '<': return {"&lt;", 4};
    default: return {"&gt;", 4};
    }
}

struct attribute_text : byte_escaper<attribute_specials, attribute_replacement> {
#if NORVEL_USE_SSE2
    // Fewer operations than a comparison with each special byte: & and '
    // (0x26, 0x27) and < and > (0x3C, 0x3E) as pairs.
    static __m128i special_mask(__m128i bytes)
    {
        __m128i amp_apos = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x01)), _mm_set1_epi8(0x27));
        __m128i angles = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x3E));
        __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
        return _mm_or_si128(_mm_or_si128(amp_apos, angles), quote);
    }
#endif
};

} // namespace

void escape_attr_into(escaped_output &out, const char *text, size_t length)
{
    escape_into<attribute_text>(out, text, text + length);
}

void escape_attr_padded_into(escaped_output &out, const char *text, size_t length)
{
    if (length < block_size) {
        uint64_t mask = special_bits<attribute_text>(text) & ((uint64_t{1} << length) - 1);
        if (mask == 0) {
            memcpy(out.room(), text, block_size);
            out.advance(length);
            return;
        }
    }
    escape_into<attribute_text>(out, text, text + length);
}

bool write_attr_escaped(const char *text)
{
    if (text == nullptr)
        return true;
    escaped_output out;
    escape_attr_into(out, text, strlen(text));
    return out.finish();
}

} // namespace norvel

extern "C" void CGI_print_attr_escaped(const char *text)
{
    norvel::write_attr_escaped(text);
}
