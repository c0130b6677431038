/* SPDX-License-Identifier: MIT */
/*
 * Renders one template against one view, both given on standard input as
 * lines of words, each text in hexadecimal so that any byte can stand:
 *
 *   template HEX
 *   text NAME VALUE | integer NAME NUMBER | bool NAME 0|1
 *   list NAME | item | end_item | end_list
 *
 * where NAME is hexadecimal, or "-" for a scalar of the open list.
 * Prints "rendered" and a LF then the page, or "error" and a LF then the
 * parse error, or "view" and the status of a view call that failed.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "norvel.h"

static char *unhex(const char *hex)
{
    size_t length = strlen(hex) / 2;
    char *bytes = malloc(length + 1);
    for (size_t i = 0; i < length; i++) {
        unsigned value;
        sscanf(hex + 2 * i, "%2x", &value);
        bytes[i] = (char)value;
    }
    bytes[length] = '\0';
    return bytes;
}

static char *name_of(const char *word)
{
    return strcmp(word, "-") == 0 ? NULL : unhex(word);
}

static int apply(CGI_view *view, char *line)
{
    char *command = strtok(line, " \n");
    char *first = strtok(NULL, " \n");
    char *second = strtok(NULL, " \n");
    if (command == NULL)
        return 0;
    int result = 0;
    char *name = first != NULL ? name_of(first) : NULL;
    if (strcmp(command, "text") == 0) {
        char *value = unhex(second != NULL ? second : "");
        result = CGI_view_text(view, name, value);
        free(value);
    } else if (strcmp(command, "integer") == 0) {
        result = CGI_view_integer(view, name, strtoll(second, NULL, 10));
    } else if (strcmp(command, "bool") == 0) {
        result = CGI_view_bool(view, name, atoi(second));
    } else if (strcmp(command, "list") == 0) {
        result = CGI_view_begin_list(view, name);
    } else if (strcmp(command, "item") == 0) {
        result = CGI_view_begin_item(view);
    } else if (strcmp(command, "end_item") == 0) {
        result = CGI_view_end_item(view);
    } else if (strcmp(command, "end_list") == 0) {
        result = CGI_view_end_list(view);
    }
    free(name);
    return result;
}

int main(void)
{
    static char line[1 << 20];
    char *text = NULL;
    CGI_view *view = CGI_view_new();
    while (fgets(line, sizeof line, stdin) != NULL) {
        if (strncmp(line, "template ", 9) == 0) {
            line[strcspn(line, "\n")] = '\0';
            text = unhex(line + 9);
            continue;
        }
        int result = apply(view, line);
        if (result != 0) {
            printf("view\n%d", result);
            return 0;
        }
    }
    char error[512];
    CGI_template *page = CGI_template_parse(text, strlen(text), error, sizeof error);
    if (page == NULL) {
        printf("error\n%s", error);
    } else {
        printf("rendered\n");
        fflush(stdout);
        CGI_render(page, view);
    }
    CGI_template_free(page);
    CGI_view_free(view);
    free(text);
    return 0;
}
