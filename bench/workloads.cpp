// SPDX-License-Identifier: MIT
// Deterministic workloads for the benchmarks.
//
// Every workload comes from its own pseudo-random generator (splitmix64)
// with a fixed seed, and only integer arithmetic turns its output into
// choices, so the bytes do not depend on the machine, the compiler or the
// standard library.  None of them contains a NUL byte.
#include "workloads.h"

#include <stdint.h>

#include <string>

namespace norvel_bench {

namespace {

// splitmix64: a small generator whose output is fixed by its definition.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint64_t next()
    {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // A number in [0, n), for n below 2^32.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(((next() >> 32) * n) >> 32); }

    // A number in [lo, hi].
    uint32_t between(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }

    // True once in N times on average.
    bool one_in(uint32_t n) { return below(n) == 0; }

private:
    uint64_t state_;
};

const char *const words[] = {
    "the",     "of",        "and",       "to",        "in",       "is",        "you",
    "that",    "it",        "he",        "was",       "for",      "on",        "are",
    "as",      "with",      "his",       "they",      "at",       "be",        "this",
    "have",    "from",      "or",        "one",       "had",      "by",        "word",
    "but",     "not",       "what",      "all",       "were",     "we",        "when",
    "your",    "can",       "said",      "there",     "use",      "an",        "each",
    "which",   "she",       "do",        "how",       "their",    "if",        "will",
    "up",      "other",     "about",     "out",       "many",     "then",      "them",
    "these",   "so",        "some",      "her",       "would",    "make",      "like",
    "him",     "into",      "time",      "has",       "look",     "two",       "more",
    "write",   "go",        "see",       "number",    "no",       "way",       "could",
    "people",  "my",        "than",      "first",     "water",    "been",      "call",
    "who",     "oil",       "its",       "now",       "find",     "long",      "down",
    "day",     "did",       "get",       "come",      "made",     "may",       "part",
    "over",    "new",       "sound",     "take",      "only",     "little",    "work",
    "know",    "place",     "year",      "live",      "me",       "back",      "give",
    "most",    "very",      "after",     "thing",     "our",      "just",      "name",
    "good",    "sentence",  "man",       "think",     "say",      "great",     "where",
    "help",    "through",   "much",      "before",    "line",     "right",     "too",
    "mean",    "old",       "any",       "same",      "tell",     "boy",       "follow",
    "came",    "want",      "show",      "also",      "around",   "form",      "three",
    "small",   "set",       "put",       "end",       "does",     "another",   "well",
    "large",   "must",      "big",       "even",      "such",     "because",   "turn",
    "here",    "why",       "ask",       "went",      "men",      "read",      "need",
    "land",    "different", "home",      "us",        "move",     "try",       "kind",
    "hand",    "picture",   "again",     "change",    "off",      "play",      "spell",
    "air",     "away",      "animal",    "house",     "point",    "page",      "letter",
    "mother",  "answer",    "found",     "study",     "still",    "learn",     "should",
    "America", "world",     "high",      "every",     "near",     "add",       "food",
    "between", "own",       "below",     "country",   "plant",    "last",      "school",
    "father",  "keep",      "tree",      "never",     "start",    "city",      "earth",
    "eye",     "light",     "thought",   "head",      "under",    "story",     "saw",
    "left",    "few",       "while",     "along",     "might",    "close",     "something",
    "seem",    "next",      "hard",      "open",      "example",  "begin",     "life",
    "always",  "those",     "both",      "paper",     "together", "got",       "group",
    "often",   "run",       "important", "until",     "children", "side",      "feet",
    "car",     "mile",      "night",     "walk",      "white",    "sea",       "began",
    "grow",    "took",      "river",     "four",      "carry",    "state",     "once",
    "book",    "hear",      "stop",      "without",   "second",   "later",     "miss",
    "idea",    "enough",    "eat",       "face",      "watch",    "far",       "Indian",
    "real",    "almost",    "let",       "above",     "girl",     "sometimes", "mountain",
    "cut",     "young",     "talk",      "soon",      "list",     "song",      "being",
    "leave",   "family",    "it's",      "afternoon", "delivery", "question",  "Monday",
};
const uint32_t word_count = sizeof words / sizeof words[0];

// A word, the short ones more often than the long ones (the list runs
// roughly from frequent to rare).
const char *pick_word(Random &rng)
{
    uint32_t a = rng.below(word_count);
    uint32_t b = rng.below(word_count);
    return words[a < b ? a : b];
}

void append_hex_byte(std::string &out, unsigned char byte)
{
    static const char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[byte >> 4];
    out += hex[byte & 15];
}

// Appends the UTF-8 encoding of CODE (below U+10000).
void append_utf8(std::string &out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Appends N letters, a cut-off word, to fill the last bytes of a text.
void append_letters(std::string &out, Random &rng, size_t n)
{
    while (n > 0) {
        const char *word = pick_word(rng);
        for (; *word != '\0' && n > 0; ++word) {
            if (*word != '\'') {
                out += *word;
                --n;
            }
        }
    }
}

// Pieces of a form value that a browser writes with escapes: marks after a
// word, and words with letters beyond ASCII.
const char *const escaped_marks[] = {"%2C", "%2C", "%2C", "%21", "%3F", "%3A", "%3B", "%2F"};
const char *const escaped_words[] = {
    "caf%C3%A9",       "na%C3%AFve",         "%C3%BCber",   "se%C3%B1or",
    "fa%C3%A7ade",     "r%C3%A9sum%C3%A9",   "Z%C3%BCrich", "M%C3%BCnchen",
    "S%C3%A3o+Paulo",  "%E2%82%AC20",        "%E2%80%94",   "%22quoted%22",
    "%28see+below%29", "user%40example.com", "don%27t",     "50%25",
    "a%2Bb%3Dc",       "Tom+%26+Jerry",      "Espa%C3%B1a", "cr%C3%A8me",
};

// Form values of English-like text: words joined by "+", about 3 % of the
// whole workload's bytes inside %XX escapes.
class FormText {
public:
    explicit FormText(uint64_t seed) : rng_(seed) {}

    Random &rng() { return rng_; }

    // Appends a value of N bytes to OUT: exactly N when EXACT (the last
    // word cut short if need be), otherwise up to N, ending after a whole
    // word.
    void value(std::string &out, size_t n, bool exact)
    {
        const size_t end = out.size() + n;
        bool first = true;
        while (out.size() < end) {
            piece_.clear();
            if (!first) {
                piece_ += '+';
            }
            size_t escapes = 0;
            // Escape more while the whole workload is short of its share.
            if (escape_bytes_ * 100 < (out.size() + 1) * 3 && rng_.one_in(3)) {
                if (rng_.one_in(2)) {
                    piece_ += pick_word(rng_);
                    piece_ +=
                        escaped_marks[rng_.below(sizeof escaped_marks / sizeof *escaped_marks)];
                } else {
                    piece_ +=
                        escaped_words[rng_.below(sizeof escaped_words / sizeof *escaped_words)];
                }
            } else {
                for (const char *w = pick_word(rng_); *w != '\0'; ++w) {
                    if (*w == '\'') {
                        piece_ += "%27";
                    } else {
                        piece_ += *w;
                    }
                }
            }
            for (char c : piece_) {
                escapes += c == '%';
            }
            if (out.size() + piece_.size() > end) {
                if (!exact && !first) {
                    break;
                }
                // The last piece does not fit: finish with plain letters.
                if (!first && end - out.size() >= 2) {
                    out += '+';
                }
                append_letters(out, rng_, end - out.size());
                break;
            }
            out += piece_;
            escape_bytes_ += 3 * escapes;
            first = false;
        }
    }

private:
    Random rng_;
    std::string piece_;
    size_t escape_bytes_ = 0;
};

void append_name(std::string &out, size_t index)
{
    out += "field";
    out += std::to_string(index);
}

// w1: field<N>=<text>&..., pairs of about 200 bytes.
std::string form(size_t bytes)
{
    std::string out;
    out.reserve(bytes);
    FormText text(0x5eed0001);
    for (size_t index = 1; out.size() < bytes; ++index) {
        if (index > 1) {
            out += '&';
        }
        append_name(out, index);
        out += '=';
        if (out.size() >= bytes) {
            break;
        }
        size_t want = text.rng().between(140, 240);
        size_t left = bytes - out.size();
        // The last pair takes what is left, so the size comes out exact.
        bool last = left < want + 300;
        text.value(out, last ? left : want, last);
    }
    out.resize(bytes < out.size() ? bytes : out.size());
    return out;
}

// w2: field<N>=<UTF-8 text, every byte as %XX>&...
std::string escaped_form(size_t bytes)
{
    struct Script {
        uint32_t first, last;
    };
    // Cyrillic and Greek lower-case letters, accented Latin letters and
    // Hiragana (three bytes each in UTF-8).
    static const Script scripts[] = {
        {0x0430, 0x044F}, {0x0430, 0x044F}, {0x03B1, 0x03C9}, {0x00E0, 0x00F6}, {0x3041, 0x3093}};
    std::string out;
    out.reserve(bytes);
    Random rng(0x5eed0002);
    std::string letter;
    for (size_t index = 1; out.size() < bytes; ++index) {
        if (index > 1) {
            out += '&';
        }
        append_name(out, index);
        out += '=';
        const Script &script = scripts[rng.below(sizeof scripts / sizeof *scripts)];
        size_t want = rng.between(140, 240);
        size_t left = bytes - (out.size() < bytes ? out.size() : bytes);
        // The last pair takes what is left (but for less than one escape).
        bool last = left < want + 300;
        if (last) {
            want = left;
        }
        const size_t end = out.size() + want / 3 * 3;
        uint32_t word_left = rng.between(2, 9);
        while (out.size() < end) {
            letter.clear();
            if (word_left == 0) {
                letter += ' ';
                word_left = rng.between(2, 9);
            } else {
                append_utf8(letter, rng.between(script.first, script.last));
                --word_left;
            }
            if (out.size() + 3 * letter.size() > end) {
                // Fill the rest with spaces, each a whole escape.
                while (out.size() < end) {
                    append_hex_byte(out, ' ');
                }
                break;
            }
            for (char c : letter) {
                append_hex_byte(out, static_cast<unsigned char>(c));
            }
        }
        if (last) {
            break;
        }
    }
    out.resize(bytes < out.size() ? bytes : out.size());
    return out;
}

// w3: k1=v&k2=v&... as many whole pairs as fit.
std::string tiny_pairs(size_t bytes)
{
    std::string out;
    out.reserve(bytes);
    std::string pair;
    for (size_t index = 1;; ++index) {
        pair.clear();
        if (index > 1) {
            pair += '&';
        }
        pair += 'k';
        pair += std::to_string(index);
        pair += "=v";
        if (out.size() + pair.size() > bytes) {
            break;
        }
        out += pair;
    }
    return out;
}

// w4: the query of a typical search page, 10 pairs.
std::string typical_query()
{
    return "q=caf%C3%A9+near+the+old+harbour%2C+open+late+on+sunday+with+wifi&lang=fr-CA&page=3"
           "&sort=relevance&per_page=25&region=north-america&safe=moderate"
           "&ref=search%2Fhome%3Fsrc%3Dheader+bar%26pos%3Dtop&session="
           "8f3a9c2e71b04d6a9e5f1c3b7d2a8e60"
           "&client=web-desktop-2.14.1+%28Linux%3B+x86_64%29+Firefox%2F128.0";
}

// w5: English-like prose in lines, about 2 % of its bytes & < > " ' or line
// breaks (LF, and CR LF on one line in eight).
std::string html_text(size_t bytes)
{
    static const char *const marks[] = {
        " & ", " < ", " > ", "<b>", "</b>", "\"", "'", "&amp;", "<br>",
    };
    std::string out;
    out.reserve(bytes + 64);
    Random rng(0x5eed0005);
    size_t marked = 0;
    size_t line_start = 0;
    size_t line_length = rng.between(50, 100);
    std::string piece;
    while (out.size() < bytes) {
        piece.clear();
        if (out.size() - line_start >= line_length) {
            piece += rng.one_in(8) ? "\r\n" : "\n";
            line_length = rng.between(50, 100);
        } else if (marked * 100 < (out.size() + 1) * 2 && rng.one_in(4)) {
            const char *mark = marks[rng.below(sizeof marks / sizeof *marks)];
            if (mark[0] == '"') {
                piece += " \"";
                piece += pick_word(rng);
                piece += "\"";
            } else if (mark[0] == '\'') {
                piece += " don't";
            } else {
                piece += mark;
                piece += pick_word(rng);
            }
        } else {
            if (out.size() > line_start) {
                piece += rng.one_in(12) ? ". " : (rng.one_in(10) ? ", " : " ");
            }
            piece += pick_word(rng);
        }
        if (out.size() + piece.size() > bytes) {
            append_letters(out, rng, bytes - out.size());
            break;
        }
        for (char c : piece) {
            marked +=
                c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c == '\n' || c == '\r';
        }
        out += piece;
        if (piece[0] == '\r' || piece[0] == '\n') {
            line_start = out.size();
        }
    }
    return out;
}

// w6: mixed text to percent-encode: words, numbers, blanks, marks that stay
// and marks that do not, and some words in UTF-8.
std::string mixed_text(size_t bytes)
{
    static const char *const marks[] = {".",  ",", "!", "?", ":", ";", "-",  "(", ")", "/",
                                        "\"", "'", "&", "=", "+", "#", "@",  "%", "~", "_",
                                        "*",  "$", "[", "]", "<", ">", "\t", "\n"};
    static const char *const utf8_words[] = {
        "caf\xC3\xA9",
        "\xC3\xBC"
        "ber",
        "se\xC3\xB1or",
        "\xD0\xBC\xD0\xB8\xD1\x80",
        "\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xBF\xCF\x82",
        "\xE2\x82\xAC",
        "\xE2\x80\x94",
        "\xE6\x97\xA5\xE6\x9C\xAC",
        "Stra\xC3\x9F"
        "e",
        "\xC3\x85sa",
    };
    std::string out;
    out.reserve(bytes + 64);
    Random rng(0x5eed0006);
    std::string piece;
    while (out.size() < bytes) {
        piece.clear();
        if (!out.empty()) {
            piece += ' ';
        }
        uint32_t kind = rng.below(100);
        if (kind < 8) {
            piece += std::to_string(rng.below(kind < 4 ? 100 : 100000));
        } else if (kind < 12) {
            piece += utf8_words[rng.below(sizeof utf8_words / sizeof *utf8_words)];
        } else {
            const char *word = pick_word(rng);
            if (rng.one_in(10)) {
                piece += static_cast<char>(word[0] & ~0x20);
                piece += word + 1;
            } else {
                piece += word;
            }
        }
        if (rng.one_in(5)) {
            piece += marks[rng.below(sizeof marks / sizeof *marks)];
        }
        if (out.size() + piece.size() > bytes) {
            append_letters(out, rng, bytes - out.size());
            break;
        }
        out += piece;
    }
    return out;
}

// The boundary of the multipart workloads; bench/run names it in the
// Content-Type it sends.
const char multipart_boundary[] = "norvel-bench-boundary-7578";

// One part of a multipart body, its headers and data, ending with the CR LF
// before the next delimiter.
void append_part(std::string &out, const std::string &disposition, const std::string &data)
{
    out += "--";
    out += multipart_boundary;
    out += "\r\nContent-Disposition: form-data; " + disposition + "\r\n\r\n";
    out += data;
    out += "\r\n";
}

// Multipart: one file of random bytes, the whole body about BYTES.
std::string upload(size_t bytes)
{
    Random rng(0x5eed0010);
    std::string data(bytes > 200 ? bytes - 200 : 0, '\0');
    for (char &c : data) {
        c = static_cast<char>(rng.below(256));
    }
    std::string out;
    out.reserve(bytes + 256);
    append_part(out, "name=\"file\"; filename=\"upload.bin\"\r\nContent-Type: application/octet-stream",
                data);
    out += "--";
    out += multipart_boundary;
    out += "--\r\n";
    return out;
}

// Multipart: 10,000 text fields of form text, the whole body about BYTES.
std::string text_fields(size_t bytes)
{
    const size_t count = 10000;
    const size_t framing = 90; // delimiter, headers and line ends of a part
    const size_t size = bytes / count > framing ? bytes / count - framing : 1;
    FormText text(0x5eed0011);
    std::string out;
    out.reserve(bytes + 2048);
    std::string value;
    for (size_t i = 0; i < count; i++) {
        value.clear();
        text.value(value, size, true);
        append_part(out, "name=\"field" + std::to_string(i) + "\"", value);
    }
    out += "--";
    out += multipart_boundary;
    out += "--\r\n";
    return out;
}

// UNIT over and over, cut at BYTES.
std::string repeated(const std::string &unit, size_t bytes)
{
    std::string out;
    out.reserve(bytes);
    while (out.size() + unit.size() <= bytes) {
        out += unit;
    }
    out.append(unit, 0, bytes - out.size());
    return out;
}

} // namespace

std::string workload(const std::string &name, size_t bytes)
{
    if (name == "w1") {
        return form(bytes);
    }
    if (name == "w2") {
        return escaped_form(bytes);
    }
    if (name == "w3") {
        return tiny_pairs(bytes);
    }
    if (name == "w4") {
        return typical_query();
    }
    if (name == "w5") {
        return html_text(bytes);
    }
    if (name == "w6") {
        return mixed_text(bytes);
    }
    if (name == "value") {
        // One pair: "v=" and a value of form text for the rest.
        std::string out = "v=";
        if (bytes <= out.size()) {
            return out.substr(0, bytes);
        }
        out.reserve(bytes);
        FormText text(0x5eed0007);
        text.value(out, bytes - out.size(), true);
        return out;
    }
    if (name == "ampersands") {
        return std::string(bytes, '&');
    }
    if (name == "name") {
        // Form text has neither "=" nor "&", so it is one name.
        std::string out;
        out.reserve(bytes);
        FormText text(0x5eed0008);
        text.value(out, bytes, true);
        return out;
    }
    if (name == "upload") {
        return upload(bytes);
    }
    if (name == "fields") {
        return text_fields(bytes);
    }
    if (name == "percents") {
        return "p=" + std::string(bytes, '%');
    }
    if (name == "pairs4") {
        return repeated("a=1&", bytes);
    }
    if (name == "json") {
        // A JSON document: an array of notes, cut at BYTES (a JSON body's
        // bytes are handed over as they are, whole or not).
        std::string out = "[";
        out.reserve(bytes + 256);
        FormText text(0x5eed0009);
        for (int id = 1; out.size() < bytes; id++) {
            out += "{\"id\":" + std::to_string(id) + ",\"title\":\"note\",\"text\":\"";
            std::string words;
            text.value(words, 180, false);
            out += words;
            out += "\",\"tags\":[\"home\",\"work\"]},";
        }
        out.resize(bytes);
        return out;
    }
    if (name == "fields32") {
        return repeated("field_1234=some+value%21+here&", bytes);
    }
    return std::string();
}

} // namespace norvel_bench
