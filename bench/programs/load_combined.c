/*
 * A CGI program that loads its request with
 * CGI_save_params_in_query_and_body() (the query string, and the body from
 * standard input), walks the whole table and exits: the whole-process cost
 * of a load.
 */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "norvel.h"

/* The walk's result goes here, so that the walk cannot be left out. */
volatile size_t walked_bytes;

int main(void)
{
    int status = CGI_save_params_in_query_and_body();
    if (status != CGI_SUCCESS) {
        fprintf(stderr, "load_combined: CGI_save_params_in_query_and_body() returned %d\n",
                status);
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
    walked_bytes = total;
    CGI_cleanup();
    return 0;
}
