/* SPDX-License-Identifier: MIT */
/* Must not compile with -Werror=format: CGI_html_out's arguments are
 * checked against its format like printf's. */
#include <norvel.h>

void misuse(void);

void misuse(void)
{
    CGI_html_out("%d items\n", "three");
}
