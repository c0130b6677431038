// SPDX-License-Identifier: MIT
// The C++ header compiles on its own, first in its translation unit, under
// strict warnings and without exceptions or RTTI, and every inline entity
// in it is instantiated here.
#include <norvel.hpp>

// Calls the C++ interface once per form of call and folds nearly all the results into one int,
// which is returned so that they count as used. The sum has no meaning of its own; what matters is
// that each call compiles. Declaring the function before defining it satisfies
// -Wmissing-declarations.
int norvel_cxx_header_alone();

int norvel_cxx_header_alone()
{
    norvel::request request;
    request.set_query("a=1");
    int total = static_cast<int>(request.load_env()) + static_cast<int>(request.load_query_and_body());
    // A pair a=1 adds 2, one for each size; a name without a value adds only its own size.
    for (auto [name, value] : request.parameters())
        total += static_cast<int>(name.size() + (value ? value->size() : 0));
    norvel::parameter_range range = request.parameters();
    total += static_cast<int>(range.size()) + (range.empty() ? 1 : 0) +
             static_cast<int>(range[0].name.size());
    norvel::parameter_range::iterator at = range.begin();
    // A range-for uses only prefix ++ and !=, so the postfix form needs a call here.
    at++;
    total += at != range.end() ? 1 : 0;
    // std::optional converts to bool only explicitly, which ?: accepts and a plain addition would
    // not.
    total += request.value("a") ? 1 : 0;
    total += request.value(std::string_view("a")) ? 1 : 0;
    total += request.value_at(0) ? 1 : 0;
    total += request.name_at(0) ? 1 : 0;
    total += request.query() ? 1 : 0;
    total += norvel::encode("a b") ? 1 : 0;
    total += norvel::encode(std::string_view("a b")) ? 1 : 0;
    norvel::write_html_escaped("<");
    norvel::write_html_escaped(std::string_view("<"));
    total += static_cast<int>(request.load()) + static_cast<int>(request.body().size()) +
             static_cast<int>(request.query_size());
    for (std::string_view value : request.values("a"))
        total += static_cast<int>(value.size());
    norvel::value_range values = request.values("a");
    norvel::value_range::iterator next = values.begin();
    next++;
    total += next == values.end() ? 1 : 0;
    // A template is compiled only for the types it is called with, hence one call per type.
    total += request.get<long>("a", 0, 9) ? 1 : 0;
    total += request.get<double>("a", 0, 9).value_or(0) > 1 ? 1 : 0;
    total += static_cast<int>(request.get<std::string_view>("a", 1, 9).value.size());
    total += request.choice("a", {"1", "2"}).value;
    total += request.header("Accept") ? 1 : 0;
    total += request.content_type_is("text/plain") ? 1 : 0;
    total += request.cross_origin() ? 1 : 0;
    total += request.cookie_text("c") ? 1 : 0;
    total += norvel::set_cookie_text("c", "x y") + norvel::set_cookie_text(std::string_view("c"), std::string_view("x"));
    return total;
}
