// SPDX-License-Identifier: MIT
// A C++ program built against the installed library.  It rebuilds the
// request's query from the decoded parameters with CGI_encode() and prints
// it as plain text, so that its one line of output shows decoding, look-up
// by position and encoding working from C++.
#include <cstdlib>
#include <string>

#include <norvel.h>

namespace {

std::string encoded(const char *text)
{
    char *encoding = CGI_encode(text);
    if (encoding == nullptr)
        std::abort();
    std::string result(encoding);
    std::free(encoding);
    return result;
}

}  // namespace

int main()
{
    const int status = CGI_save_env();
    CGI_plain_setup();
    if (status != CGI_SUCCESS) {
        CGI_html_out("the request could not be read (status %d)\n", status);
        CGI_cleanup();
        return 1;
    }

    std::string query;
    for (int i = 0; i < CGI_number_of_parameters(); ++i) {
        char *name = nullptr;
        char *value = nullptr;
        CGI_get_name_value_pair(i, &name, &value);
        if (!query.empty())
            query += '&';
        query += encoded(name);
        if (value != nullptr)
            query += '=' + encoded(value);
    }
    CGI_html_out("%d parameters: %s\n", CGI_number_of_parameters(), query.c_str());
    CGI_cleanup();
    return 0;
}
