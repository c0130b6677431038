// SPDX-License-Identifier: MIT
#include "fastcgi/connection_set.h"

#include <stdlib.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace norvel {
namespace fastcgi {
namespace {

int epoll_fd = -1;
int listener_fd = -1;
int handoff_fd = -1;
// Mark the listening socket's, the handoff end's and the wake-up's events;
// a connection's carry its address.
char listener_mark;
char handoff_mark;
char wake_mark;

// The open connections in no particular order. Each one's slot is its index here, so that it can
// be removed without a search.
connection **open_list = nullptr;
size_t open_count = 0;
size_t open_capacity = 0;

// Events from the last epoll_pwait(); those in batch[batch_next, batch_size) are still to be
// taken.
constexpr int batch_capacity = 64;
struct epoll_event batch[batch_capacity];
int batch_size = 0;
int batch_next = 0;

bool ensure_epoll()
{
    if (epoll_fd < 0)
        epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    return epoll_fd >= 0;
}

bool grow_open_list()
{
    if (open_count < open_capacity)
        return true;
    // Capacity goes 64, 128, 256 and so on. If realloc() fails, the old list is still valid and
    // stays in use.
    size_t wanted = open_capacity > 0 ? open_capacity * 2 : 64;
    void *grown = realloc(open_list, wanted * sizeof *open_list);
    if (grown == nullptr)
        return false;
    open_list = static_cast<connection **>(grown);
    open_capacity = wanted;
    return true;
}

// Events of the batch not yet taken may name a connection being dropped:
// they are cleared, so that none is taken after it is freed.
void forget_pending_events(const void *owner)
{
    for (int i = batch_next; i < batch_size; i++) {
        if (batch[i].data.ptr == owner)
            batch[i].data.ptr = nullptr;
    }
}

void fill_batch(int timeout, const sigset_t *mask)
{
    int ready = epoll_pwait(epoll_fd, batch, batch_capacity, timeout, mask);
    // A time-out, a signal or an error all leave an empty batch, and the caller's loop decides
    // what comes next. Untaken events are overwritten, but the registrations are level-triggered,
    // so a socket that is still ready is reported again.
    batch_size = ready > 0 ? ready : 0;
    batch_next = 0;
}

} // namespace

bool watch_listener(int fd)
{
    if (!ensure_epoll())
        return false;
    struct epoll_event event = {};
    // When several processes watch the same socket through their own epoll sets, EPOLLEXCLUSIVE
    // keeps a new connection from waking all of them.
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    event.data.ptr = &listener_mark;
    if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) != 0)
        return false;
    listener_fd = fd;
    return true;
}

void unwatch_listener()
{
    if (listener_fd < 0)
        return;
    epoll_ctl(epoll_fd, EPOLL_CTL_DEL, listener_fd, nullptr);
    forget_pending_events(&listener_mark);
    listener_fd = -1;
}

// Every worker waits on the same end: one of them is woken for each
// message.
bool watch_handoff(int fd)
{
    if (!ensure_epoll())
        return false;
    struct epoll_event event = {};
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    event.data.ptr = &handoff_mark;
    if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) != 0)
        return false;
    handoff_fd = fd;
    return true;
}

void unwatch_handoff()
{
    if (handoff_fd < 0)
        return;
    epoll_ctl(epoll_fd, EPOLL_CTL_DEL, handoff_fd, nullptr);
    forget_pending_events(&handoff_mark);
    handoff_fd = -1;
}

bool watch_wake(int fd)
{
    if (!ensure_epoll())
        return false;
    // Edge-triggered: each write wakes one wait, and the count need not be
    // read back.
    struct epoll_event event = {};
    event.events = EPOLLIN | EPOLLET;
    event.data.ptr = &wake_mark;
    return epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) == 0;
}

// Takes over FD: every failure path closes it, and the caller gets null.
connection *add_connection(int fd, int timeout_ms)
{
    connection *conn = static_cast<connection *>(malloc(sizeof(connection)));
    // Room in the list is secured before the socket is registered, so nothing can fail after
    // epoll_ctl() succeeds.
    if (conn == nullptr || !ensure_epoll() || !grow_open_list()) {
        free(conn);
        close(fd);
        return nullptr;
    }
    *conn = connection();
    // open_connection() has already closed FD when it fails, so only the object is freed.
    if (!open_connection(conn, fd, timeout_ms)) {
        free(conn);
        return nullptr;
    }
    struct epoll_event event = {};
    event.events = EPOLLIN;
    event.data.ptr = conn;
    if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) != 0) {
        close_connection(conn);
        free(conn);
        return nullptr;
    }
    conn->slot = open_count;
    open_list[open_count++] = conn;
    return conn;
}

void drop_connection(connection *conn)
{
    forget_pending_events(conn);
    size_t slot = conn->slot;
    open_list[slot] = open_list[--open_count];
    open_list[slot]->slot = slot;
    // Closing the descriptor takes it out of the epoll set only when no
    // other descriptor refers to the socket.  One handed over from another
    // worker may still be open there, for a moment after this process took
    // it, and the set would go on reporting the socket with CONN, freed.
    if (epoll_fd >= 0 && conn->fd >= 0)
        epoll_ctl(epoll_fd, EPOLL_CTL_DEL, conn->fd, nullptr);
    close_connection(conn);
    free(conn);
}

void detach_connection(connection *conn)
{
    drop_connection(conn);
}

size_t idle_connections(connection **conns, size_t max)
{
    size_t found = 0;
    for (size_t i = 0; i < open_count && found < max; i++) {
        if (open_list[i]->start == open_list[i]->end)
            conns[found++] = open_list[i];
    }
    return found;
}

size_t connection_count()
{
    return open_count;
}

// Null when no connection is open. On equal last_used values the first one in the list wins.
connection *oldest_connection()
{
    connection *oldest = nullptr;
    for (size_t i = 0; i < open_count; i++) {
        if (oldest == nullptr || open_list[i]->last_used < oldest->last_used)
            oldest = open_list[i];
    }
    return oldest;
}

bool any_connection(bool (*test)(const connection *))
{
    for (size_t i = 0; i < open_count; i++) {
        if (test(open_list[i]))
            return true;
    }
    return false;
}

void drop_every_connection()
{
    while (open_count > 0)
        drop_connection(open_list[open_count - 1]);
    free(open_list);
    open_list = nullptr;
    open_capacity = 0;
    batch_size = batch_next = 0;
    listener_fd = -1;
    handoff_fd = -1;
    if (epoll_fd >= 0)
        close(epoll_fd);
    epoll_fd = -1;
}

source next_in_batch(connection **conn)
{
    while (batch_next < batch_size) {
        void *owner = batch[batch_next++].data.ptr;
        if (owner == nullptr || owner == &wake_mark)
            continue;
        if (owner == &listener_mark)
            return source::listener;
        if (owner == &handoff_mark)
            return source::handoff;
        *conn = static_cast<connection *>(owner);
        return source::connection;
    }
    return source::none;
}

void take_ready_now()
{
    // A batch not yet used up is kept, since refilling would overwrite it.
    if (epoll_fd >= 0 && batch_next >= batch_size)
        fill_batch(0, nullptr);
}

void wait_for_readiness(const sigset_t *mask)
{
    // Waits without limit; MASK applies only during the wait. What arrived is then taken through
    // next_in_batch() or next_ready().
    if (epoll_fd >= 0)
        fill_batch(-1, mask);
}

void wait_for_readiness_within(int ms)
{
    if (epoll_fd >= 0)
        fill_batch(ms, nullptr);
}

} // namespace fastcgi
} // namespace norvel
