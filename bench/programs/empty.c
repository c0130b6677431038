/* SPDX-License-Identifier: MIT */
/*
 * An empty shared library: linking a program against it measures what
 * loading any shared object costs, with nothing of its own to do.
 */

/* Nobody calls this; a translation unit must declare something. */
int norvel_bench_empty(void);

int norvel_bench_empty(void)
{
    return 0;
}
