/* SPDX-License-Identifier: MIT */
// --template FILE [--view FILE]: a page rendered from a template of the
// library against a view given as JSON, for trying a page without a
// program.
#ifndef NORVEL_RUN_TEMPLATE_RUN_H
#define NORVEL_RUN_TEMPLATE_RUN_H

#include <stdio.h>

#include <string>
#include <string_view>

#include "view_json.h"

namespace norvel_run {

// Renders TEMPLATE_FILE against the JSON of VIEW_FILE (an empty view when
// VIEW_FILE is empty) to standard output.  Returns the exit status: 0
// rendered, 1 the template or the view refused (the reason and the line
// shown on standard error), 4 a file that cannot be read.
int run_template(const std::string &template_file, const std::string &view_file);

// Writes "FILE:LINE:COLUMN: MESSAGE", then the line LINE of TEXT and a
// caret under COLUMN (a column in bytes, from 1), to OUT.
void print_located_error(FILE *out, const std::string &file, std::string_view text, Place place,
                         std::string_view message);

// The place named in a message of the template parser ("line L, column C"),
// and the message without it; false when the message names none.
bool place_of_message(std::string_view message, Place &place, std::string &rest);

} // namespace norvel_run

#endif
