/* SPDX-License-Identifier: MIT */
// The machinery that every escaper shares.  Text is copied into a buffer of
// the escaper's own in blocks of 64 bytes.  Each block is searched for the
// bytes that need escaping all at once, giving a mask of them; the plain
// runs between them are copied and only those bytes go the slow way, one
// after the other within the block.  The buffer goes to standard output in
// large writes.
//
// An escaper is a type with three static members:
//
//   bool is_special(unsigned char c)
//       whether C is written other than as itself;
//   __m128i special_mask(__m128i bytes)        (where SSE2 is used)
//       the same test over sixteen bytes, as 0xFF in each special byte; it
//       may mark a few more bytes where that makes the test cheaper, as
//       long as replace() writes those as themselves;
//   size_t replace(const char *text, const char *end, char *target,
//                  size_t *written)
//       writes what the special (or marked) byte at TEXT (and the bytes
//       after it, up to END, that belong with it) becomes at TARGET, which
//       has room for max_replacement bytes; stores the bytes written in
//       *WRITTEN and returns the bytes of TEXT consumed, at least one.
#ifndef NORVEL_OUTPUT_ESCAPER_H
#define NORVEL_OUTPUT_ESCAPER_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "output/stream.h"
#include "simd.h"

namespace norvel {

constexpr size_t block_size = 64;

// The most that one replacement writes (its padded copy included).
constexpr size_t max_replacement = 8;

// The room one block can need: every byte replaced, and the block by which
// a plain run's copy may overshoot.
constexpr size_t block_room = block_size * max_replacement + block_size;

// The output: a buffer that always has room for one more block, written
// out whenever that room runs short.
class escaped_output {
public:
    char *room()
    {
        if (sizeof buffer_ - used_ < block_room)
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

    // Appends LENGTH bytes as they are, in pieces that fit the room.
    void append(const char *bytes, size_t length)
    {
        while (length > 0) {
            size_t piece = length < block_room ? length : block_room;
            memcpy(room(), bytes, piece);
            used_ += piece;
            bytes += piece;
            length -= piece;
        }
    }

    // Writes out what the buffer holds; whether every write succeeded.
    bool finish()
    {
        write_buffer();
        return take_result();
    }

    // Whether every write since the last call succeeded; for an output
    // that lasts longer than one call.
    bool take_result()
    {
        bool written = written_;
        written_ = true;
        return written;
    }

private:
    void write_buffer()
    {
        if (used_ > 0)
            written_ &= write_bytes(buffer_, used_);
        used_ = 0;
    }

    // Large enough that a long text goes to the stream in few write calls
    // (each one, being larger than the stream's own buffer, a system call:
    // in pieces of 16 KiB they took a tenth or more of the time of escaping
    // 10 MB), small enough for a thread's stack.
    char buffer_[65536];
    size_t used_ = 0;
    bool written_ = true;
};

// The special bytes among the block_size bytes at TEXT, one bit each.
template <class Escaper> uint64_t special_bits(const char *text)
{
    uint64_t mask = 0;
#if NORVEL_USE_SSE2
    for (size_t i = 0; i < block_size; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(Escaper::special_mask(bytes)));
        mask |= static_cast<uint64_t>(bits) << i;
    }
#else
    for (size_t i = 0; i < block_size; i++) {
        if (Escaper::is_special(static_cast<unsigned char>(text[i])))
            mask |= uint64_t{1} << i;
    }
#endif
    return mask;
}

// Copies a plain run of fewer than block_size bytes from TEXT to TARGET by
// copying a whole block: the bytes beyond the run are overwritten by what
// follows it.  A fixed length keeps the copy free of branches, which the
// runs' varying lengths would make hard to predict; the callers leave room
// for it on both sides.
inline void copy_run(char *target, const char *text)
{
    memcpy(target, text, block_size);
}

// Escapes the block at TEXT into TARGET, its special bytes being MASK (not
// 0): stores the bytes written in *WRITTEN and returns the bytes of TEXT
// consumed, block_size or a little more when a replacement reaches beyond.
template <class Escaper>
size_t escape_block(const char *text, const char *end, uint64_t mask, char *target,
                    size_t *written)
{
    size_t at = 0;
    size_t out = 0;
    do {
        size_t special = static_cast<size_t>(__builtin_ctzll(mask));
        copy_run(target + out, text + at);
        out += special - at;
        size_t replaced;
        at = special + Escaper::replace(text + special, end, target + out, &replaced);
        out += replaced;
        // The bits of the bytes consumed go; so do all, past the block.
        mask = at < block_size ? mask & (~uint64_t{0} << at) : 0;
    } while (mask != 0);
    if (at < block_size) {
        copy_run(target + out, text + at);
        out += block_size - at;
        at = block_size;
    }
    *written = out;
    return at;
}

// Which bytes ESCAPER writes other than as themselves, as a table.
template <class Escaper> struct special_table {
    bool is[256];

    constexpr special_table() : is{}
    {
        for (int c = 0; c < 256; c++)
            is[c] = Escaper::is_special(static_cast<unsigned char>(c));
    }
};

template <class Escaper> constexpr special_table<Escaper> special_bytes{};

// Where the plain run that starts at TEXT ends: at the first special byte
// before END, or at END.  Reads nothing at or past END.
template <class Escaper> const char *plain_run_end(const char *text, const char *end)
{
#if NORVEL_USE_SSE2
    while (end - text >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text));
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(Escaper::special_mask(bytes)));
        if (bits != 0)
            return text + __builtin_ctz(bits);
        text += 16;
    }
