// SPDX-License-Identifier: MIT
#include "view_build.h"

namespace norvel_run {
namespace {

using Kind = JsonValue::Kind;

// Walks a parsed JSON tree and replays it as calls on a CGI_view. build_view() hands the root
// object to add_members(), and add_member() writes a scalar directly or opens a list for an object
// or array. add_item() comes back to add_members() for nested objects, hence this early
// declaration. The first failure ends the walk with the place of the value at fault in the
// JsonError; calls already made on the view are not undone.
bool add_members(const JsonValue &object, CGI_view *view, JsonError &error);

// Returns false so that a caller can fill in the error and give up in one return statement.
bool fail(const JsonValue &at, const char *message, JsonError &error)
{
    error.place = at.place;
    error.message = message;
    return false;
}

// The status of a view call as a failure at AT.
bool checked(int status, const JsonValue &at, JsonError &error)
{
    if (status == 0)
        return true;
    return fail(at,
                status == CGI_ERR_NO_MEMORY ? "out of memory" : "the view cannot hold this value",
                error);
}

bool is_scalar(const JsonValue &value)
{
    return value.kind == Kind::boolean || value.kind == Kind::integer || value.kind == Kind::text;
}

// A string, integer or boolean under NAME (NULL: a scalar of the open list).
bool add_scalar(const char *name, const JsonValue &value, CGI_view *view, JsonError &error)
{
    // The default case is for text: add_member() asks is_scalar() first, and add_elements() has
    // turned away arrays, nulls and objects.
    switch (value.kind) {
    case Kind::boolean: return checked(CGI_view_bool(view, name, value.truth), value, error);
    case Kind::integer: return checked(CGI_view_integer(view, name, value.number), value, error);
    default: return checked(CGI_view_text(view, name, value.text.c_str()), value, error);
    }
}

bool add_item(const JsonValue &object, CGI_view *view, JsonError &error)
{
    return checked(CGI_view_begin_item(view), object, error) &&
           add_members(object, view, error) && checked(CGI_view_end_item(view), object, error);
}

// The elements of an array, all objects or all scalars, into the open list.
bool add_elements(const JsonValue &array, CGI_view *view, JsonError &error)
{
    // The first element decides for the whole array: in [1, {"a": 2}] it is a scalar, so the
    // object is refused at its own place. An empty array skips the loop and leaves an empty list.
    bool items = !array.elements.empty() && array.elements.front().kind == Kind::object;
    for (const JsonValue &element : array.elements) {
        if (element.kind == Kind::array)
            return fail(element, "an array inside an array: a list holds items or values", error);
        if (element.kind == Kind::null)
            return fail(element, "null inside an array: a list holds items or values", error);
        if ((element.kind == Kind::object) != items)
            return fail(element, "an array that mixes objects with other values: a list holds "
                                 "items or values, not both", error);
        bool added = items ? add_item(element, view, error)
                           : add_scalar(nullptr, element, view, error);
        if (!added)
            return false;
    }
    return true;
}

bool add_member(const std::string &name, const JsonValue &value, CGI_view *view,
                JsonError &error)
{
    // A null member is passed over, as if its name were not there, whereas a null in an array is
    // an error.
    if (value.kind == Kind::null)
        return true;
    if (is_scalar(value))
        return add_scalar(name.c_str(), value, view, error);
    if (!checked(CGI_view_begin_list(view, name.c_str()), value, error))
        return false;
    // A single object becomes a list of one item: {"user": {"name": "Ann"}} opens the list "user",
    // opens an item, sets "name", then closes the item and the list.
    bool added = value.kind == Kind::object ? add_item(value, view, error)
                                            : add_elements(value, view, error);
    return added && checked(CGI_view_end_list(view), value, error);
}

bool add_members(const JsonValue &object, CGI_view *view, JsonError &error)
{
    for (const auto &[name, value] : object.members) {
        if (!add_member(name, value, view, error))
            return false;
    }
    return true;
}

} // namespace

// An empty object is accepted and adds nothing. After false the view may be partly filled, and
// run_template() returns without rendering it.
bool build_view(const JsonValue &root, CGI_view *view, JsonError &error)
{
    if (root.kind != Kind::object)
        return fail(root, "the view must be a JSON object (its members are the page's names)",
                    error);
    return add_members(root, view, error);
}

} // namespace norvel_run
