// SPDX-License-Identifier: MIT
// The multipart/form-data parser (RFC 7578, on the framing of RFC 2046).
//
// The body is in one block and stays there: each part's name, file name,
// content type and data are handed out where they lie, and made C strings by
// a NUL written over the byte that follows them (a closing quote, a ";", a
// blank, or the CR that begins the next delimiter).  Those bytes are framing
// that the parser has read before it writes over them.
//
// Everything the parser does is bounded by the body's length and by the
// bounds in multipart.h; a body that breaks the format or the bounds has one
// result, CGI_ERR_FORM.
#include "intake/multipart.h"

#include <stdlib.h>
#include <string.h>

#include "export.h"
#include "intake/text.h"
#include "simd.h"

namespace norvel {
namespace {

char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A byte that ends a token: a blank, a separator of parameters, or a control.
bool ends_token(char c)
{
    unsigned char byte = static_cast<unsigned char>(c);
    return byte <= ' ' || byte == 0x7f || c == ';' || c == '=' || c == '"';
}

const char *skip_blanks(const char *at, const char *end)
{
    while (at < end && is_blank(*at))
        at++;
    return at;
}

const char *skip_token(const char *at, const char *end)
{
    while (at < end && !ends_token(*at))
        at++;
    return at;
}

// What reading one parameter gives.
enum class parameter_read { found, none_left, malformed };

// Reads the next "; name=value" of a parameter list at *AT, up to END.  A
// value is a token or a quoted string, which ends at the next '"' (browsers
// do not escape with backslashes, so a backslash is an ordinary byte).  A ";"
// that ends the list is allowed.
parameter_read next_parameter(const char **at, const char *end, text_span *name, text_span *value)
{
    const char *p = skip_blanks(*at, end);
    if (p == end)
        return parameter_read::none_left;
    if (*p != ';')
        return parameter_read::malformed;
    p = skip_blanks(p + 1, end);
    if (p == end)
        return parameter_read::none_left;
    const char *name_end = skip_token(p, end);
    if (name_end == p)
        return parameter_read::malformed;
    *name = {p, static_cast<size_t>(name_end - p)};
    p = skip_blanks(name_end, end);
    if (p == end || *p != '=')
        return parameter_read::malformed;
    p = skip_blanks(p + 1, end);
    if (p < end && *p == '"') {
        const char *close =
            static_cast<const char *>(memchr(p + 1, '"', static_cast<size_t>(end - p - 1)));
        if (close == nullptr)
            return parameter_read::malformed;
        *value = {p + 1, static_cast<size_t>(close - p - 1)};
        p = close + 1;
    } else {
        const char *value_end = skip_token(p, end);
        if (value_end == p)
            return parameter_read::malformed;
        *value = {p, static_cast<size_t>(value_end - p)};
        p = value_end;
    }
    *at = p;
    return parameter_read::found;
}

// The delimiter "\r\n--BOUNDARY", built once per body, and where its lines
// are when they were found while the body was read.
struct delimiter_text {
    char bytes[max_boundary_bytes + 4];
    size_t length;
    char *body;
    const delimiter_index *known;
};

// A delimiter line found in the body.
struct delimiter_line {
    char *start;  // its CR LF, or the body's first byte
    char *after;  // the first byte after its line
    bool closing; // "--" follows the boundary
};

// Whether what follows a dash-boundary, from REST on, makes it a delimiter
// line: "--" (for the closing one) or nothing, then blanks, then CR LF (or
// the body's end, for the closing one).
bool ends_delimiter_line(char *rest, char *end, delimiter_line *line)
{
    line->closing = end - rest >= 2 && rest[0] == '-' && rest[1] == '-';
    if (line->closing)
        rest += 2;
    rest = const_cast<char *>(skip_blanks(rest, end));
    if (rest == end && line->closing) {
        line->after = end;
        return true;
    }
    if (end - rest >= 2 && rest[0] == '\r' && rest[1] == '\n') {
        line->after = rest + 2;
        return true;
    }
    return false;
}

} // namespace

// The first of the LENGTH bytes of NEEDLE (at least 2) in the bytes from AT
// to END, or null.  Each block of 16 positions is tested at once for the
// needle's first and last bytes, which rarely both match in file data, and
// only the positions where both do are compared in full: a pass at several
// times memmem()'s speed over the large files that uploads bring.
char *find_text(char *at, char *end, const char *needle, size_t length)
{
#if NORVEL_USE_SSE2
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[length - 1]);
    // Both loads of a block stay before END.
    for (; static_cast<size_t>(end - at) >= length - 1 + 16; at += 16) {
        __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + length - 1));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last))));
        for (; mask != 0; mask &= mask - 1) {
            char *candidate = at + __builtin_ctz(mask);
            if (memcmp(candidate + 1, needle + 1, length - 2) == 0)
                return candidate;
        }
    }
