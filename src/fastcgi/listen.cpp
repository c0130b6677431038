// SPDX-License-Identifier: MIT
#include "fastcgi/listen.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace norvel {
namespace fastcgi {
namespace {

void complain(const char *address, const char *why)
{
    // Descriptor 2 is standard error's: its stream is unbuffered, so this
    // is what fprintf(stderr) would write, without binding `stderr` itself.
    dprintf(2, "libnorvel: cannot listen on %s: %s\n", address, why);
}

// Whether PATH is a socket that no one listens on any more, left by an
// earlier run: only that is replaced.  A socket cannot be opened as a
// file (ENXIO), which tells it from every other kind of file.
// errno stays EADDRINUSE when it is not.
bool is_stale_socket(int fd, const struct sockaddr *name, socklen_t size, const char *path)
{
    bool stale = false;
    if (connect(fd, name, size) != 0 && errno == ECONNREFUSED) {
        int file = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (file >= 0)
            close(file);
        else
            stale = errno == ENXIO;
    }
    errno = EADDRINUSE;
    return stale;
}

int listen_unix(const char *address, const char *path)
{
    struct sockaddr_un where;
    memset(&where, 0, sizeof where);
    where.sun_family = AF_UNIX;
    if (path[0] == '\0' || strlen(path) >= sizeof where.sun_path) {
        complain(address, "the path is empty or too long");
        return -1;
    }
    strcpy(where.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        complain(address, strerror(errno));
        return -1;
    }
    const struct sockaddr *name = reinterpret_cast<struct sockaddr *>(&where);
    int bound = bind(fd, name, sizeof where);
    if (bound != 0 && errno == EADDRINUSE && is_stale_socket(fd, name, sizeof where, path)) {
        unlink(path);
        bound = bind(fd, name, sizeof where);
    }
    if (bound != 0 || listen(fd, SOMAXCONN) != 0) {
        complain(address, strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

int listen_tcp(const char *address)
{
    const char *colon = strrchr(address, ':');
    if (colon == nullptr || colon[1] == '\0') {
        complain(address, "expected unix:PATH, /PATH or HOST:PORT");
        return -1;
    }
    char host[256];
    size_t host_length = static_cast<size_t>(colon - address);
    const char *host_start = address;
    if (host_length >= 2 && address[0] == '[' && colon[-1] == ']') {
        host_start++;
        host_length -= 2;
    }
    if (host_length >= sizeof host) {
        complain(address, "the host name is too long");
        return -1;
    }
    memcpy(host, host_start, host_length);
    host[host_length] = '\0';

    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    struct addrinfo *found = nullptr;
    int lookup = getaddrinfo(host_length > 0 ? host : nullptr, colon + 1, &hints, &found);
    if (lookup != 0) {
        complain(address, gai_strerror(lookup));
        return -1;
    }
    int fd = -1;
    int error = 0;
    for (struct addrinfo *at = found; at != nullptr && fd < 0; at = at->ai_next) {
        fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, at->ai_addr, at->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
            error = errno;
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0)
        complain(address, strerror(error));
    return fd;
}

// A decimal number that is the whole of TEXT, or -1.
long whole_number(const char *text)
{
    if (text == nullptr || text[0] < '0' || text[0] > '9')
        return -1;
    char *end;
    errno = 0;
    long value = strtol(text, &end, 10);
    return *end == '\0' && errno == 0 ? value : -1;
}

} // namespace

int take_activated_socket()
{
    constexpr int first_passed = 3;
    // A plain CGI request asks this too: one look-up when nothing was passed.
    if (whole_number(getenv("LISTEN_FDS")) < 1 ||
        whole_number(getenv("LISTEN_PID")) != static_cast<long>(getpid()))
        return -1;
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    if (fcntl(first_passed, F_SETFD, FD_CLOEXEC) != 0)
        return -1;
    return first_passed;
}

bool is_listening_socket(int fd)
{
    int listening = 0;
    socklen_t size = sizeof listening;
    return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0;
}

int listen_on(const char *address, char *socket_path, size_t size)
{
    socket_path[0] = '\0';
    const char *path = strncmp(address, "unix:", 5) == 0 ? address + 5
                       : address[0] == '/'              ? address
                                                        : nullptr;
    if (path == nullptr)
        return listen_tcp(address);
    int fd = listen_unix(address, path);
    if (fd >= 0 && strlen(path) < size)
        strcpy(socket_path, path);
    return fd;
}

} // namespace fastcgi
} // namespace norvel
