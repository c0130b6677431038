// SPDX-License-Identifier: MIT
// Every client connection a responder keeps, and the one wait on all of
// them and the listening socket together.
//
// Connections are kept for as long as the client keeps them: there is no
// bound but the descriptor limit.  The wait is an epoll set, so its cost
// does not grow with the number of idle connections, and readiness is
// taken from one batch of events after another, so that busy connections
// take turns.
#ifndef NORVEL_FASTCGI_CONNECTION_SET_H
#define NORVEL_FASTCGI_CONNECTION_SET_H

#include <signal.h>
#include <stddef.h>

#include "fastcgi/connection.h"

namespace norvel {
namespace fastcgi {

// Watches the listening socket FD; false when the epoll set cannot be made.
// In a pool every worker waits on the same socket: only one of them is
// woken for each new connection.
bool watch_listener(int fd);

// Stops watching the listening socket (it is left open).
void unwatch_listener();

// Watches FD, the end on which other workers hand connections over
// (handoff.h), or stops watching it (it is left open).
bool watch_handoff(int fd);
void unwatch_handoff();

// Watches FD, an eventfd that a signal handler writes to: a write ends the
// wait, and is not reported as a source.  False when it cannot be watched.
bool watch_wake(int fd);

// Takes over FD, a connected socket, and watches it; nullptr (and FD
// closed) when memory runs out.
connection *add_connection(int fd, int timeout_ms);

// Closes CONN and forgets it; CONN is invalid afterwards.  It leaves the
// epoll set before its descriptor is closed: the socket may live on
// elsewhere (handed over between workers, in either direction), and the
// set would otherwise go on reporting it.
void drop_connection(connection *conn);

// Forgets CONN, whose socket lives on elsewhere (handed to another
// process), as drop_connection() does.  CONN is invalid afterwards.
void detach_connection(connection *conn);

// The open connections whose buffers are empty, up to MAX into CONNS;
// returns how many.
size_t idle_connections(connection **conns, size_t max);

size_t connection_count();

// The open connection that brought a request least recently, or nullptr.
connection *oldest_connection();

// Whether TEST holds for any open connection.
bool any_connection(bool (*test)(const connection *));

// Closes every connection and the epoll set.
void drop_every_connection();

enum class source { none, listener, handoff, connection };

// The next ready source from the batch in hand.  *CONN is set for a
// connection.
source next_in_batch(connection **conn);

// Takes the sources ready now into a new batch, when the one in hand is
// used up; does not wait.
void take_ready_now();

// Blocks until something is ready, with MASK as the signal mask during the
// wait (as epoll_pwait() takes it); returns at once on a signal.
void wait_for_readiness(const sigset_t *mask);

// Waits up to MS milliseconds until something is ready, into a new batch.
void wait_for_readiness_within(int ms);

} // namespace fastcgi
} // namespace norvel

#endif
