// Percent-decoding of form-encoded text.
#ifndef NORVEL_INTAKE_DECODE_H
#define NORVEL_INTAKE_DECODE_H

#include <stddef.h>

namespace norvel {

// Decodes the LENGTH bytes at SOURCE exactly as CGI_decode() decodes a
// string that ends there, writes the result and a NUL to TARGET and returns
// the decoded length.  SOURCE holds no NUL before LENGTH and is never read
// at or past it.  TARGET may be SOURCE (decoding only shortens the text).
size_t decode_text(char *target, const char *source, size_t length);

} // namespace norvel

#endif
