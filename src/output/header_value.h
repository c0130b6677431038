// SPDX-License-Identifier: MIT
// The one check of a header value that every header writer shares.
#ifndef NORVEL_OUTPUT_HEADER_VALUE_H
#define NORVEL_OUTPUT_HEADER_VALUE_H

namespace norvel {

// Whether VALUE may stand after a header's colon: any byte but the
// control bytes (0x00 to 0x1F and 0x7F), a horizontal tab excepted.  A
// null VALUE may not.
bool is_header_value(const char *value);

} // namespace norvel

#endif
