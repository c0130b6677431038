// SPDX-License-Identifier: MIT
// Reading UTF-8: the length of a valid sequence, or of the maximal subpart
// of an invalid one (the longest start of a valid sequence, or else one
// byte), which Unicode recommends to replace with one U+FFFD.
#ifndef NORVEL_ENCODING_UTF8_H
#define NORVEL_ENCODING_UTF8_H

#include <stddef.h>

namespace norvel {

// How many bytes at TEXT, before END, form a valid sequence (its length) or
// the maximal subpart of an invalid one (then *VALID is false).  TEXT is
// before END.
size_t utf8_sequence(const unsigned char *text, const unsigned char *end, bool *valid);

} // namespace norvel

#endif
