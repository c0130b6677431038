// SPDX-License-Identifier: MIT
// The look-up of every value of a name, and the getters that check a
// field's first value: an integer, a decimal number, one of a set of words,
// a text.  A getter's own rule is only what makes a field missing; the
// value is then checked by the parse functions (parse.cpp), so that the
// two can never disagree on a value.
#include <string.h>

#include "export.h"
#include "intake/files.h"
#include "intake/store.h"
#include "intake/text.h"

namespace norvel {
namespace {

// The position of the first record at or after FROM called NAME, or -1.
int find_record(const char *name, int from)
{
    if (name == nullptr || from < 0 || cgidata == nullptr)
        return -1;
    for (int i = from; i < cgi_param_count; i++) {
        const char *stored = cgidata[i].name;
        if (stored != nullptr && same_text(stored, name))
            return i;
    }
    return -1;
}

// Finds the first value of NAME for a getter that stores into OUT.  Returns
// CGI_SUCCESS with the value in *VALUE; CGI_ERR_MISSING, also for a null
// OUT; or CGI_ERR_INVALID for a value whose bytes hold a NUL (no getter's
// kind of value does).
int first_value(const char *name, const void *out, const char **value)
{
    if (out == nullptr)
        return CGI_ERR_MISSING;
    int position = find_record(name, 0);
    if (position < 0 || cgidata[position].value == nullptr)
        return CGI_ERR_MISSING;
    // A value that starts with a NUL byte is not empty: its bytes go on.
    bool holds_nul = cgi_nul_values.holds(position);
    if (cgidata[position].value[0] == '\0' && !holds_nul)
        return CGI_ERR_MISSING;
    if (holds_nul)
        return CGI_ERR_INVALID;
    *value = cgidata[position].value;
    return CGI_SUCCESS;
}

} // namespace
} // namespace norvel

using namespace norvel;

extern "C" {

int CGI_find_value(const char *name, int from, char **value)
{
    int position = find_record(name, from);
    if (value != nullptr)
        *value = position >= 0 ? cgidata[position].value : nullptr;
    return position;
}

int CGI_get_long(const char *name, long min, long max, long *out)
{
    const char *text;
    int status = first_value(name, out, &text);
    return status != CGI_SUCCESS ? status : CGI_parse_long(text, min, max, out);
}

int CGI_get_double(const char *name, double min, double max, double *out)
{
    const char *text;
    int status = first_value(name, out, &text);
    return status != CGI_SUCCESS ? status : CGI_parse_double(text, min, max, out);
}

int CGI_get_choice(const char *name, const char *const *choices, int count, int *out)
{
    const char *text;
    int status = first_value(name, out, &text);
    return status != CGI_SUCCESS ? status : CGI_parse_choice(text, choices, count, out);
}

int CGI_get_text(const char *name, size_t min_bytes, size_t max_bytes, const char **out)
{
    const char *text;
    int status = first_value(name, out, &text);
    if (status != CGI_SUCCESS)
        return status;
    status = CGI_check_text(text, strlen(text), min_bytes, max_bytes);
    if (status == CGI_SUCCESS)
        *out = text;
    return status;
}

} // extern "C"
