// SPDX-License-Identifier: MIT
// HTTP dates: the three forms a recipient reads (RFC 9110's IMF-fixdate,
// the obsolete RFC 850 form and asctime's), and IMF-fixdate written.
// Times are seconds since 1970-01-01 00:00:00 UTC; nothing here reads the
// time zone or the locale.
#ifndef NORVEL_FILES_HTTP_DATE_H
#define NORVEL_FILES_HTTP_DATE_H

#include <stddef.h>

namespace norvel {

// Reads TEXT, a whole HTTP date (blanks around it allowed), into *SECONDS.
// NOW, the current time, places an RFC 850 date's two-digit year: the
// latest year with those digits that is not more than 50 years after
// NOW's.  False when TEXT is no date of the three forms, or names a day
// that no month has.
bool parse_http_date(const char *text, long long now, long long *seconds);

// The IMF-fixdate of SECONDS, "Sun, 06 Nov 1994 08:49:37 GMT" (29 bytes),
// into TARGET, which holds at least imf_fixdate_size bytes, NUL included.
// SECONDS from year 0 to year 9999 give a date of that form; a time
// outside them is written as the nearest end.
constexpr size_t imf_fixdate_size = 30;
void format_imf_fixdate(long long seconds, char *target);

} // namespace norvel

#endif