#endif
    if (static_cast<size_t>(end - at) < length)
        return nullptr;
    return static_cast<char *>(memmem(at, static_cast<size_t>(end - at), needle, length));
}

namespace {

// The first delimiter line of the index from FROM on.  The index holds the
// lines only, so no byte between them is read.
bool find_known_delimiter(char *from, char *end, const delimiter_text &delimiter,
                          delimiter_line *line)
{
    const delimiter_index &known = *delimiter.known;
    size_t offset = static_cast<size_t>(from - delimiter.body);
    size_t low = 0;
    size_t high = known.count;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (known.starts[middle] < offset)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == known.count)
        return false;
    char *found = delimiter.body + known.starts[low];
    line->start = found;
    return ends_delimiter_line(found + delimiter.length, end, line);
}

// Finds the first delimiter line from FROM on, or the body's own start when
// AT_START.  False when there is none before END.
bool find_delimiter(char *from, char *end, const delimiter_text &delimiter, bool at_start,
                    delimiter_line *line)
{
    // "--BOUNDARY" at the very start of the body needs no CR LF before it.
    const size_t dash_length = delimiter.length - 2;
    if (at_start && static_cast<size_t>(end - from) >= dash_length &&
        memcmp(from, delimiter.bytes + 2, dash_length) == 0 &&
        ends_delimiter_line(from + dash_length, end, line)) {
        line->start = from;
        return true;
    }
    if (delimiter.known != nullptr)
        return find_known_delimiter(from, end, delimiter, line);
    while (static_cast<size_t>(end - from) >= delimiter.length) {
        char *found = find_text(from, end, delimiter.bytes, delimiter.length);
        if (found == nullptr)
            return false;
        if (ends_delimiter_line(found + delimiter.length, end, line)) {
            line->start = found;
            return true;
        }
        // A line that begins with the delimiter and goes on is data.
        from = found + 1;
    }
    return false;
}

// What the header block of one part gives.
struct part_headers {
    bool has_disposition = false;
    bool has_content_type = false;
    text_span name{nullptr, 0};
    text_span filename{nullptr, 0};
    text_span content_type{nullptr, 0}; // null when absent or empty
};

// Reads the parameters of a Content-Disposition value: it must be form-data
// with a name; a filename makes a file.  A name or filename given twice is
// refused, since readers would disagree on which one counts.
bool read_disposition(const char *at, const char *end, part_headers *headers)
{
    const char *type_end = skip_token(at, end);
    if (!is_word_ignoring_case({at, static_cast<size_t>(type_end - at)}, "form-data"))
        return false;
    at = type_end;
    text_span name;
    text_span value;
    parameter_read read;
    while ((read = next_parameter(&at, end, &name, &value)) == parameter_read::found) {
        text_span *slot = nullptr;
        if (is_word_ignoring_case(name, "name"))
            slot = &headers->name;
        else if (is_word_ignoring_case(name, "filename"))
            slot = &headers->filename;
        if (slot == nullptr)
            continue;
        if (slot->at != nullptr)
            return false;
        *slot = value;
    }
    return read == parameter_read::none_left && headers->name.at != nullptr;
}

// Reads one header line, LINE to END (its CR).  Only Content-Disposition and
// Content-Type matter; other headers are passed over.
bool read_header_line(const char *line, const char *end, part_headers *headers)
{
    // A line that begins with a blank would continue the one before it, a
    // folding that HTTP has retired; it is refused rather than guessed at.
    if (is_blank(*line))
        return false;
    const char *colon =
        static_cast<const char *>(memchr(line, ':', static_cast<size_t>(end - line)));
    if (colon == nullptr)
        return false;
    text_span field{line, static_cast<size_t>(colon - line)};
    const char *value = skip_blanks(colon + 1, end);
    const char *value_end = end;
    while (value_end > value && is_blank(value_end[-1]))
        value_end--;
    if (is_word_ignoring_case(field, "content-disposition")) {
        if (headers->has_disposition)
            return false;
        headers->has_disposition = true;
        return read_disposition(value, value_end, headers);
    }
    // The first Content-Type counts even when it is empty (the default type
    // then): a second one is ignored either way.
    if (is_word_ignoring_case(field, "content-type") && !headers->has_content_type) {
        headers->has_content_type = true;
        if (value_end > value)
            headers->content_type = {value, static_cast<size_t>(value_end - value)};
    }
    return true;
}

// The end of the header line at LINE: its CR, when a LF follows it, no other
// CR, LF or NUL comes before it, and the line is within its bound.  Null
// otherwise.
const char *header_line_end(const char *line, const char *end)
{
    size_t room = static_cast<size_t>(end - line);
    if (room > max_header_line_bytes + 2)
        room = max_header_line_bytes + 2;
    for (size_t i = 0; i < room; i++) {
        char c = line[i];
        if (c == '\r')
            return i + 1 < room && line[i + 1] == '\n' ? line + i : nullptr;
        if (c == '\n' || c == '\0')
            return nullptr;
    }
    return nullptr;
}

