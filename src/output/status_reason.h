// SPDX-License-Identifier: MIT
// The standard reason phrases of the status codes.
#ifndef NORVEL_OUTPUT_STATUS_REASON_H
#define NORVEL_OUTPUT_STATUS_REASON_H

namespace norvel {

// The reason phrase that HTTP gives CODE (RFC 9110, and 429's), or null
// for a code from 200 to 599 it gives none; CODE must be from 100 to 999.
const char *standard_reason(int code);

} // namespace norvel

#endif
