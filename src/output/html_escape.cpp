// The escaper.  Text is copied into a buffer of the escaper's own sixteen
// bytes at a time, and each chunk is searched for the bytes that need
// escaping while it is copied; only those are replaced.  The buffer goes to
// standard output in large writes.
#include "output/html_escape.h"

#include <string.h>

#include "export.h"
#include "output/stream.h"
#include "simd.h"

namespace norvel {
namespace {

// What each byte that is not written as itself becomes, padded so that an
// entry can be copied whole; backspace and CR are dropped.
struct replacement {
    char text[8];
    size_t length;
};

replacement replacement_for(char c)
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

constexpr char special_bytes[] = {'\b', '\r', '\n', '"', '&', '\'', '<', '>'};

bool is_special(char c)
{
    for (char special : special_bytes) {
        if (c == special)
            return true;
    }
    return false;
}

constexpr size_t chunk_size = 16;

// Copies the CHUNK_SIZE bytes at TEXT to TARGET and returns the position of
// the first byte among them that needs escaping, or CHUNK_SIZE.
size_t copy_chunk(char *target, const char *text)
{
#if NORVEL_USE_SSE2
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(target), bytes);
    __m128i hits = _mm_setzero_si128();
    for (char special : special_bytes)
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(special)));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    return mask == 0 ? chunk_size : static_cast<size_t>(__builtin_ctz(mask));
#else
    size_t special = chunk_size;
    for (size_t i = 0; i < chunk_size; i++) {
        target[i] = text[i];
        if (special == chunk_size && is_special(text[i]))
            special = i;
    }
    return special;
#endif
}

// The output: a buffer that always has room for one more chunk or one
// replacement, written out whenever that room runs short.
class escaped_output {
public:
    char *room()
    {
        if (sizeof buffer_ - used_ < chunk_size)
            write_buffer();
        return buffer_ + used_;
    }

    void advance(size_t length) { used_ += length; }

    bool finish()
    {
        write_buffer();
        return written_;
    }

private:
    void write_buffer()
    {
        if (used_ > 0)
            written_ &= write_bytes(buffer_, used_);
        used_ = 0;
    }

    // Large enough that most pieces go to the stream in few write calls,
    // small enough for any stack.
    char buffer_[16384];
    size_t used_ = 0;
    bool written_ = true;
};

} // namespace

bool write_html_escaped(const char *text)
{
    if (text == nullptr)
        return true;
    escaped_output out;
    const char *end = text + strlen(text);
    while (text < end) {
        // Ordinary bytes: whole chunks while the text lasts, then one by one.
        size_t plain;
        if (static_cast<size_t>(end - text) >= chunk_size) {
            plain = copy_chunk(out.room(), text);
        } else {
            char *target = out.room();
            plain = 0;
            while (text + plain < end && !is_special(text[plain])) {
                target[plain] = text[plain];
                plain++;
            }
        }
        out.advance(plain);
        text += plain;
        if (plain == chunk_size || text == end)
            continue;

        replacement r = replacement_for(*text++);
        memcpy(out.room(), r.text, sizeof r.text);
        out.advance(r.length);
    }
    return out.finish();
}

} // namespace norvel

extern "C" void CGI_print_html_escaped(const char *text)
{
    norvel::write_html_escaped(text);
}
