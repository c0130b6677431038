/* SPDX-License-Identifier: MIT */
// A view of the library's templates from the JSON of --view.
#ifndef NORVEL_RUN_VIEW_BUILD_H
#define NORVEL_RUN_VIEW_BUILD_H

#include "norvel.h"
#include "view_json.h"

namespace norvel_run {

// Adds ROOT's members to VIEW: ROOT must be an object.  A member that is a
// string, an integer or a boolean becomes a value of that name; an array a
// list, of items when its elements are objects or of scalars when they are
// strings, integers or booleans; an object a list of that one item (so
// that a section over it renders once, in it); null is left out, as if
// the name were missing.  False with ERROR at the value that the view
// cannot hold (an array of arrays, of nulls, or of objects and scalars
// mixed; memory that runs out).
bool build_view(const JsonValue &root, CGI_view *view, JsonError &error);

} // namespace norvel_run

#endif
