/* SPDX-License-Identifier: MIT */
/*
 * The typical request answered in plain C, without the library: the same
 * page as page_norvel, byte for byte and flush for flush, written from the
 * raw QUERY_STRING with a split, a decoder and an escaper of its own.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Decodes TEXT in place: "+" is a space, "%" and two hexadecimal digits the
 * byte they name; any other "%" stays as it is. */
static void decode(char *text)
{
    char *out = text;
    for (const char *in = text; *in != '\0'; in++) {
        int high, low;
        if (*in == '+') {
            *out++ = ' ';
        } else if (*in == '%' && (high = hex_value(in[1])) >= 0 &&
                   (low = hex_value(in[2])) >= 0) {
            *out++ = (char)(high << 4 | low);
            in += 2;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
}

/* Writes TEXT safely into the page; NULL writes nothing. */
static void print_escaped(const char *text)
{
    if (text == NULL)
        return;
    for (;;) {
        size_t run = strcspn(text, "&<>\"'\n\r\b");
        fwrite(text, 1, run, stdout);
        text += run;
        switch (*text++) {
        case '\0': return;
        case '&': fputs("&amp;", stdout); break;
        case '<': fputs("&lt;", stdout); break;
        case '>': fputs("&gt;", stdout); break;
        case '"': fputs("&quot;", stdout); break;
        case '\'': fputs("&#x27;", stdout); break;
        case '\n': fputs("<br/>\n", stdout); break;
        default: break; /* CR and backspace are dropped */
        }
    }
}

enum { QUERY, LANG, PAGE, FIELDS };

int main(void)
{
    static const char *const names[FIELDS] = {"q", "lang", "page"};
    const char *values[FIELDS] = {NULL, NULL, NULL};
    int seen[FIELDS] = {0, 0, 0};

    /* A copy of the query, cut into pairs and decoded in place.  The first
     * pair with a wanted name gives its value; a pair without "=" has
     * none. */
    const char *query = getenv("QUERY_STRING");
    if (query == NULL)
        query = "";
    size_t length = strlen(query);
    char *copy = malloc(length + 1);
    if (copy == NULL) {
        fputs("page_plain: out of memory\n", stderr);
        return 1;
    }
    memcpy(copy, query, length + 1);
    for (char *pair = copy; pair != NULL;) {
        char *next = strchr(pair, '&');
        if (next != NULL)
            *next++ = '\0';
        char *value = strchr(pair, '=');
        if (value != NULL)
            *value++ = '\0';
        decode(pair);
        for (int i = 0; i < FIELDS; i++) {
            if (!seen[i] && strcmp(pair, names[i]) == 0) {
                seen[i] = 1;
                if (value != NULL) {
                    decode(value);
                    values[i] = value;
                }
                break;
            }
        }
        pair = next;
    }

    fputs("Content-type: text/html\n\n"
          "<html><head><title>Search</title></head><body bgcolor=#ffffff>",
          stdout);
    fflush(stdout);
    fputs("<h1>Search</h1>\n<p>Query: ", stdout);
    fflush(stdout);
    print_escaped(values[QUERY]);
    fputs("</p>\n<p>Language: ", stdout);
    fflush(stdout);
    print_escaped(values[LANG]);
    fputs("</p>\n<p>Page: ", stdout);
    fflush(stdout);
    print_escaped(values[PAGE]);
    fputs("</p>\n", stdout);
    fflush(stdout);
    fputs("</body>\n\n</html>\n", stdout);
    fflush(stdout);
    free(copy);
    return 0;
}
