// SPDX-License-Identifier: MIT
// Which form of an answer the request prefers: JSON or an HTML page.
#ifndef NORVEL_INTAKE_MEDIA_PREFERENCE_H
#define NORVEL_INTAKE_MEDIA_PREFERENCE_H

namespace norvel {

// Whether ACCEPT (an Accept header's value, or null when there is none)
// and CONTENT_TYPE (the request body's, or null) make JSON the form to
// answer in: the quality that ACCEPT gives JSON (application/json,
// application/problem+json, any listed type ending in "+json") is above 0
// and not below text/html's; without ACCEPT, when the body is JSON.
bool prefers_json(const char *accept, const char *content_type);

} // namespace norvel

#endif
