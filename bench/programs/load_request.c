/* SPDX-License-Identifier: MIT */
/*
 * A CGI program that loads its request with CGI_save_request(), takes the
 * body with CGI_get_body() and makes one memchr() pass over it, as the
 * memory-copy baseline does, and exits: the whole-process cost of a body
 * of a type other than a form's (a JSON document, say).  The body limit is
 * lifted.
 */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "norvel.h"

/* The result goes here, so that the pass cannot be left out. */
const void *volatile found;

int main(void)
{
    CGI_set_body_limit((size_t)1 << 30);
    int status = CGI_save_request();
    size_t length;
    const char *body = CGI_get_body(&length);
    if (status != CGI_SUCCESS || body == NULL) {
        fprintf(stderr, "load_request: CGI_save_request() returned %d, no body\n", status);
        return status != CGI_SUCCESS ? status : 1;
    }
    found = memchr(body, '\0', length);
    CGI_cleanup();
    return 0;
}
