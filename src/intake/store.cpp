// The parameter store: the state of the current request, the look-ups, the
// query preset and the clean-up.
#include "intake/store.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "intake/cookies.h"
#include "intake/files.h"

// All state is constant-initialised: loading the library runs no code.
CGI_namval *cgidata = nullptr;

namespace norvel {

const char *cgi_method = nullptr;
const char *cgi_query_source = nullptr;
char *cgi_query_buffer = nullptr;
int cgi_param_count = 0;

char *copy_text(const char *text, size_t length)
{
    char *copy = static_cast<char *>(malloc(length + 1));
    if (copy != nullptr) {
        memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

void forget_table()
{
    cgi_param_count = 0;
    cgidata = nullptr;
    cgi_query_buffer = nullptr;
    forget_form();
}

void release_table()
{
    if (cgidata != nullptr) {
        // A form load's names and values lie in its form block.
        for (int i = 0; i < cgi_param_count && !form_block_holds_table(); i++) {
            free(cgidata[i].name);
            free(cgidata[i].value);
        }
        free(cgidata);
    }
    free(cgi_query_buffer);
    release_form();
    forget_table();
}

} // namespace norvel

using namespace norvel;

extern "C" {

int CGI_number_of_parameters(void)
{
    return cgi_param_count;
}

char *CGI_get_name_value_pair(int index, char **name, char **value)
{
    if (index < 0 || index >= cgi_param_count || cgidata == nullptr) {
        *name = nullptr;
        *value = nullptr;
        return nullptr;
    }
    *name = cgidata[index].name;
    *value = cgidata[index].value;
    return *value;
}

char *CGI_get_value(const char *name)
{
    if (name == nullptr || cgidata == nullptr)
        return nullptr;
    for (int i = 0; i < cgi_param_count; i++) {
        const CGI_namval &record = cgidata[i];
        if (record.name != nullptr && strcmp(record.name, name) == 0)
            return record.value;
    }
    return nullptr;
}

char *CGI_get_query(void)
{
    return cgi_query_buffer;
}

void CGI_set_query(const char *query)
{
    cgi_method = "GET";
    cgi_query_source = query;
}

void CGI_cleanup(void)
{
    fflush(stdout);
    release_table();
    release_cookies();
    cgi_method = nullptr;
    cgi_query_source = nullptr;
}

} // extern "C"
