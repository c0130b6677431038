/* SPDX-License-Identifier: MIT */
/*
 * Reads the table through cgidata directly, as a C program may, and
 * compares it with what the look-ups report.  Built once as a
 * position-independent executable and once as a plain one, where cgidata
 * is copy-relocated into the program.
 */
#include <stdio.h>
#include <string.h>

#include <norvel.h>

static int same(const char *a, const char *b)
{
    return (a == NULL && b == NULL) || (a != NULL && b != NULL && strcmp(a, b) == 0);
}

int main(void)
{
    static const char *const names[] = {"a", "b", "c"};
    static const char *const values[] = {"1", "two words", NULL};
    int failures = 0;

    CGI_set_query("a=1&b=two+words&c");
    if (CGI_save_env() != CGI_SUCCESS || cgidata == NULL || CGI_number_of_parameters() != 3) {
        puts("FAIL: the load did not build a table visible through cgidata");
        return 1;
    }
    for (int i = 0; i < 3; i++) {
        char *name;
        char *value;
        CGI_get_name_value_pair(i, &name, &value);
        if (cgidata[i].reserved != 0 || cgidata[i].name != name || cgidata[i].value != value ||
            !same(name, names[i]) || !same(value, values[i])) {
            printf("FAIL: record %d differs through cgidata\n", i);
            failures++;
        }
    }
    CGI_cleanup();
    if (cgidata != NULL) {
        puts("FAIL: cgidata is not null after CGI_cleanup");
        failures++;
    }
    if (failures == 0)
        puts("cgidata shows the loaded table");
    return failures != 0;
}
