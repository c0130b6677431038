/* SPDX-License-Identifier: MIT */
/*
 * The typical request as a FastCGI responder written by hand on libfcgi's
 * fcgiapp.h: the same page as page_norvel, byte for byte, from the raw
 * QUERY_STRING with the split, decoder and escaper of page_plain, written
 * the way such a responder is written (into libfcgi's stream, which goes
 * out when the request ends).  With a number as its argument it serves
 * that many requests and exits.
 */
#include <fcgiapp.h>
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

static void print_escaped(FCGX_Stream *out, const char *text)
{
    if (text == NULL)
        return;
    for (;;) {
        size_t run = strcspn(text, "&<>\"'\n\r\b");
        FCGX_PutStr(text, (int)run, out);
        text += run;
        switch (*text++) {
        case '\0': return;
        case '&': FCGX_PutS("&amp;", out); break;
        case '<': FCGX_PutS("&lt;", out); break;
        case '>': FCGX_PutS("&gt;", out); break;
        case '"': FCGX_PutS("&quot;", out); break;
        case '\'': FCGX_PutS("&#x27;", out); break;
        case '\n': FCGX_PutS("<br/>\n", out); break;
        default: break;
        }
    }
}

enum { QUERY, LANG, PAGE, FIELDS };

static void page(FCGX_Request *request)
{
    static const char *const names[FIELDS] = {"q", "lang", "page"};
    const char *values[FIELDS] = {NULL, NULL, NULL};
    int seen[FIELDS] = {0, 0, 0};
    const char *query = FCGX_GetParam("QUERY_STRING", request->envp);
    if (query == NULL)
        query = "";
    size_t length = strlen(query);
    char *copy = malloc(length + 1);
    if (copy == NULL)
        return;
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
    FCGX_Stream *out = request->out;
    FCGX_PutS("Content-type: text/html\n\n"
              "<html><head><title>Search</title></head><body bgcolor=#ffffff>"
              "<h1>Search</h1>\n<p>Query: ",
              out);
    print_escaped(out, values[QUERY]);
    FCGX_PutS("</p>\n<p>Language: ", out);
    print_escaped(out, values[LANG]);
    FCGX_PutS("</p>\n<p>Page: ", out);
    print_escaped(out, values[PAGE]);
    FCGX_PutS("</p>\n</body>\n\n</html>\n", out);
    free(copy);
}

int main(int argc, char **argv)
{
    long left = argc > 1 ? atol(argv[1]) : -1;
    FCGX_Request request;
    if (FCGX_Init() != 0 || FCGX_InitRequest(&request, 0, 0) != 0)
        return 1;
    while (left != 0 && FCGX_Accept_r(&request) >= 0) {
        page(&request);
        left--;
    }
    FCGX_Finish_r(&request);
    return 0;
}
