/* SPDX-License-Identifier: MIT */
/*
 * The walk every load benchmark makes after its load: the bytes of every
 * name and value in the table, stored where the compiler cannot drop the
 * walk.
 */
#ifndef NORVEL_BENCH_WALK_TABLE_H
#define NORVEL_BENCH_WALK_TABLE_H

#include <stddef.h>
#include <string.h>

#include "norvel.h"

/* The walk's result goes here, so that the walk cannot be left out. */
volatile size_t walked_bytes;

static size_t table_bytes(void)
{
    size_t total = 0;
    int count = CGI_number_of_parameters();
    for (int i = 0; i < count; i++) {
        if (cgidata[i].name != NULL)
            total += strlen(cgidata[i].name);
        if (cgidata[i].value != NULL)
            total += strlen(cgidata[i].value);
    }
    return total;
}

#endif