// Reads the header block at AT up to and including its empty line, and
// stores in *BLOCK_END where the empty line begins.  False when it breaks
// the format or the bounds, or never ends.
bool read_part_headers(const char *at, const char *end, part_headers *headers,
                       const char **block_end)
{
    for (size_t lines = 0;; lines++) {
        const char *line_end = header_line_end(at, end);
        if (line_end == nullptr)
            return false;
        if (line_end == at) {
            *block_end = at;
            return headers->has_disposition;
        }
        if (lines == max_part_header_lines || !read_header_line(at, line_end, headers))
            return false;
        at = line_end + 2;
    }
}

// A NUL after SPAN, over the framing byte that follows it.
char *terminated(text_span span)
{
    char *at = const_cast<char *>(span.at);
    at[span.length] = '\0';
    return at;
}

bool add_part(part_list *parts, const form_part &part)
{
    if (parts->count == parts->room) {
        size_t room = parts->room == 0 ? 16 : parts->room * 2;
        void *grown = realloc(parts->parts, room * sizeof(form_part));
        if (grown == nullptr)
            return false;
        parts->parts = static_cast<form_part *>(grown);
        parts->room = room;
    }
    parts->parts[parts->count++] = part;
    return true;
}

// Reads the part whose header block begins at AT, up to the delimiter line
// after it, which goes to *NEXT.
int read_part(char *at, char *end, const delimiter_text &delimiter, part_list *parts,
              delimiter_line *next)
{
    part_headers headers;
    const char *block_end;
    if (!read_part_headers(at, end, &headers, &block_end))
        return CGI_ERR_FORM;
    // The data begins after the empty line, but the CR LF of that line may
    // also be the one that begins the next delimiter: a part with no data.
    char *data = const_cast<char *>(block_end) + 2;
    if (!find_delimiter(data - 2, end, delimiter, false, next))
        return CGI_ERR_FORM;
    if (parts->count == max_form_parts)
        return CGI_ERR_FORM;

    form_part part;
    part.name = terminated(headers.name);
    part.filename = headers.filename.at != nullptr ? terminated(headers.filename) : nullptr;
    part.content_type =
        headers.content_type.at != nullptr ? terminated(headers.content_type) : nullptr;
    if (next->start < data)
        data = next->start;
    part.data = data;
    part.size = static_cast<size_t>(next->start - data);
    next->start[0] = '\0';
    return add_part(parts, part) ? CGI_SUCCESS : CGI_ERR_NO_MEMORY;
}

int read_parts(char *body, char *end, const delimiter_text &delimiter, part_list *parts)
{
    delimiter_line line;
    if (!find_delimiter(body, end, delimiter, true, &line))
        return CGI_ERR_FORM;
    while (!line.closing) {
        delimiter_line next;
        int status = read_part(line.after, end, delimiter, parts, &next);
        if (status != CGI_SUCCESS)
            return status;
        line = next;
    }
    return CGI_SUCCESS;
}

} // namespace

bool is_word_ignoring_case(text_span text, const char *word)
{
    size_t i = 0;
    for (; i < text.length; i++) {
        if (word[i] == '\0' || lower_ascii(text.at[i]) != word[i])
            return false;
    }
    return word[i] == '\0';
}

bool find_boundary(const char *parameters, const char *end, text_span *boundary)
{
    // Two boundaries are refused: readers would disagree on which one
    // counts (curl sends two when a program's own Content-Type header
    // names one and -F adds its own).
    text_span name;
    text_span value;
    bool found = false;
    parameter_read read;
    while ((read = next_parameter(&parameters, end, &name, &value)) == parameter_read::found) {
        if (!is_word_ignoring_case(name, "boundary"))
            continue;
        if (found)
            return false;
        *boundary = value;
        found = true;
    }
    return found && read == parameter_read::none_left && boundary->length >= 1 &&
           boundary->length <= max_boundary_bytes;
}

int parse_multipart(char *body, size_t length, text_span boundary, part_list *parts,
                    const delimiter_index *known)
{
    *parts = part_list();
    if (known != nullptr && known->overflow)
        return CGI_ERR_FORM;
    delimiter_text delimiter;
    memcpy(delimiter.bytes, "\r\n--", 4);
    memcpy(delimiter.bytes + 4, boundary.at, boundary.length);
    delimiter.length = boundary.length + 4;
    delimiter.body = body;
    delimiter.known = known;

    int status = read_parts(body, body + length, delimiter, parts);
    if (status != CGI_SUCCESS) {
        free(parts->parts);
        *parts = part_list();
    }
    return status;
}

} // namespace norvel
