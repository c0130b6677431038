/* SPDX-License-Identifier: MIT */
/* The public header compiles on its own, first in its translation unit. */
#include <norvel.h>

int norvel_header_alone(void);

int norvel_header_alone(void)
{
    CGI_namval record = {0, 0, 0};
    return record.reserved + CGI_SUCCESS;
}
