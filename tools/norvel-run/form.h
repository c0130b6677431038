/* SPDX-License-Identifier: MIT */
// A multipart/form-data body made from the -F options, the way curl makes
// one.
#ifndef NORVEL_RUN_FORM_H
#define NORVEL_RUN_FORM_H

#include <string>
#include <vector>

namespace norvel_run {

// Makes the body of FIELDS, each "NAME=VALUE" (a text field), "NAME=<FILE"
// (a text field holding FILE's contents) or "NAME=@FILE[;type=TYPE]
// [;filename=NAME]" (a file; the type is guessed from the file name's
// extension when not given), and the Content-Type that names its boundary.
// False, with ERROR set, when a field is not NAME=... or a file cannot be
// read.
bool build_form(const std::vector<std::string> &fields, std::string &body,
                std::string &content_type, std::string &error);

} // namespace norvel_run

#endif
