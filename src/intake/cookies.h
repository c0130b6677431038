/* SPDX-License-Identifier: MIT */
// The cookies that the request carries, read from HTTP_COOKIE on first use
// and kept until CGI_cleanup().
#ifndef NORVEL_INTAKE_COOKIES_H
#define NORVEL_INTAKE_COOKIES_H

namespace norvel {

// Releases the cookies read so far and forgets that they were read, so that
// the next cookie look-up reads HTTP_COOKIE again.
void release_cookies();

} // namespace norvel

#endif
