/* SPDX-License-Identifier: MIT */
/*
 * Loads the request with CGI_save_form() and writes what it gave, one line
 * per record and one per file, every string in hexadecimal:
 *
 *   status N
 *   field NAME VALUE        (VALUE "-" when the record has none)
 *   file NAME FILENAME TYPE DATA
 *
 * With the argument "spool" every body goes to the spool, in TMPDIR.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "norvel.h"

static void put_hex(const char *bytes, size_t size)
{
    putchar(' ');
    if (bytes == NULL) {
        putchar('-');
        return;
    }
    if (size == 0)
        putchar('.');
    for (size_t i = 0; i < size; i++)
        printf("%02x", (unsigned char)bytes[i]);
}

static size_t length_of(const char *text)
{
    size_t n = 0;
    while (text != NULL && text[n] != '\0')
        n++;
    return n;
}

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "spool") == 0 && CGI_set_spool(NULL, 0) != CGI_SUCCESS)
        return 2;
    int status = CGI_save_form();
    printf("status %d\n", status);
    for (int i = 0; i < CGI_number_of_parameters(); i++) {
        fputs("field", stdout);
        put_hex(cgidata[i].name, length_of(cgidata[i].name));
        put_hex(cgidata[i].value, length_of(cgidata[i].value));
        putchar('\n');
    }
    for (int i = 0; i < CGI_number_of_files(); i++) {
        const CGI_file *file = CGI_get_file_at(i);
        fputs("file", stdout);
        put_hex(file->name, length_of(file->name));
        put_hex(file->filename, length_of(file->filename));
        put_hex(file->content_type, length_of(file->content_type));
        put_hex(file->data, file->size);
        putchar('\n');
    }
    CGI_cleanup();
    return 0;
}
