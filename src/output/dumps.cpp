// SPDX-License-Identifier: MIT
// Diagnostic dumps of the request into the page: its CGI variables and its
// parameter table.  Everything they print that comes from the request is
// escaped, so that a dump can never carry markup or script of the client's
// into the page; only their own markup is written as it is.
#include <stdlib.h>

#include "export.h"
#include "intake/store.h"
#include "output/html_escape.h"
#include "output/stream.h"

namespace norvel {
namespace {

// The variables of the environment dump, in the order they are shown.
constexpr const char *const dumped_variables[] = {
    "REQUEST_METHOD", "QUERY_STRING", "REMOTE_HOST",  "REMOTE_ADDR",
    "REMOTE_USER",    "REMOTE_IDENT", "CONTENT_TYPE", "CONTENT_LENGTH",
};

} // namespace
} // namespace norvel

using namespace norvel;

extern "C" {

int CGI_print_env(void)
{
    bool written = write_literal("<hr>\n");
    for (const char *name : dumped_variables) {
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
