/* SPDX-License-Identifier: MIT */
/*
 * A CGI program that loads its request with
 * CGI_save_params_in_query_and_body() (the query string, and the body from
 * standard input), walks the whole table and exits: the whole-process cost
 * of a load.
 */
#include <stddef.h>
#include <stdio.h>

#include "norvel.h"
#include "walk_table.h"

int main(void)
{
    int status = CGI_save_params_in_query_and_body();
    if (status != CGI_SUCCESS) {
        fprintf(stderr, "load_combined: CGI_save_params_in_query_and_body() returned %d\n",
                status);
        return status;
    }
    walked_bytes = table_bytes();
    CGI_cleanup();
    return 0;
}
