/* SPDX-License-Identifier: MIT */
/*
 * A CGI program that loads its request with CGI_save_env() (the body comes
 * from standard input, CONTENT_LENGTH bytes of it), walks the whole table
 * and exits: the whole-process cost of a load.
 */
#include <stddef.h>
#include <stdio.h>

#include "norvel.h"
#include "walk_table.h"

int main(void)
{
    int status = CGI_save_env();
    if (status != CGI_SUCCESS) {
        fprintf(stderr, "load_env: CGI_save_env() returned %d\n", status);
        return status;
    }
    walked_bytes = table_bytes();
    CGI_cleanup();
    return 0;
}
