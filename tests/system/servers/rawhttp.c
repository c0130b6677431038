/* SPDX-License-Identifier: MIT */
/*
 * rawhttp - sends the bytes of standard input to 127.0.0.1:PORT exactly as
 * they are and copies what comes back to standard output, for requests
 * that curl will not send (a raw space or "#" in the request line, a body
 * shorter than its declared length).
 *
 * usage: rawhttp PORT [--half-close]
 *
 * With --half-close the sending side of the connection is shut down after
 * the request, as a client does that has nothing more to send.  The answer
 * is read until the server closes the connection, or until nothing has
 * arrived for half a minute; the exit status is then 3.
 */
#define _POSIX_C_SOURCE 200809L

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* Long, so that a slow answer from a loaded machine is never cut short. */
enum { idle_limit_ms = 30000 };

static int write_all(int fd, const char *bytes, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n <= 0)
            return -1;
        bytes += n;
        length -= (size_t)n;
    }
    return 0;
}

static int connect_to(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (struct sockaddr *)&address, sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int main(int argc, char **argv)
{
    if (argc < 2 || (argc == 3 && strcmp(argv[2], "--half-close") != 0) || argc > 3) {
        fputs("usage: rawhttp PORT [--half-close]\n", stderr);
        return 2;
    }
    static char request[1 << 16];
    size_t length = fread(request, 1, sizeof request, stdin);

    int fd = connect_to(atoi(argv[1]));
    if (fd < 0) {
        perror("rawhttp: connect");
        return 1;
    }
    if (write_all(fd, request, length) != 0) {
        perror("rawhttp: write");
        return 1;
    }
    if (argc == 3)
        shutdown(fd, SHUT_WR);

    struct pollfd readable = {fd, POLLIN, 0};
    char buffer[4096];
    int closed = 0;
    while (!closed && poll(&readable, 1, idle_limit_ms) > 0) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            fwrite(buffer, 1, (size_t)n, stdout);
        else
            closed = 1;
    }
    close(fd);
    if (fflush(stdout) != 0)
        return 1;
    return closed ? 0 : 3;
}
