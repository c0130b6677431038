// SPDX-License-Identifier: MIT
// One look-up and one loop over the parameters through the C++ interface.
// check_codegen.sh compiles this and codegen_lookup.c, which does the same
// through the C interface, and compares the optimised code of each pair.
#include <norvel.hpp>

extern "C" {
void sink(const char *data, std::size_t size);
void sink_pair(const char *name, std::size_t name_size, const char *value,
               std::size_t value_size);
void lookup_cxx(const norvel::request &request);
void loop_cxx(const norvel::request &request);
}

void lookup_cxx(const norvel::request &request)
{
    if (std::optional<std::string_view> user = request.value("user"))
        sink(user->data(), user->size());
}

void loop_cxx(const norvel::request &request)
{
    for (auto [name, value] : request.parameters())
        sink_pair(name.data(), name.size(), value ? value->data() : nullptr,
                  value ? value->size() : 0);
}
