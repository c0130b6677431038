/* SPDX-License-Identifier: MIT */
/*
 * The typical request as a FastCGI responder on the library: the CGI
 * program's page in a CGI_accept() loop.  With a number as its argument it
 * serves that many requests and stops (as SIGTERM would stop it), so that
 * a counter of instructions sees a whole run.
 */
#include <signal.h>
#include <stdlib.h>

#include "page_norvel.h"

int main(int argc, char **argv)
{
    long left = argc > 1 ? atol(argv[1]) : -1;
    while (CGI_accept() > 0) {
        norvel_page();
        if (--left == 0)
            raise(SIGTERM);
    }
    return 0;
}
