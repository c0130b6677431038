/* SPDX-License-Identifier: MIT */
/* The typical request as a CGI program: one page, then exit. */
#include "page_norvel.h"

int main(void)
{
    return norvel_page();
}
