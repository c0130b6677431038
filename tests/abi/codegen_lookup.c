/* SPDX-License-Identifier: MIT */
/* The C counterparts of codegen_lookup.cpp: the same work, written the way
 * a C program that needs the lengths would write it. */
#include <stddef.h>
#include <string.h>

#include <norvel.h>

void sink(const char *data, size_t size);
void sink_pair(const char *name, size_t name_size, const char *value, size_t value_size);
void lookup_c(void);
void loop_c(void);

void lookup_c(void)
{
    const char *user = CGI_get_value("user");
    if (user != NULL)
        sink(user, strlen(user));
}

void loop_c(void)
{
    int count = CGI_number_of_parameters();
    const CGI_namval *records = cgidata;
    for (int i = 0; i < count; i++) {
        const char *name = records[i].name;
        const char *value = records[i].value;
        sink_pair(name, name != NULL ? strlen(name) : 0, value, value != NULL ? strlen(value) : 0);
    }
}
