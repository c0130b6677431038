/* SPDX-License-Identifier: MIT */
/*
 * The floor for any FastCGI responder behind a server: it frames records
 * and answers every request with the same bytes, the contents of the file
 * named by its argument (a whole CGI response: header lines, an empty
 * line, the body), and does nothing else.  It takes connections from the
 * listening socket on standard input, as a responder does, keeps every one
 * the server opens and waits on all of them with epoll, so the number of
 * connections costs it nothing.  Several processes may share the socket.
 *
 * usage: bench_fastcgi_floor ANSWER-FILE
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

enum {
    begin_request = 1,
    end_request = 3,
    params = 4,
    stdin_stream = 5,
    stdout_stream = 6,
    keep_connection = 1,
    header_size = 8,
    buffer_size = 65536 + 2 * header_size,
};

struct connection {
    int fd;
    size_t used;
    int keep;
    unsigned char buffer[buffer_size];
};

static unsigned char *answer;
static size_t answer_size;

static void put_header(unsigned char *at, int type, unsigned id, size_t length, size_t padding)
{
    at[0] = 1;
    at[1] = (unsigned char)type;
    at[2] = (unsigned char)(id >> 8);
    at[3] = (unsigned char)id;
    at[4] = (unsigned char)(length >> 8);
    at[5] = (unsigned char)length;
    at[6] = (unsigned char)padding;
    at[7] = 0;
}

static int send_all(int fd, struct iovec *pieces, int count)
{
    while (count > 0) {
        ssize_t sent = writev(fd, pieces, count);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                /* The server reads its answers at once; a full socket
                 * buffer is rare enough to wait on without epoll. */
                usleep(100);
                continue;
            }
            return 0;
        }
        while (count > 0 && (size_t)sent >= pieces->iov_len) {
            sent -= (ssize_t)pieces->iov_len;
            pieces++;
            count--;
        }
        if (count > 0) {
            pieces->iov_base = (char *)pieces->iov_base + sent;
            pieces->iov_len -= (size_t)sent;
        }
    }
    return 1;
}

/* The answer to request ID: one STDOUT record of the fixed bytes, the end
 * of the stream and END_REQUEST, in one write. */
static int answer_request(struct connection *conn, unsigned id)
{
    unsigned char head[header_size];
    unsigned char tail[2 * header_size + 8];
    static const unsigned char padding[8];
    size_t pad = (8 - answer_size % 8) % 8;
    put_header(head, stdout_stream, id, answer_size, pad);
    put_header(tail, stdout_stream, id, 0, 0);
    put_header(tail + header_size, end_request, id, 8, 0);
    memset(tail + 2 * header_size, 0, 8);
    struct iovec pieces[4] = {{head, sizeof head},
                              {answer, answer_size},
                              {(void *)padding, pad},
                              {tail, sizeof tail}};
    return send_all(conn->fd, pieces, 4);
}

/* Handles every whole record in the buffer; 0 when the connection is to
 * be closed. */
static int handle_records(struct connection *conn)
{
    size_t at = 0;
    int open = 1;
    while (open && conn->used - at >= header_size) {
        const unsigned char *h = conn->buffer + at;
        unsigned id = (unsigned)h[2] << 8 | h[3];
        size_t length = (size_t)h[4] << 8 | h[5];
        size_t whole = header_size + length + h[6];
        if (conn->used - at < whole)
            break;
        if (h[1] == begin_request && length >= 3)
            conn->keep = (h[header_size + 2] & keep_connection) != 0;
        else if (h[1] == stdin_stream && length == 0)
            open = answer_request(conn, id) && conn->keep;
        at += whole;
    }
    memmove(conn->buffer, conn->buffer + at, conn->used - at);
    conn->used -= at;
    return open;
}

static void close_connection(int poller, struct connection *conn)
{
    epoll_ctl(poller, EPOLL_CTL_DEL, conn->fd, NULL);
    close(conn->fd);
    free(conn);
}

static void accept_all(int poller, int listener)
{
    for (;;) {
        int fd = accept4(listener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        struct connection *conn = malloc(sizeof *conn);
        if (conn == NULL) {
            close(fd);
            continue;
        }
        conn->fd = fd;
        conn->used = 0;
        conn->keep = 0;
        struct epoll_event event = {.events = EPOLLIN, .data.ptr = conn};
        if (epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event) != 0) {
            close(fd);
            free(conn);
        }
    }
}

static int read_answer(const char *path)
{
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        return 0;
    answer = malloc(65535);
    answer_size = answer != NULL ? fread(answer, 1, 65535, file) : 0;
    fclose(file);
    return answer_size > 0;
}

int main(int argc, char **argv)
{
    if (argc != 2 || !read_answer(argv[1])) {
        fputs("usage: bench_fastcgi_floor ANSWER-FILE (of 1 to 65535 bytes)\n", stderr);
        return 2;
    }
    int listener = 0;
    fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
    int poller = epoll_create1(EPOLL_CLOEXEC);
    /* A mark of the listening socket in data.ptr: NULL. */
    struct epoll_event event = {.events = EPOLLIN | EPOLLEXCLUSIVE, .data.ptr = NULL};
    if (poller < 0 || epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event) != 0) {
        perror("bench_fastcgi_floor: epoll");
        return 1;
    }
    struct epoll_event ready[64];
    for (;;) {
        int count = epoll_wait(poller, ready, 64, -1);
        if (count < 0 && errno != EINTR)
            return 1;
        for (int i = 0; i < count; i++) {
            struct connection *conn = ready[i].data.ptr;
            if (conn == NULL) {
                accept_all(poller, listener);
                continue;
            }
            ssize_t got = read(conn->fd, conn->buffer + conn->used, buffer_size - conn->used);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR) ||
                (got > 0 && (conn->used += (size_t)got, !handle_records(conn))))
                close_connection(poller, conn);
        }
    }
}
