// SPDX-License-Identifier: MIT
// The C++ header compiles on its own, first in its translation unit, under
// strict warnings and without exceptions or RTTI, and every inline entity
// in it is instantiated here.
#include <norvel.hpp>

int norvel_cxx_header_alone();

int norvel_cxx_header_alone()
{
    norvel::request request;
    request.set_query("a=1");
    int total = static_cast<int>(request.load_env()) + static_cast<int>(request.load_query_and_body());
    for (auto [name, value] : request.parameters())
        total += static_cast<int>(name.size() + (value ? value->size() : 0));
    norvel::parameter_range range = request.parameters();
    total += static_cast<int>(range.size()) + (range.empty() ? 1 : 0) +
             static_cast<int>(range[0].name.size());
    norvel::parameter_range::iterator at = range.begin();
    at++;
    total += at != range.end() ? 1 : 0;
    total += request.value("a") ? 1 : 0;
    total += request.value(std::string_view("a")) ? 1 : 0;
    total += request.value_at(0) ? 1 : 0;
    total += request.name_at(0) ? 1 : 0;
    total += request.query() ? 1 : 0;
    total += norvel::encode("a b") ? 1 : 0;
    total += norvel::encode(std::string_view("a b")) ? 1 : 0;
    norvel::write_html_escaped("<");
    norvel::write_html_escaped(std::string_view("<"));
    return total;
}
