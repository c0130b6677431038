/* SPDX-License-Identifier: MIT */
/*
 * This library's side of the differential test of the templates: renders
 * templates with values given on standard input, a line each (every text
 * as "x" and its bytes in hexadecimal, so that an empty one is a field too):
 *
 *   T xHEX           a template, for the renders after it
 *   S NAME xHEX      a text value of the next render
 *   I NAME DECIMAL   an integer value
 *   B NAME 0|1       a boolean value
 *   E                the render: its values are complete
 *
 * Each page is followed by the byte 0xFF and a LF, a byte that a rendered
 * page, always UTF-8, never holds.  A template that is refused ends the
 * program with its message on standard error and exit status 3.
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "norvel.h"

static void fail(const char *what, const char *line)
{
    fprintf(stderr, "template_pages: %s: %s\n", what, line);
    exit(2);
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/* "x" and HEX decoded into a new NUL-terminated block; *LENGTH its bytes. */
static char *from_hex(const char *field, size_t *length)
{
    if (field[0] != 'x')
        fail("bad hexadecimal", field);
    const char *hex = field + 1;
    size_t digits = strlen(hex);
    char *text = malloc(digits / 2 + 1);
    if (text == NULL || digits % 2 != 0)
        fail("bad hexadecimal", hex);
    for (size_t i = 0; i < digits / 2; i++) {
        int high = hex_digit(hex[2 * i]), low = hex_digit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            fail("bad hexadecimal", hex);
        text[i] = (char)(high * 16 + low);
    }
    text[digits / 2] = '\0';
    *length = digits / 2;
    return text;
}

static CGI_template *parse_template(const char *hex)
{
    size_t length;
    char *text = from_hex(hex, &length);
    char error[512];
    CGI_template *parsed = CGI_template_parse(text, length, error, sizeof error);
    if (parsed == NULL) {
        fprintf(stderr, "template_pages: refused: %s\ntemplate: %s\n", error, text);
        exit(3);
    }
    free(text);
    return parsed;
}

/* A value line, "S NAME HEX", "I NAME DECIMAL" or "B NAME 0|1", into VIEW. */
static void add_value(CGI_view *view, char kind, char *rest)
{
    char *name = strtok(rest, " ");
    char *value = strtok(NULL, " ");
    if (name == NULL || value == NULL)
        fail("bad value line", rest);
    int status;
    if (kind == 'S') {
        size_t length;
        char *text = from_hex(value, &length);
        status = CGI_view_text(view, name, text);
        free(text);
    } else if (kind == 'I') {
        status = CGI_view_integer(view, name, strtoll(value, NULL, 10));
    } else {
        status = CGI_view_bool(view, name, value[0] == '1');
    }
    if (status != 0)
        fail("the view refused a value", name);
}

int main(void)
{
    char *line = NULL;
    size_t room = 0;
    ssize_t got;
    CGI_template *page = NULL;
    CGI_view *view = CGI_view_new();
    while ((got = getline(&line, &room, stdin)) > 0) {
        if (line[got - 1] == '\n')
            line[got - 1] = '\0';
        if (line[0] == 'T' && line[1] == ' ') {
            CGI_template_free(page);
            page = parse_template(line + 2);
        } else if ((line[0] == 'S' || line[0] == 'I' || line[0] == 'B') && line[1] == ' ') {
            add_value(view, line[0], line + 2);
        } else if (line[0] == 'E' && page != NULL) {
            if (CGI_render(page, view) != 0)
                fail("the render failed", "");
            CGI_html_out("%s", "\xff\n");
            CGI_view_free(view);
            view = CGI_view_new();
        } else if (line[0] != '\0') {
            fail("bad line", line);
        }
    }
    CGI_view_free(view);
    CGI_template_free(page);
    free(line);
    return fflush(stdout) == 0 ? 0 : 1;
}
