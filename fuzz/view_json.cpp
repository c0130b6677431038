// SPDX-License-Identifier: MIT
// Fuzz target: norvel-run's reader of --view, and the view built from what
// it reads.
//
// Input: the JSON text, every byte of it.
//
// Checks: a refusal has a message and a place inside the text (a line that
// exists, a column at most one past its end); a document read is written
// back as JSON and read again to the same tree; building a view from it
// either succeeds or says where it cannot, and never fails for memory.
#include <string>
#include <string_view>

#include "norvel.h"
#include "support/check.h"
#include "view_build.h"
#include "view_json.h"

namespace {

using norvel_run::JsonValue;

void write_string(const std::string &text, std::string &out)
{
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\' || c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void write_json(const JsonValue &value, std::string &out)
{
    switch (value.kind) {
    case JsonValue::Kind::null: out += "null"; break;
    case JsonValue::Kind::boolean: out += value.truth ? "true" : "false"; break;
    case JsonValue::Kind::integer: out += std::to_string(value.number); break;
    case JsonValue::Kind::text: write_string(value.text, out); break;
    case JsonValue::Kind::array:
        out += '[';
        for (size_t i = 0; i < value.elements.size(); i++) {
            out += i == 0 ? "" : ",";
            write_json(value.elements[i], out);
        }
        out += ']';
        break;
    case JsonValue::Kind::object:
        out += '{';
        for (size_t i = 0; i < value.members.size(); i++) {
            out += i == 0 ? "" : ",";
            write_string(value.members[i].first, out);
            out += ':';
            write_json(value.members[i].second, out);
        }
        out += '}';
        break;
    }
}

// Whether PLACE names a byte of TEXT or the place just after a line's end.
bool inside(std::string_view text, norvel_run::Place place)
{
    size_t start = 0;
    for (size_t line = 1; line < place.line; line++) {
        start = text.find('\n', start);
        if (start == std::string_view::npos)
            return false;
        start++;
    }
    size_t end = text.find('\n', start);
    size_t length = (end == std::string_view::npos ? text.size() : end) - start;
    return place.column >= 1 && place.column <= length + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    JsonValue root;
    norvel_run::JsonError error;
    if (!norvel_run::parse_json(text, root, error)) {
        FUZZ_CHECK(!error.message.empty());
        FUZZ_CHECK(inside(text, error.place));
        return 0;
    }
    std::string written;
    write_json(root, written);
    JsonValue again;
    FUZZ_CHECK(norvel_run::parse_json(written, again, error));
    std::string rewritten;
    write_json(again, rewritten);
    FUZZ_CHECK(rewritten == written);

    CGI_view *view = CGI_view_new();
    FUZZ_CHECK(view != nullptr);
    if (!norvel_run::build_view(root, view, error)) {
        FUZZ_CHECK(error.message != "out of memory");
        FUZZ_CHECK(inside(text, error.place));
    }
    CGI_view_free(view);
    return 0;
}
