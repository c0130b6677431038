// The files of the last form load, and their look-ups.
#include "intake/files.h"

#include <stdlib.h>
#include <string.h>

namespace norvel {

char *cgi_form_block = nullptr;
spool_map cgi_form_spool;
CGI_file *cgi_files = nullptr;
int cgi_file_count = 0;

void forget_form()
{
    cgi_form_block = nullptr;
    cgi_form_spool = spool_map();
    cgi_files = nullptr;
    cgi_file_count = 0;
    forget_labels();
}

void release_form()
{
    free(cgi_files);
    free(cgi_form_block);
    close_spool_map(&cgi_form_spool);
    release_labels();
    forget_form();
}

} // namespace norvel

using namespace norvel;

extern "C" {

int CGI_number_of_files(void)
{
    return cgi_file_count;
}

const CGI_file *CGI_get_file(const char *name)
{
    if (name == nullptr)
        return nullptr;
    for (int i = 0; i < cgi_file_count; i++) {
        if (strcmp(cgi_files[i].name, name) == 0)
            return &cgi_files[i];
    }
    return nullptr;
}

const CGI_file *CGI_get_file_at(int index)
{
    if (index < 0 || index >= cgi_file_count)
        return nullptr;
    return &cgi_files[index];
}

} // extern "C"
