// SPDX-License-Identifier: MIT
// Diagnostic dumps of the request into the page: its CGI variables and its
// parameter table.  Everything they print that comes from the request is
// escaped, so that a dump can never carry markup or script of the client's
// into the page; only their own markup is written as it is.
#include <stdlib.h>
#include <string.h>

#include "export.h"
#include "intake/store.h"
#include "output/html_escape.h"
#include "output/stream.h"

namespace norvel {
namespace {

// The variables of the environment dump, in the order they are shown: one
// string, a NUL after each name, and no pointers for the loader to relocate.
constexpr char dumped_variables[] = "REQUEST_METHOD\0QUERY_STRING\0REMOTE_HOST\0REMOTE_ADDR\0"
                                    "REMOTE_USER\0REMOTE_IDENT\0CONTENT_TYPE\0CONTENT_LENGTH\0";

} // namespace
} // namespace norvel

using namespace norvel;

extern "C" {

int CGI_print_env(void)
{
    bool written = write_literal("<hr>\n");
    for (const char *name = dumped_variables; *name != '\0'; name += strlen(name) + 1) {
        written &= write_text(name);
        written &= write_literal(": ");
        written &= write_html_escaped(getenv(name));
        written &= write_literal("<br>\n");
    }
    written &= write_literal("<hr>\n");
    return flush_output(written);
}

int CGI_print_namval(void)
{
    bool written = write_literal("<hr>\n");
    for (int i = 0; i < cgi_param_count && cgidata != nullptr; i++) {
        written &= write_html_escaped(cgidata[i].name);
        written &= write_literal(" -- ");
        written &= write_html_escaped(cgidata[i].value);
        written &= write_literal("<br>\n");
    }
    written &= write_literal("<hr>\n");
    return flush_output(written);
}

} // extern "C"
