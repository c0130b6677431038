// SPDX-License-Identifier: MIT
#include "fastcgi/handoff.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norvel {
namespace fastcgi {
namespace {

// Passes open descriptors between processes over a Unix datagram socket pair. One process makes
// the pair and formats both numbers into an environment entry; a child clears close-on-exec before
// its execve(), and the program started there reads the entry back into its own two ends. From
// then on one message carries a batch of descriptors from the sending end to whichever process
// reads the receiving end first. An end of -1 means there is no channel, and sending and taking
// then give up at once.
constexpr char handoff_variable[] = "NORVEL_FASTCGI_HANDOFF";

// The supervisor's ends, and the entry naming them.
int made[2] = {-1, -1};
// Static, since make_handoff_channel() returns a pointer to it; the next successful call rewrites
// it.
char entry[64];

// A worker's ends.
int send_end = -1;
int receive_end = -1;

bool is_datagram_socket(int fd)
{
    int type = 0;
    socklen_t size = sizeof type;
    return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 &&
           type == SOCK_DGRAM;
}

// Moves FD to 3 or above, so that the descriptors a worker is given
// (0, its listening socket) cannot land on it.
int above_standard(int fd)
{
    if (fd >= 3)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // Closed even when the duplication failed, so the caller owns only the result, which may be
    // -1.
    close(fd);
    return moved;
}

// "SEND,RECEIVE" into *SEND and *RECEIVE.
bool parse_ends(const char *text, int *send, int *receive)
{
    char *end;
    long first = strtol(text, &end, 10);
    if (end == text || *end != ',')
        return false;
    const char *second_text = end + 1;
    long second = strtol(second_text, &end, 10);
    // The second number must end the text, and the upper bound keeps both casts to int in range:
    // "7,8" passes, "7,8x" and "2,8" do not.
    if (end == second_text || *end != '\0' || first < 3 || second < 3 || first > 1 << 20 ||
        second > 1 << 20)
        return false;
    *send = static_cast<int>(first);
    *receive = static_cast<int>(second);
    return true;
}

bool wait_for_room(int fd, int timeout_ms)
{
    struct pollfd entry_poll = {fd, POLLOUT, 0};
    for (;;) {
        int ready = poll(&entry_poll, 1, timeout_ms);
        if (ready > 0)
            return (entry_poll.revents & POLLOUT) != 0;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

const char *make_handoff_channel()
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0)
        return nullptr;
    made[0] = above_standard(pair[0]);
    made[1] = above_standard(pair[1]);
    if (made[0] < 0 || made[1] < 0) {
        // One end may be valid: this closes it and resets both to -1.
        close_handoff_channel();
        return nullptr;
    }
    snprintf(entry, sizeof entry, "%s=%d,%d", handoff_variable, made[0], made[1]);
    return entry;
}

void keep_handoff_channel()
{
    for (int fd : made) {
        if (fd >= 0)
            fcntl(fd, F_SETFD, 0);
    }
}

void close_handoff_channel()
{
    for (int &fd : made) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

int take_handoff_channel()
{
    const char *text = getenv(handoff_variable);
    int send = -1;
    int receive = -1;
    bool named = text != nullptr && parse_ends(text, &send, &receive);
    // Comes after parsing, because TEXT points into the environment; a rejected entry is removed
    // too.
    unsetenv(handoff_variable);
    if (!named || !is_datagram_socket(send) || !is_datagram_socket(receive))
        return -1;
    // Close-on-exec had to be off to get through execve(); it is set again here.
    fcntl(send, F_SETFD, FD_CLOEXEC);
    fcntl(receive, F_SETFD, FD_CLOEXEC);
    send_end = send;
    receive_end = receive;
    return receive_end;
}

bool hand_over(const int *fds, size_t count, int timeout_ms)
{
    if (send_end < 0 || count == 0 || count > max_handed)
        return false;
    // One byte of real data goes along, so success is a return of 1 and the receiver can test for
    // more than 0.
    char byte = 0;
    struct iovec piece = {&byte, 1};
    alignas(struct cmsghdr) char control[CMSG_SPACE(max_handed * sizeof(int))];
    memset(control, 0, sizeof control);
    struct msghdr message = {};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(count * sizeof(int));
    struct cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(count * sizeof(int));
    memcpy(CMSG_DATA(header), fds, count * sizeof(int));
    for (;;) {
        // A datagram goes whole or not at all, so a retry never sends part of the descriptors
        // twice.
        if (sendmsg(send_end, &message, MSG_DONTWAIT | MSG_NOSIGNAL) == 1)
            return true;
        if (errno == EINTR)
            continue;
        // The receivers' queue is full: wait a little for them.
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait_for_room(send_end, timeout_ms))
            return false;
    }
}

size_t take_handed(int *fds, size_t max)
{
    if (receive_end < 0)
        return 0;
    char byte;
    struct iovec piece = {&byte, 1};
    alignas(struct cmsghdr) char control[CMSG_SPACE(max_handed * sizeof(int))];
    struct msghdr message = {};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do
        got = recvmsg(receive_end, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    struct cmsghdr *header = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr;
    if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
        return 0;
    // The header's length gives the count: with a 16-byte header and 4-byte ints, 28 gives (28 -
    // 16) / 4 = 3.
    size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    int received[max_handed];
    memcpy(received, CMSG_DATA(header), count * sizeof(int));
    // Descriptors beyond MAX are not the caller's to take: closed.
    size_t taken = count < max ? count : max;
    memcpy(fds, received, taken * sizeof(int));
    for (size_t i = taken; i < count; i++)
        close(received[i]);
    return taken;
}

bool has_handoff_channel()
{
    return send_end >= 0;
}

// A watched receiving end must go through unwatch_handoff() first: other processes may hold the
// same socket, so closing it here need not end its events.
void drop_handoff_channel()
{
    if (send_end >= 0)
        close(send_end);
    if (receive_end >= 0)
        close(receive_end);
    send_end = receive_end = -1;
}

} // namespace fastcgi
} // namespace norvel
