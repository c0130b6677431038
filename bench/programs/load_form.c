/* SPDX-License-Identifier: MIT */
/*
 * A CGI program that loads its request with CGI_save_form(), walks the
 * whole table and the list of files (each file's size, not its bytes: a
 * program that stores an upload hands them to write() as they are) and
 * exits: the whole-process cost of a form load.  The body limit is lifted,
 * as a program that takes large uploads lifts it.
 */
#include <stddef.h>
#include <stdio.h>

#include "norvel.h"
#include "walk_table.h"

int main(void)
{
    CGI_set_body_limit((size_t)1 << 30);
    int status = CGI_save_form();
    if (status != CGI_SUCCESS) {
        fprintf(stderr, "load_form: CGI_save_form() returned %d\n", status);
        return status;
    }
    size_t total = table_bytes();
    for (int i = 0; i < CGI_number_of_files(); i++)
        total += CGI_get_file_at(i)->size;
    walked_bytes = total;
    CGI_cleanup();
    return 0;
}
