// SPDX-License-Identifier: MIT
#include "view_json.h"

#include <limits.h>

namespace norvel_run {
namespace {

// Turns JSON text into a tree of JsonValue nodes by recursive descent, in one pass. The cursor at_
// and its line and column place_ move together through advance(), which is called only with a byte
// left to read. read_value() picks a reader by the first byte, and the object and array readers
// call it again for their contents. A reader that returns false has already stored an error
// through fail_at(), so callers just pass the false up. The tree may then be partly filled.
class Reader {
public:
    Reader(std::string_view text, JsonError &error) : text_(text), error_(error) {}

    bool document(JsonValue &value)
    {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") {
            at_ = 3;
            place_.column = 4;
        }
        skip_blanks();
        if (!read_value(value, 0))
            return false;
        skip_blanks();
        // Catches leftovers that a value's reader does not look at: "truex" reads as true and then
        // stops here at the x.
        if (at_ < text_.size())
            return fail("text after the JSON value");
        return true;
    }

private:
    std::string_view text_;
    JsonError &error_;
    size_t at_ = 0;
    Place place_;

    bool fail(const std::string &message) { return fail_at(place_, message); }

    bool fail_at(Place place, const std::string &message)
    {
        error_.place = place;
        error_.message = message;
        return false;
    }

    bool at_end() const { return at_ >= text_.size(); }
    // The NUL returned at the end matches no byte that the grammar looks for, so callers can test
    // peek() without asking at_end() first. A NUL byte in the text looks the same, which is why
    // read_string() does ask.
    char peek() const { return at_end() ? '\0' : text_[at_]; }

    void advance()
    {
        if (text_[at_] == '\n') {
            place_.line++;
            place_.column = 1;
        } else {
            place_.column++;
        }
        at_++;
    }

    void skip_blanks()
    {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            advance();
    }

    bool take_word(std::string_view word)
    {
        if (text_.substr(at_, word.size()) != word)
            return fail("not a JSON value");
        for (size_t i = 0; i < word.size(); i++)
            advance();
        return true;
    }

    // VALUE must be freshly made: "false" relies on truth being false already, and read_string()
    // appends to what text holds. DEPTH counts the arrays and objects around the value, 0 for the
    // outermost.
    bool read_value(JsonValue &value, int depth)
    {
        value.place = place_;
        if (at_end())
            return fail("the text ends where a value is expected");
        switch (peek()) {
        case '{': return read_object(value, depth + 1);
        case '[': return read_array(value, depth + 1);
        case '"': value.kind = JsonValue::Kind::text; return read_string(value.text);
        case 't': value.kind = JsonValue::Kind::boolean; value.truth = true; return take_word("true");
        case 'f': value.kind = JsonValue::Kind::boolean; return take_word("false");
        case 'n': value.kind = JsonValue::Kind::null; return take_word("null");
        // Any other byte lands here and is refused by read_integer() unless it is a digit or a
        // minus sign. That covers the "]" after a trailing comma, as in "[1,]".
        default: value.kind = JsonValue::Kind::integer; return read_integer(value.number);
        }
    }

    // DEPTH includes the array or object being opened, so the 64th level is read and the 65th
    // refused. The limit also bounds the recursion, and with it the stack used. The check precedes
    // advance() so that the error points at the bracket.
    bool open_nested(int depth)
    {
        if (depth > json_max_depth)
            return fail("arrays and objects nested more than " + std::to_string(json_max_depth) +
                        " deep");
        advance();
        skip_blanks();
        return true;
    }

    bool read_object(JsonValue &value, int depth)
    {
        value.kind = JsonValue::Kind::object;
        if (!open_nested(depth))
            return false;
        if (peek() == '}') {
            advance();
            return true;
        }
        for (;;) {
            // Also reached after a comma, so "}" is refused there: an empty object is accepted
            // only right after its "{".
            if (peek() != '"')
                return fail("a member's name (a string) is expected");
            std::string name;
            if (!read_string(name))
                return false;
            skip_blanks();
            if (peek() != ':')
                return fail("':' is expected after a member's name");
            advance();
            skip_blanks();
            // Members are appended without looking for an earlier one of the same name, so
            // duplicates stay, in order. The reference to the new member holds during the nested
            // read, which grows only vectors inside that member.
            value.members.emplace_back(std::move(name), JsonValue());
            if (!read_value(value.members.back().second, depth))
                return false;
            bool closed = false;
            if (!close_or_next('}', closed))
                return false;
            if (closed)
                return true;
        }
    }

    bool read_array(JsonValue &value, int depth)
    {
        value.kind = JsonValue::Kind::array;
        if (!open_nested(depth))
            return false;
        if (peek() == ']') {
            advance();
            return true;
        }
        for (;;) {
            value.elements.emplace_back();
            if (!read_value(value.elements.back(), depth))
                return false;
            bool closed = false;
            if (!close_or_next(']', closed))
                return false;
            if (closed)
                return true;
        }
    }

