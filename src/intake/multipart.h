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

// Finds the boundary parameter among the parameters of a multipart media type
// (the text from its first ";" up to END).  Returns false when there is none,
// when there are two, when it is empty or longer than max_boundary_bytes, and
// when the parameter list is malformed.
bool find_boundary(const char *parameters, const char *end, text_span *boundary);

// Cuts the LENGTH bytes at BODY (followed by a NUL) into parts delimited by
// BOUNDARY, writing a NUL after each name, file name, content type and data.
// Returns CGI_SUCCESS with the parts in *PARTS, or CGI_ERR_FORM or
// CGI_ERR_NO_MEMORY with *PARTS empty.
int parse_multipart(char *body, size_t length, text_span boundary, part_list *parts);

} // namespace norvel

#endif
