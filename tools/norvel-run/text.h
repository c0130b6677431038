/* SPDX-License-Identifier: MIT */
// Byte-string helpers shared by the parts of norvel-run.
#ifndef NORVEL_RUN_TEXT_H
#define NORVEL_RUN_TEXT_H

#include <string>
#include <string_view>

namespace norvel_run {

// TEXT with every control byte, DEL and backslash written as an escape
// (\r, \n, \t, \\ or \xNN), so that a line shows exactly what it holds.
std::string visible(std::string_view text);

// Whether A and B are equal when ASCII letters are compared without case.
bool same_name(std::string_view a, std::string_view b);

// TEXT without the spaces and tabs at either end.
std::string_view trim_blanks(std::string_view text);

// Whether TEXT is a non-empty HTTP token (a header name or a method).
bool is_token(std::string_view text);

// Whether TEXT is a name that a shell could set: a letter or "_", then
// letters, digits and "_".
bool is_variable_name(std::string_view text);

// Whether TEXT is a port number from 1 to 65535, in plain digits.
bool is_port(std::string_view text);

} // namespace norvel_run

#endif