    // After a member or an element: "," (and blanks), or CLOSE, which sets
    // CLOSED.
    bool close_or_next(char close, bool &closed)
    {
        skip_blanks();
        if (peek() == close) {
            advance();
            closed = true;
            return true;
        }
        if (peek() != ',')
            return fail(std::string("',' or '") + close + "' is expected");
        advance();
        skip_blanks();
        return true;
    }

    bool read_integer(long long &number)
    {
        Place start = place_;
        bool negative = peek() == '-';
        if (negative)
            advance();
        if (peek() < '0' || peek() > '9')
            return fail("not a JSON value");
        // Accumulated as a negative number, whose range is the larger.
        long long sum = 0;
        bool leading_zero = peek() == '0';
        while (peek() >= '0' && peek() <= '9') {
            int digit = peek() - '0';
            // Tests that sum * 10 - digit stays in range before computing it, as signed overflow
            // is undefined. The division rounds toward zero, giving the lowest sum allowed. With
            // sum at -922337203685477580, a digit 8 passes and gives exactly LLONG_MIN; for a
            // digit 9 the bound is -922337203685477579, and the number is refused.
            if (sum < (LLONG_MIN + digit) / 10)
                return fail_at(start, "an integer outside the range of a view's integers");
            sum = sum * 10 - digit;
            advance();
            if (leading_zero && peek() >= '0' && peek() <= '9')
                return fail("a number with a leading zero");
        }
        if (peek() == '.' || peek() == 'e' || peek() == 'E')
            return fail_at(start, "a number with a fraction or an exponent: a view holds "
                                  "integers only (write it as a string)");
        // LLONG_MIN has no positive counterpart, so 9223372036854775808 passes the loop but must
        // stop here, before the negation below.
        if (!negative && sum == LLONG_MIN)
            return fail_at(start, "an integer outside the range of a view's integers");
        number = negative ? sum : -sum;
        return true;
    }

    int hex_digit(char c) const
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // The four hexadecimal digits after "\u".
    bool read_hex4(unsigned &code)
    {
        code = 0;
        for (int i = 0; i < 4; i++) {
            int digit = hex_digit(peek());
            if (digit < 0)
                return fail("\\u wants four hexadecimal digits");
            code = code * 16 + static_cast<unsigned>(digit);
            advance();
        }
        return true;
    }

    // Lead byte first, then six bits in each following byte: U+00E9 becomes C3 A9, and U+20AC
    // becomes E2 82 AC.
    static void append_utf8(std::string &out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // "\uXXXX", with a surrogate pair joined; a lone surrogate is U+FFFD,
    // as the view writes any text that is not UTF-8.
    bool read_unicode_escape(std::string &out, Place start)
    {
        unsigned code;
        if (!read_hex4(code))
            return false;
        // A high surrogate counts only with a low one right after it, so the next escape is read
        // ahead.
        if (code >= 0xD800 && code < 0xDC00 && text_.substr(at_, 2) == "\\u") {
            size_t back = at_;
            Place back_place = place_;
            advance();
            advance();
            unsigned low;
            if (!read_hex4(low))
                return false;
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half gives ten bits: D83D and DE00 make 0x10000 + 0xF400 + 0x200 = 0x1F600.
                append_utf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                return true;
            }
            at_ = back;
            place_ = back_place;
        }
        if (code == 0)
            return fail_at(start, "\\u0000: a view's text cannot hold a NUL character");
        append_utf8(out, code >= 0xD800 && code < 0xE000 ? 0xFFFD : code);
        return true;
    }

    bool read_escape(std::string &out)
    {
        // The place of the backslash, kept so that an unknown or a NUL escape is reported where it
        // begins.
        Place start = place_;
        advance();
        char c = peek();
        // The two strings run in parallel: the character at an index in the first stands for the
        // one at the same index in the second.
        const char *plain = "\"\\/bfnrt";
        const char *meant = "\"\\/\b\f\n\r\t";
        for (int i = 0; plain[i] != '\0'; i++) {
            if (c == plain[i]) {
                out += meant[i];
                advance();
                return true;
            }
        }
        if (c != 'u')
            return fail_at(start, "an unknown escape in a string");
        advance();
        return read_unicode_escape(out, start);
    }

    // The cursor must be on the opening quote, which is skipped unchecked. Serves both member
    // names and text values.
    bool read_string(std::string &out)
    {
        advance();
        for (;;) {
            if (at_end())
                return fail("the text ends inside a string");
            // Unsigned, because where char is signed the bytes of non-ASCII characters would be
            // negative and fail the control character test below.
            unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                advance();
                return true;
            }
            if (c < 0x20)
                return fail("a control character in a string (write it as an escape)");
            if (c == '\\') {
                if (!read_escape(out))
                    return false;
                continue;
            }
            out += static_cast<char>(c);
            advance();
        }
    }
};

} // namespace

bool parse_json(std::string_view text, JsonValue &value, JsonError &error)
{
    // Clears what an earlier call left, since the readers append to members, elements and text.
    // ERROR is not cleared: it is written only on failure.
    value = JsonValue();
    Reader reader(text, error);
    return reader.document(value);
}

} // namespace norvel_run
