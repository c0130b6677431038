/* SPDX-License-Identifier: MIT */
// Kept connections handed from a worker that a SIGHUP replaces to the
// workers that go on, so that the server never sees one closed while it
// may still write a request on it.
//
// The supervisor makes one datagram socket pair before it starts any
// worker, and every worker inherits both ends: a worker hands connections
// over by sending their descriptors (SCM_RIGHTS) on the first end, and any
// worker that is not stopping takes them from the second.  A connection
// handed over is the same socket, with whatever the server has written on
// it still unread in the kernel; the worker that hands it over has read
// nothing of it that it did not serve.
#ifndef NORVEL_FASTCGI_HANDOFF_H
#define NORVEL_FASTCGI_HANDOFF_H

#include <stddef.h>

namespace norvel {
namespace fastcgi {

// The value that a supervisor's SIGTERM carries (sigqueue()) when it asks a
// worker to hand its idle connections over before it ends; a SIGTERM
// without it asks the worker only to stop.
constexpr int hand_over_signal_value = 0x4e48; // "NH"

// Supervisor: makes the pair, and the "NORVEL_FASTCGI_HANDOFF=SEND,RECEIVE"
// entry that goes into every worker's environment.  Null when the pair
// cannot be made: the pool then works without handing anything over.
const char *make_handoff_channel();

// Supervisor, in a child between fork() and execve(): lets the pair
// survive the execve().  Calls only async-signal-safe functions.
void keep_handoff_channel();

// Supervisor: closes its ends.
void close_handoff_channel();

// Worker: takes the pair that NORVEL_FASTCGI_HANDOFF names, when it names
// two datagram sockets, and takes the variable out of the environment, so
// that no child of the program inherits either.  Returns the receiving
// end, or -1 when there is none.
int take_handoff_channel();

// Worker: sends the COUNT descriptors of FDS to the workers that go on,
// waiting up to TIMEOUT_MS for room.  True when they were sent; the
// caller's copies are then its to close.
bool hand_over(const int *fds, size_t count, int timeout_ms);

// Worker: takes descriptors sent by another worker, up to MAX into FDS,
// without waiting; returns how many (0 when none is waiting or it fails).
size_t take_handed(int *fds, size_t max);

// Worker: whether the pair was taken, and closes it.
bool has_handoff_channel();
void drop_handoff_channel();

// The most descriptors one message carries.
constexpr size_t max_handed = 64;

} // namespace fastcgi
} // namespace norvel

#endif
