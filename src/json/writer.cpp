// SPDX-License-Identifier: MIT
// The JSON document writer.  The document's shape is a small stack: one
// bit per level open telling an object from an array, whether the
// innermost level already holds a value (so the next one needs a comma),
// and whether an object's key awaits its value.  Every call first checks
// that it fits the shape, and only then writes; the text of one call (its
// comma, its key or value, its colon) goes to the stdio stream in one
// write.  Strings go through the library's JSON string escaper.
#include "json/writer.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "export.h"
#include "json/number.h"
#include "output/escaper.h"
#include "output/json_escape.h"
#include "output/stream.h"

namespace norvel {
namespace json {
namespace {

constexpr int max_depth = 64;

struct document_shape {
    // Bit D - 1 is set when level D (1 to depth) is an object.
    uint64_t objects;
    int depth;
    // The innermost level (or the top, between documents) holds a value.
    bool has_value;
    // An object's key has been written, and its value not yet.
    bool awaits_value;
};

// Zero-initialised: no document begun, and no constructor to run.
document_shape shape;

bool in_object()
{
    return shape.depth > 0 && (shape.objects >> (shape.depth - 1) & 1) != 0;
}

// What goes before a value or key: a comma between the members of an
// object or the elements of an array, a LF between documents; 0 for none.
char separator()
{
    if (!shape.has_value || shape.awaits_value)
        return 0;
    return shape.depth == 0 ? '\n' : ',';
}

bool value_fits()
{
    return in_object() ? shape.awaits_value : true;
}

// Records that a value has been written at the current level; writes out
// the document when that value completes it.  WRITTEN is the write's
// success; gives the call's result.
int value_written(bool written)
{
    shape.has_value = true;
    shape.awaits_value = false;
    if (shape.depth == 0)
        return flush_output(written);
    return written ? 0 : EOF;
}

// Writes PREFIX (0 for none), then the LENGTH bytes at TEXT.
bool write_with_separator(char prefix, const char *text, size_t length)
{
    char piece[1 + number_room];
    size_t used = 0;
    if (prefix != 0)
        piece[used++] = prefix;
    memcpy(piece + used, text, length);
    return write_bytes(piece, used + length);
}

// A value that is plain text of at most number_room bytes.
int write_scalar(const char *text, size_t length)
{
    if (!value_fits())
        return CGI_ERR_JSON;
    return value_written(write_with_separator(separator(), text, length));
}

// A string (key or value), with its separator before and SUFFIX (0 for
// none) after.
bool write_string(const char *bytes, size_t length, char suffix)
{
    escaped_output out;
    char prefix = separator();
    if (prefix != 0)
        out.put(prefix);
    out.put('"');
    escape_json_into(out, bytes, length);
    out.put('"');
    if (suffix != 0)
        out.put(suffix);
    return out.finish();
}

int write_string_value(const char *bytes, size_t length)
{
    if (bytes == nullptr)
        return write_scalar("null", 4);
    if (!value_fits())
        return CGI_ERR_JSON;
    return value_written(write_string(bytes, length, 0));
}

int begin(bool object)
{
    if (!value_fits() || shape.depth == max_depth)
        return CGI_ERR_JSON;
    char text[2] = {separator(), object ? '{' : '['};
    bool written = text[0] != 0 ? write_bytes(text, 2) : write_bytes(text + 1, 1);
    if (object)
        shape.objects |= uint64_t{1} << shape.depth;
    else
        shape.objects &= ~(uint64_t{1} << shape.depth);
    shape.depth++;
    shape.has_value = false;
    shape.awaits_value = false;
    return written ? 0 : EOF;
}

int end(bool object)
{
    if (shape.depth == 0 || in_object() != object || shape.awaits_value)
        return CGI_ERR_JSON;
    bool written = write_bytes(object ? "}" : "]", 1);
    shape.depth--;
    return value_written(written);
}

} // namespace

void forget_document()
{
    shape = document_shape{};
}

} // namespace json
} // namespace norvel

using namespace norvel::json;

extern "C" {

int CGI_json_begin_object(void)
{
    return begin(true);
}

int CGI_json_end_object(void)
{
    return end(true);
}

int CGI_json_begin_array(void)
{
    return begin(false);
}

int CGI_json_end_array(void)
{
    return end(false);
}

int CGI_json_key(const char *key)
{
    if (key == nullptr || !in_object() || shape.awaits_value)
        return CGI_ERR_JSON;
    bool written = write_string(key, strlen(key), ':');
    shape.awaits_value = true;
    return written ? 0 : EOF;
}

int CGI_json_string(const char *text)
{
    return write_string_value(text, text != nullptr ? strlen(text) : 0);
}

int CGI_json_string_n(const char *bytes, size_t length)
{
    return write_string_value(bytes, length);
}

int CGI_json_integer(long long number)
{
    char text[number_room];
    return write_scalar(text, format_integer(number, text));
}

int CGI_json_number(double number)
{
    if (!isfinite(number))
        return CGI_ERR_JSON;
    char text[number_room];
    return write_scalar(text, format_double(number, text));
}

int CGI_json_bool(int truth)
{
    return truth != 0 ? write_scalar("true", 4) : write_scalar("false", 5);
}

int CGI_json_null(void)
{
    return write_scalar("null", 4);
}

} // extern "C"
