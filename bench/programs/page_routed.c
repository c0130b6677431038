/* SPDX-License-Identifier: MIT */
/*
 * The typical request as a CGI program that routes first: a table of 50
 * routes (ten resources of five routes each, as an application's API has
 * them), the request's path taking the 40th, then the page.
 */
#include <stdio.h>

#include "page_norvel.h"

#define RESOURCE(name)                                                                             \
    {"POST", "/" name}, {"DELETE", "/" name "/{id}"}, {"PUT", "/" name "/{id}"}, {"GET", "/" name}, \
        {"GET", "/" name "/{id}"}

static const CGI_route routes[] = {
    RESOURCE("users"),  RESOURCE("groups"), RESOURCE("files"),    RESOURCE("folders"),
    RESOURCE("notes"),  RESOURCE("tags"),   RESOURCE("comments"), RESOURCE("orders"),
    RESOURCE("invoices"), RESOURCE("sessions"),
};

int main(void)
{
    int route = CGI_route_request(routes, (int)(sizeof routes / sizeof routes[0]));
    if (route != 39) {
        fprintf(stderr, "page_routed: the request took route %d, not the 40th\n", route);
        return 1;
    }
    return norvel_page();
}
