/* SPDX-License-Identifier: MIT */
/* Answers the request in the environment with the file named by its one
 * argument, as CGI_serve_file() answers it; prints the result on standard
 * error. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "norvel.h"

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    int fd = open(argv[1], O_RDONLY);
    int result = CGI_serve_file(fd, "application/octet-stream", "\"t\"", NULL, 0);
    fprintf(stderr, "%d\n", result);
    close(fd);
    return result == 0 ? 0 : 1;
}
