/* SPDX-License-Identifier: MIT */
/*
 * A download: the file named by the environment variable BENCH_FILE as an
 * attachment, with CGI_download_setup() and CGI_print_file().
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "norvel.h"

int main(void)
{
    const char *path = getenv("BENCH_FILE");
    int fd = path != NULL ? open(path, O_RDONLY) : -1;
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        CGI_status(404, NULL);
        CGI_content_setup("text/plain");
        return 1;
    }
    CGI_download_setup("application/octet-stream", "large.bin", (long long)info.st_size);
    int sent = CGI_print_file(fd);
    close(fd);
    return sent == 0 ? 0 : 1;
}
