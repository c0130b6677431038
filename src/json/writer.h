// SPDX-License-Identifier: MIT
// The JSON document writer's one hook for the rest of the library.
#ifndef NORVEL_JSON_WRITER_H
#define NORVEL_JSON_WRITER_H

namespace norvel {
namespace json {

// Forgets the document in progress, complete or not, as CGI_cleanup()
// does at the end of a request: the next value begins a new document.
void forget_document();

} // namespace json
} // namespace norvel

#endif
