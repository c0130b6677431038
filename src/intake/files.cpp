// SPDX-License-Identifier: MIT
// The files of the last form load, and their look-ups.
#include "intake/files.h"

#include <stdlib.h>
#include <string.h>

namespace norvel {

// These variables describe one load and are replaced together. The names and data in cgi_files,
// and cgi_body, point into the form block or the spool's mapping, so they end with it.
char *cgi_form_block = nullptr;
spool_map cgi_form_spool;
CGI_file *cgi_files = nullptr;
int cgi_file_count = 0;
const char *cgi_body = nullptr;
size_t cgi_body_length = 0;
position_list cgi_nul_values;

bool position_list::add(size_t position)
{
    if (count == room) {
        // Room grows 8, 16, 32 and so on. If realloc() fails, the old array stays in place and is
        // still released with the list.
        size_t larger = room > 0 ? room * 2 : 8;
        int *grown = static_cast<int *>(realloc(at, larger * sizeof(int)));
        if (grown == nullptr)
            return false;
        at = grown;
        room = larger;
    }
    // The cast loses nothing for record positions, as allocate_table() refuses more than INT_MAX
    // records.
    at[count++] = static_cast<int>(position);
    return true;
}

bool position_list::holds(int position) const
{
    // Binary search: the positions were added in increasing order.
    size_t low = 0;
    size_t high = count;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (at[middle] < position)
            low = middle + 1;
        else
            high = middle;
    }
    // With 2, 5, 9 held, 5 ends at low 1 and is found; 10 ends at low 3, the count, where reading
    // at[low] would overrun.
    return low < count && at[low] == position;
}

void forget_form()
{
    cgi_form_block = nullptr;
    cgi_form_spool = spool_map();
    cgi_files = nullptr;
    cgi_file_count = 0;
    cgi_body = nullptr;
    cgi_body_length = 0;
    cgi_nul_values = position_list();
    forget_labels();
}

void release_form()
{
    free(cgi_files);
    free(cgi_form_block);
    free(cgi_nul_values.at);
    // A spool map exists only once CGI_set_spool() has set the release.
    if (release_spool_map != nullptr)
        release_spool_map(&cgi_form_spool);
    // This must come before forget_form(), which drops the list of labels without freeing it. The
    // nulls left there make a second release harmless.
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
        // This compares the field's name, not the file name; of several files under one name, the
        // first in body order is returned.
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
