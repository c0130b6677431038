/* SPDX-License-Identifier: MIT */
// HTML escaping of text written into a page.
#ifndef NORVEL_OUTPUT_HTML_ESCAPE_H
#define NORVEL_OUTPUT_HTML_ESCAPE_H

namespace norvel {

// Writes TEXT to standard output with HTML's special characters escaped,
// as CGI_print_html_escaped() does; a null TEXT writes nothing.  False when
// a write failed.  Does not flush.
bool write_html_escaped(const char *text);

} // namespace norvel

#endif
