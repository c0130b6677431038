// SPDX-License-Identifier: MIT
// Fuzz target: the JSON document writer, driven by fuzzed call sequences.
//
// Input: each byte names a call (its value modulo the number of calls);
// the bytes after it give the call's argument where it has one.  A model of
// the document's shape says which calls the writer must refuse: each
// refused call must return CGI_ERR_JSON, every other 0.  At the end the
// levels still open are closed, and what was written must be a sequence of
// JSON texts, one per line, each of them valid JSON as RFC 8259 gives it.
#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "norvel.h"
#include "support/check.h"
#include "support/memory_stdio.h"

namespace {

// The shape as the writer's rules describe it.
struct Model {
    std::vector<bool> objects; // true: an object
    bool awaits_value = false;

    bool in_object() const { return !objects.empty() && objects.back(); }
    bool value_fits() const { return !in_object() || awaits_value; }
};

// A small validating parser of JSON texts.
class Validator {
public:
    explicit Validator(const std::string &text) : text_(text) {}

    // Whether the whole text is JSON texts separated by single LFs.
    bool documents()
    {
        for (;;) {
            if (!value(0))
                return false;
            if (at_ == text_.size())
                return true;
            if (text_[at_++] != '\n')
                return false;
        }
    }

private:
    bool eat(char c)
    {
        if (at_ < text_.size() && text_[at_] == c) {
            at_++;
            return true;
        }
        return false;
    }

    bool literal(const char *word)
    {
        size_t n = strlen(word);
        if (text_.compare(at_, n, word) != 0)
            return false;
        at_ += n;
        return true;
    }

    bool digits()
    {
        size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
            at_++;
        return at_ > start;
    }

    bool number()
    {
        size_t start = at_;
        eat('-');
        if (eat('0')) {
            // no leading zeros
        } else if (!digits()) {
            return false;
        }
        if (eat('.') && !digits())
            return false;
        if (eat('e') || eat('E')) {
            if (!eat('+'))
                eat('-');
            if (!digits())
                return false;
        }
        std::string token = text_.substr(start, at_ - start);
        return isfinite(strtod(token.c_str(), nullptr));
    }

    bool string()
    {
        if (!eat('"'))
            return false;
        while (at_ < text_.size()) {
            unsigned char c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (at_ >= text_.size())
                    return false;
                char e = text_[at_++];
                if (e == 'u') {
                    for (int i = 0; i < 4; i++) {
                        if (at_ >= text_.size() || !isxdigit(static_cast<unsigned char>(text_[at_++])))
                            return false;
                    }
                } else if (strchr("\"\\/bfnrt", e) == nullptr || e == '\0') {
                    return false;
                }
            }
        }
        return false;
    }

    bool value(int depth)
    {
        if (depth > 64 || at_ >= text_.size())
            return false;
        char c = text_[at_];
        if (c == '{' || c == '[') {
            char close = c == '{' ? '}' : ']';
            at_++;
            if (eat(close))
                return true;
            do {
                if (c == '{' && (!string() || !eat(':')))
                    return false;
                if (!value(depth + 1))
                    return false;
            } while (eat(','));
            return eat(close);
        }
        if (c == '"')
            return string();
        if (c == 't')
            return literal("true");
        if (c == 'f')
            return literal("false");
        if (c == 'n')
            return literal("null");
        return number();
    }

    const std::string &text_;
    size_t at_ = 0;
};

// The input as a stream of bytes and arguments.
struct Input {
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string bytes()
    {
        size_t length = byte() % 16;
        std::string out;
        while (out.size() < length && more())
            out += static_cast<char>(byte());
        return out;
    }
    unsigned long long word()
    {
        unsigned long long value = 0;
        for (int i = 0; i < 8; i++)
            value = value << 8 | byte();
        return value;
    }
};

void expect(int result, bool fits)
{
    FUZZ_CHECK(result == (fits ? 0 : CGI_ERR_JSON));
}

// Makes one call; keeps MODEL in step.
void one_call(Input &in, Model &model)
{
    bool fits = model.value_fits();
    switch (in.byte() % 12) {
    case 0:
    case 1: {
        bool object = in.at > 0 && in.data[in.at - 1] % 12 == 0;
        bool ok = fits && model.objects.size() < 64;
        expect(object ? CGI_json_begin_object() : CGI_json_begin_array(), ok);
        if (ok) {
            model.objects.push_back(object);
            model.awaits_value = false;
        }
        return;
    }
    case 2:
    case 3: {
        bool object = in.data[in.at - 1] % 12 == 2;
        bool ok = !model.objects.empty() && model.in_object() == object && !model.awaits_value;
        expect(object ? CGI_json_end_object() : CGI_json_end_array(), ok);
        if (ok)
            model.objects.pop_back();
        model.awaits_value = model.awaits_value && !ok;
        return;
    }
    case 4: {
        std::string key = in.bytes();
        bool ok = model.in_object() && !model.awaits_value;
        bool null_key = key == "\x01";
        std::string c_key = key.substr(0, key.find('\0'));
        expect(CGI_json_key(null_key ? nullptr : c_key.c_str()), ok && !null_key);
        model.awaits_value = model.awaits_value || (ok && !null_key);
        return;
    }
    case 5: {
        std::string text = in.bytes();
        expect(CGI_json_string_n(text.data(), text.size()), fits);
        break;
    }
    case 6: {
        std::string text = in.bytes();
        expect(CGI_json_string(text == "\x01" ? nullptr : text.c_str()), fits);
        break;
    }
    case 7:
        expect(CGI_json_integer(static_cast<long long>(in.word())), fits);
        break;
    case 8: {
        unsigned long long bits = in.word();
        double number;
        memcpy(&number, &bits, sizeof number);
        bool ok = fits && isfinite(number);
        expect(CGI_json_number(number), ok);
        if (!ok)
            return;
        break;
    }
    case 9:
        expect(CGI_json_bool(in.byte()), fits);
        break;
    case 10:
        expect(CGI_json_null(), fits);
        break;
    default:
        expect(CGI_json_string_n(nullptr, in.byte()), fits);
        break;
    }
    if (fits)
        model.awaits_value = false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    norvel_fuzz::capture_stdout();
    Input in{data, size};
    Model model;
    bool any = false;
    while (in.more()) {
        one_call(in, model);
        any = true;
    }
    // Whatever is open is closed, so that the output is whole.
    if (model.awaits_value)
        FUZZ_CHECK(CGI_json_null() == 0);
    while (!model.objects.empty()) {
        FUZZ_CHECK((model.objects.back() ? CGI_json_end_object() : CGI_json_end_array()) == 0);
        model.objects.pop_back();
    }
    std::string output = norvel_fuzz::take_stdout();
    FUZZ_CHECK(!any || output.empty() || Validator(output).documents());
    CGI_cleanup();
    norvel_fuzz::take_stdout();
    return 0;
}