#endif
    while (text < end && !special_bytes<Escaper>.is[static_cast<unsigned char>(*text)])
        text++;
    return text;
}

// Writes the bytes from TEXT to END into OUT, escaped by ESCAPER.
template <class Escaper> void escape_into(escaped_output &out, const char *text, const char *end)
{
    // Whole blocks while a plain run's copy cannot read past END.
    while (static_cast<size_t>(end - text) >= 2 * block_size) {
        char *target = out.room();
        uint64_t mask = special_bits<Escaper>(text);
        if (mask == 0) {
            memcpy(target, text, block_size);
            out.advance(block_size);
            text += block_size;
            continue;
        }
        size_t written;
        text += escape_block<Escaper>(text, end, mask, target, &written);
        out.advance(written);
    }
    // The rest, shorter than two blocks (all of most short texts): each
    // plain run found sixteen bytes at a time while sixteen remain, then
    // by looking its bytes up in a table, and copied at once.  One room()
    // is enough for a run, which is shorter than the room a block needs,
    // and then for one replacement.
    while (text < end) {
        char *target = out.room();
        const char *run = plain_run_end<Escaper>(text, end);
        memcpy(target, text, static_cast<size_t>(run - text));
        out.advance(static_cast<size_t>(run - text));
        text = run;
        if (text == end)
            break;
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
template <size_t count> constexpr bool is_one_of(unsigned char c, const char (&specials)[count])
{
    for (char special : specials) {
        if (c == static_cast<unsigned char>(special))
            return true;
    }
    return false;
}

// A replacement of fixed text, padded so that it can be copied whole.
struct replacement {
    char text[max_replacement];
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

// What REPLACEMENT_FOR gives each byte value, looked up by the byte: a
// table in place of a switch, whose branches the bytes of a text would make
// hard to predict.  Built by the compiler.
template <replacement (*replacement_for)(char)> struct replacement_table {
    replacement entries[256];

    constexpr replacement_table() : entries{}
    {
        for (int c = 0; c < 256; c++)
            entries[c] = replacement_for(static_cast<char>(c));
    }

    const replacement &operator[](unsigned char c) const { return entries[c]; }
};

// An escaper whose special bytes are SPECIALS, each replaced by the fixed
// text that REPLACEMENT_FOR (a constexpr function) gives it.
template <const auto &specials, replacement (*replacement_for)(char)> struct byte_escaper {
    static constexpr replacement_table<replacement_for> table{};

    static constexpr bool is_special(unsigned char c) { return is_one_of(c, specials); }

#if NORVEL_USE_SSE2
    static __m128i special_mask(__m128i bytes) { return equal_to_any(bytes, specials); }
#endif

    static size_t replace(const char *text, const char *, char *target, size_t *written)
    {
        return put_replacement(table[static_cast<unsigned char>(*text)], target, written);
    }
};

} // namespace norvel

#endif
