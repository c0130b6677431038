/* SPDX-License-Identifier: MIT */
// Where a URL attribute's value has got to, read as a browser reads it:
// character references decoded, leading blanks and C0 controls stripped,
// tabs and line breaks removed.  It decides how each value in the URL is
// written and which places are refused.
#ifndef NORVEL_TEMPLATE_URL_STATE_H
#define NORVEL_TEMPLATE_URL_STATE_H

#include <stddef.h>
#include <stdint.h>

#include "template/context.h"

namespace norvel {
namespace tmpl {

enum class url_part : uint8_t {
    start,       // nothing yet but blanks
    scheme_area, // before the first "/", "?" or "#"
    path,
    query,       // after "?"; a fragment is written the same way
};

// How the literal text began.
enum class url_lead : uint8_t {
    none,         // nothing yet
    one_slash,    // exactly one "/" (or "\", which browsers read as one)
    authority,    // "//", or a scheme's ":" then "//": a host follows
    other,
};

struct url_state {
    url_part part;
    url_lead lead;
    bool any_value;     // a value has stood in this URL
    bool last_value;    // the last thing read was a value
    bool in_authority;  // between "//" and the host's end
    bool bad_scheme;    // the literal text began with a refused scheme
    bool loads_active;  // the attribute loads active content or sets the base
    uint8_t slashes;    // slashes read just after a scheme's ":", or none_read
    uint8_t scheme_length; // or not_scheme once the text cannot be one
    char scheme[16];    // the literal scheme so far, lower case

    // A character reference being read: "&" and what follows it.
    uint8_t reference;  // a reference_step
    uint8_t name_length;
    uint32_t number;    // a numeric reference's value so far, at most 0x110000
    char name[32];

    void begin(bool active_content);

    // Reads the template's literal byte C; a refusal's reason, or null.
    const char *read_byte(unsigned char c);

    // The end of the attribute value.
    void finish();

    // The context of a value here, or a refusal's reason (then *CONTEXT is
    // not set).
    const char *value(value_context *context);

    bool operator==(const url_state &other) const;

private:
    const char *read_char(uint32_t c);
    const char *read_scheme_area(uint32_t c);
    bool read_after_scheme(uint32_t c);
    const char *end_reference();
};

} // namespace tmpl
} // namespace norvel

#endif
