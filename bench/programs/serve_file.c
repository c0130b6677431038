/* SPDX-License-Identifier: MIT */
/*
 * A stored file served with CGI_serve_file(): the file named by the
 * environment variable BENCH_FILE, or by BENCH_SMALL_FILE when the query
 * is "small", as an attachment; the request's Range decides what is sent.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "norvel.h"

int main(void)
{
    const char *query = getenv("QUERY_STRING");
    int small = query != NULL && strcmp(query, "small") == 0;
    const char *path = getenv(small ? "BENCH_SMALL_FILE" : "BENCH_FILE");
    int fd = path != NULL ? open(path, O_RDONLY) : -1;
    int status = CGI_serve_file(fd, "application/octet-stream", "\"bench\"", "large.bin", 1);
    if (status == CGI_ERR_FILE) {
        CGI_status(404, NULL);
        CGI_content_setup("text/plain");
    }
    if (fd >= 0)
        close(fd);
    return status == 0 ? 0 : 1;
}
