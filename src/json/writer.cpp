// SPDX-License-Identifier: MIT
// The JSON document writer.  The document's shape is a small stack: one
// bit per level open telling an object from an array, whether the
// innermost level already holds a value (so the next one needs a comma),
// and whether an object's key awaits its value.  Every call first checks
// that it fits the shape, and only then writes.
//
// The text goes into a buffer of the writer's own, which goes to the stdio
// stream when it fills and when the document is complete: a document is
// many small pieces, and a stdio call for each (with its lock) would cost
// more than the pieces themselves.  Strings go through the library's JSON
// string escaper, straight into that buffer.
#include "json/writer.h"

#include <math.h>
#include <stdint.h>

#include <new>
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

// The document's buffer, made on first use rather than by a constructor
// that every program would run at start-up.
alignas(escaped_output) unsigned char output_storage[sizeof(escaped_output)];
escaped_output *output_buffer = nullptr;

escaped_output &output()
{
    if (output_buffer == nullptr)
        output_buffer = new (output_storage) escaped_output;
    return *output_buffer;
}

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

// The result of a call that did not complete the document: 0, or EOF
// when a write of the buffer failed during it.
int call_result()
{
    return output().take_result() ? 0 : EOF;
}

// Records that a value has been written at the current level; writes out
// the document when that value completes it.
int value_written()
{
    shape.has_value = true;
    shape.awaits_value = false;
    if (shape.depth == 0)
        return flush_output(output().finish());
    return call_result();
}

// Appends the separator the next value or key needs, if any, and returns
// where the value goes; the room after it is a block's.
char *value_target(size_t *used)
{
    char *target = output().room();
    char prefix = separator();
    *used = 0;
    if (prefix != 0)
        target[(*used)++] = prefix;
    return target;
}

// A value that is one of the literals true, false and null: a copy of
// fixed length, with no call.
template <size_t size> int write_literal_value(const char (&literal)[size])
{
    if (!value_fits())
        return CGI_ERR_JSON;
    size_t used;
    char *target = value_target(&used);
    memcpy(target + used, literal, size - 1);
    output().advance(used + size - 1);
    return value_written();
}

// A number, written by FORMAT straight into the buffer: a copy through a
// buffer of its own would read back bytes just written in small pieces,
// which the processor cannot forward to a larger load, and wait.
template <class Number> int write_number(Number number, size_t (*format)(Number, char *))
{
    if (!value_fits())
        return CGI_ERR_JSON;
    char *target = output().room();
    size_t used = 0;
    char prefix = separator();
    if (prefix != 0)
        target[used++] = prefix;
    used += format(number, target + used);
    output().advance(used);
    return value_written();
}

// A string (key or value), with its separator before and SUFFIX (0 for
// none) after.
void put_string(const char *bytes, size_t length, char suffix)
{
    escaped_output &out = output();
    char *target = out.room();
    size_t used = 0;
    char prefix = separator();
    if (prefix != 0)
        target[used++] = prefix;
    target[used++] = '"';
    // Most keys and short values need no escape: one room() holds them
    // with their quotes.
    if (length <= max_plain_copy && copy_if_plain(bytes, length, target + used)) {
        used += length;
        target[used++] = '"';
        target[used] = suffix;
        out.advance(suffix != 0 ? used + 1 : used);
        return;
    }
    out.advance(used);
    escape_json_into(out, bytes, length);
    target = out.room();
    target[0] = '"';
    target[1] = suffix;
    out.advance(suffix != 0 ? 2 : 1);
}

// A NUL-terminated string (key or value) that needs no escape, with its
// separator before and SUFFIX (0 for none) after; false, with nothing
// written, for any other.
bool put_plain_text(const char *text, char suffix)
{
    escaped_output &out = output();
    char *target = out.room();
    size_t used = 0;
    char prefix = separator();
    if (prefix != 0)
        target[used++] = prefix;
    target[used++] = '"';
    size_t length = copy_text_if_plain(text, target + used);
    if (length == SIZE_MAX)
        return false;
    used += length;
    target[used++] = '"';
    target[used] = suffix;
    out.advance(suffix != 0 ? used + 1 : used);
    return true;
}

int write_string_value(const char *bytes, size_t length)
{
    if (bytes == nullptr)
        return write_literal_value("null");
    if (!value_fits())
        return CGI_ERR_JSON;
    put_string(bytes, length, 0);
    return value_written();
}

int begin(bool object)
{
    if (!value_fits() || shape.depth == max_depth)
        return CGI_ERR_JSON;
    size_t used;
    char *target = value_target(&used);
    target[used] = object ? '{' : '[';
    output().advance(used + 1);
    if (object)
        shape.objects |= uint64_t{1} << shape.depth;
    else
        shape.objects &= ~(uint64_t{1} << shape.depth);
    shape.depth++;
    shape.has_value = false;
    shape.awaits_value = false;
    return call_result();
}

int end(bool object)
{
    if (shape.depth == 0 || in_object() != object || shape.awaits_value)
        return CGI_ERR_JSON;
    output().put(object ? '}' : ']');
    shape.depth--;
    return value_written();
}

} // namespace

void forget_document()
{
    // What was written stays written.
    if (output_buffer != nullptr)
        output_buffer->finish();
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
    if (!put_plain_text(key, ':'))
        put_string(key, strlen(key), ':');
    shape.awaits_value = true;
    return call_result();
}

int CGI_json_string(const char *text)
{
    if (text != nullptr && value_fits() && put_plain_text(text, 0))
        return value_written();
    return write_string_value(text, text != nullptr ? strlen(text) : 0);
}

int CGI_json_string_n(const char *bytes, size_t length)
{
    return write_string_value(bytes, length);
}

int CGI_json_integer(long long number)
{
    return write_number(number, format_integer);
}

int CGI_json_number(double number)
{
    if (!isfinite(number))
        return CGI_ERR_JSON;
    return write_number(number, format_double);
}

int CGI_json_bool(int truth)
{
    return truth != 0 ? write_literal_value("true") : write_literal_value("false");
}

int CGI_json_null(void)
{
    return write_literal_value("null");
}

} // extern "C"
