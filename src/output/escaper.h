// The machinery that every escaper shares.  Text is copied into a buffer of
// the escaper's own sixteen bytes at a time, and each chunk is searched for
// the bytes that need escaping while it is copied; only those go the slow
// way.  The buffer goes to standard output in large writes.
//
// An escaper is a type with three static members:
//
//   bool is_special(unsigned char c)
//       whether C is written other than as itself;
//   __m128i special_mask(__m128i bytes)        (where SSE2 is used)
//       the same test over sixteen bytes, as 0xFF in each special byte;
//   size_t replace(const char *text, const char *end, char *target,
//                  size_t *written)
//       writes what the special byte at TEXT (and the bytes after it, up
//       to END, that belong with it) becomes at TARGET, which has room for
//       chunk_size bytes; stores the bytes written in *WRITTEN and returns
//       the bytes of TEXT consumed, at least one.
#ifndef NORVEL_OUTPUT_ESCAPER_H
#define NORVEL_OUTPUT_ESCAPER_H

#include <stddef.h>
#include <string.h>

#include "output/stream.h"
#include "simd.h"

namespace norvel {

constexpr size_t chunk_size = 16;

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

    // Appends one byte of the escaper's own, such as a quote.
    void put(char c)
    {
        *room() = c;
        used_++;
    }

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

// Copies the chunk_size bytes at TEXT to TARGET and returns the position of
// the first byte among them that ESCAPER treats as special, or chunk_size.
template <class Escaper> size_t copy_chunk(char *target, const char *text)
{
#if NORVEL_USE_SSE2
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(target), bytes);
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(Escaper::special_mask(bytes)));
    return mask == 0 ? chunk_size : static_cast<size_t>(__builtin_ctz(mask));
#else
    size_t special = chunk_size;
    for (size_t i = 0; i < chunk_size; i++) {
        target[i] = text[i];
        if (special == chunk_size && Escaper::is_special(static_cast<unsigned char>(text[i])))
            special = i;
    }
    return special;
#endif
}

// Writes the bytes from TEXT to END into OUT, escaped by ESCAPER.
template <class Escaper> void escape_into(escaped_output &out, const char *text, const char *end)
{
    while (text < end) {
        // Ordinary bytes: whole chunks while the text lasts, then one by one.
        size_t plain;
        if (static_cast<size_t>(end - text) >= chunk_size) {
            plain = copy_chunk<Escaper>(out.room(), text);
        } else {
            char *target = out.room();
            plain = 0;
            while (text + plain < end &&
                   !Escaper::is_special(static_cast<unsigned char>(text[plain]))) {
                target[plain] = text[plain];
                plain++;
            }
        }
        out.advance(plain);
        text += plain;
        if (plain == chunk_size || text == end)
            continue;

        size_t written;
        text += Escaper::replace(text, end, out.room(), &written);
        out.advance(written);
    }
}

#if NORVEL_USE_SSE2
// 0xFF in each of the sixteen BYTES that equals one of SPECIALS.
template <size_t count> __m128i equal_to_any(__m128i bytes, const char (&specials)[count])
{
    __m128i hits = _mm_setzero_si128();
    for (char special : specials)
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(special)));
    return hits;
}
#endif

// Whether C is one of SPECIALS.
template <size_t count> bool is_one_of(unsigned char c, const char (&specials)[count])
{
    for (char special : specials) {
        if (c == static_cast<unsigned char>(special))
            return true;
    }
    return false;
}

// A replacement of fixed text, padded so that it can be copied whole.
struct replacement {
    char text[8];
    size_t length;
};

// Writes R at TARGET for the one special byte it replaces; what replace()
// returns for an escaper that maps each special byte to a fixed text.
inline size_t put_replacement(const replacement &r, char *target, size_t *written)
{
    memcpy(target, r.text, sizeof r.text);
    *written = r.length;
    return 1;
}

// An escaper whose special bytes are SPECIALS, each replaced by the fixed
// text that REPLACEMENT_FOR gives it.
template <const auto &specials, replacement (*replacement_for)(char)> struct byte_escaper {
    static bool is_special(unsigned char c) { return is_one_of(c, specials); }

#if NORVEL_USE_SSE2
    static __m128i special_mask(__m128i bytes) { return equal_to_any(bytes, specials); }
#endif

    static size_t replace(const char *text, const char *, char *target, size_t *written)
    {
        return put_replacement(replacement_for(*text), target, written);
    }
};

} // namespace norvel

#endif
