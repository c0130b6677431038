/*
 * A CGI program that loads its request with CGI_save_form(), walks the
 * whole table and the list of files (each file's size, not its bytes: a
 * program that stores an upload hands them to write() as they are) and
 * exits: the whole-process cost of a form load.  The body limit is lifted,
 * as a program that takes large uploads lifts it.
 */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "norvel.h"

/* The walk's result goes here, so that the walk cannot be left out. */
volatile size_t walked_bytes;

int main(void)
{
    CGI_set_body_limit((size_t)1 << 30);
    int status = CGI_save_form();
    if (status != CGI_SUCCESS) {
        fprintf(stderr, "load_form: CGI_save_form() returned %d\n", status);
        return status;
    }
    size_t total = 0;
    int count = CGI_number_of_parameters();
    for (int i = 0; i < count; i++) {
        if (cgidata[i].name != NULL)
            total += strlen(cgidata[i].name);
        if (cgidata[i].value != NULL)
            total += strlen(cgidata[i].value);
    }
    for (int i = 0; i < CGI_number_of_files(); i++)
        total += CGI_get_file_at(i)->size;
    walked_bytes = total;
    CGI_cleanup();
    return 0;
}
