/* SPDX-License-Identifier: MIT */
// The multipart/form-data parser: cuts a body held in memory into its parts,
// in place.
#ifndef NORVEL_INTAKE_MULTIPART_H
#define NORVEL_INTAKE_MULTIPART_H

#include <stddef.h>

#include "intake/text.h"

namespace norvel {

// The bounds on what a body may make the parser do.  A body beyond them is
// refused as malformed.
constexpr size_t max_form_parts = 65536;
constexpr size_t max_part_header_lines = 64;
constexpr size_t max_header_line_bytes = 16384;
// The longest boundary that RFC 2046 allows.
constexpr size_t max_boundary_bytes = 70;

// One part of a body.  Every pointer but a missing content type's points
// into the body, at bytes that the parser has NUL-terminated.
struct form_part {
    char *name;
    char *filename;     // null for a text field
    char *content_type; // null when the part has none (or an empty one)
    char *data;
    size_t size;
};

// The parts found, in body order, in a block from malloc() that the caller
// releases.
struct part_list {
    form_part *parts = nullptr;
    size_t count = 0;
    size_t room = 0;
};

// Whether TEXT is WORD (lower-case ASCII) without regard to ASCII case; the
// locale plays no part.
bool is_word_ignoring_case(text_span text, const char *word);

// The first of the LENGTH bytes of NEEDLE (at least 2) in the bytes from AT
// to END, or null.
char *find_text(char *at, char *end, const char *needle, size_t length);

// Finds the boundary parameter among the parameters of a multipart media type
// (the text from its first ";" up to END).  Returns false when there is none,
// when there are two, when it is empty or longer than max_boundary_bytes, and
// when the parameter list is malformed.
bool find_boundary(const char *parameters, const char *end, text_span *boundary);

// Where the delimiter lines of a body begin (their CR LF), as offsets from
// the body's start in body order, found while the body was read: each line
// that begins with a CR LF up to the first closing one.  The first line of
// a body that begins with the delimiter itself is not among them.  A body
// that has more such lines than one within the bounds can have is marked
// instead (OVERFLOW), and its lines are not kept.
struct delimiter_index {
    size_t *starts = nullptr; // from malloc(), the owner releases it
    size_t count = 0;
    size_t room = 0;
    bool overflow = false;
};

// The most lines an index keeps: the first delimiter, one after each part
// within max_form_parts, and one more, for the parser to refuse.
constexpr size_t max_indexed_delimiters = max_form_parts + 2;

// Cuts the LENGTH bytes at BODY (followed by a NUL) into parts delimited by
// BOUNDARY, writing a NUL after each name, file name, content type and data.
// With KNOWN, the delimiter lines are taken from it rather than searched
// for, so that the parser reads only the bytes around them and the header
// blocks.  Returns CGI_SUCCESS with the parts in *PARTS, or CGI_ERR_FORM or
// CGI_ERR_NO_MEMORY with *PARTS empty.
int parse_multipart(char *body, size_t length, text_span boundary, part_list *parts,
                    const delimiter_index *known = nullptr);

} // namespace norvel

#endif
