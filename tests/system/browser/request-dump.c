/* SPDX-License-Identifier: MIT */
/*
 * request-dump.cgi - answers with what the web server handed to it.
 *
 * The browser test sends its forms here as well as to form.cgi, to record
 * the raw request a CGI program receives: REQUEST_METHOD, QUERY_STRING,
 * CONTENT_TYPE, CONTENT_LENGTH and the body, byte for byte as the server
 * passed them.  It uses no library of its own, so what it shows does not
 * depend on the code under test.  The answer is one JSON object; a byte
 * outside printable ASCII is written as \u00XX, so the text stays ASCII and
 * each byte can be read back.
 *
 * Built with REQUEST_DUMP_RESPONDER it serves as a FastCGI responder, in a
 * CGI_accept() loop: the library then only hands the request over.
 */
#include <stdio.h>
#include <stdlib.h>

#ifdef REQUEST_DUMP_RESPONDER
#include <norvel.h>
#endif

static void print_json_bytes(const char *bytes, size_t length)
{
    putchar('"');
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)bytes[i];
        if (c == '"' || c == '\\')
            printf("\\%c", c);
        else if (c < 0x20 || c >= 0x7f)
            printf("\\u%04x", c);
        else
            putchar(c);
    }
    putchar('"');
}

static void print_variable(const char *name, int last)
{
    const char *value = getenv(name);
    printf("\"%s\": ", name);
    if (value == NULL) {
        printf("null");
    } else {
        size_t length = 0;
        while (value[length] != '\0')
            length++;
        print_json_bytes(value, length);
    }
    printf(last ? "\n" : ",\n");
}

/* The body, as many bytes as CONTENT_LENGTH says and standard input has. */
static void print_body(void)
{
    const char *declared = getenv("CONTENT_LENGTH");
    long length = declared != NULL ? strtol(declared, NULL, 10) : 0;
    char *body = length > 0 ? malloc((size_t)length) : NULL;
    size_t got = body != NULL ? fread(body, 1, (size_t)length, stdin) : 0;
    printf("\"body\": ");
    print_json_bytes(body != NULL ? body : "", got);
    printf(",\n");
    free(body);
}

static void answer(void)
{
    printf("Content-Type: application/json\r\n\r\n{\n");
    print_body();
    print_variable("REQUEST_METHOD", 0);
    print_variable("CONTENT_TYPE", 0);
    print_variable("CONTENT_LENGTH", 0);
    print_variable("REQUEST_URI", 0);
    print_variable("QUERY_STRING", 1);
    printf("}\n");
}

int main(void)
{
#ifdef REQUEST_DUMP_RESPONDER
    while (CGI_accept() > 0)
        answer();
#else
    answer();
#endif
    return 0;
}
