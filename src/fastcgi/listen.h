/* SPDX-License-Identifier: MIT */
// Finding the socket to take requests from: the listening socket a server
// or spawner hands over as standard input, the one systemd passes, or one
// opened on an address.
#ifndef NORVEL_FASTCGI_LISTEN_H
#define NORVEL_FASTCGI_LISTEN_H

#include <stddef.h>

namespace norvel {
namespace fastcgi {

// Whether FD is a socket in the listening state.
bool is_listening_socket(int fd);

// The socket systemd passes (descriptor 3) when LISTEN_PID is this
// process's id and LISTEN_FDS is at least 1, or -1.  When it is taken,
// LISTEN_PID, LISTEN_FDS and LISTEN_FDNAMES leave the environment, so that
// no child takes them for its own, and the descriptor is closed on exec.
// Only the first socket passed is used.
int take_activated_socket();

// Opens a listening socket on ADDRESS: "unix:PATH", an absolute PATH, or
// HOST:PORT (an IPv6 host in brackets).  Returns the descriptor, or -1 with
// a line on standard error saying why.  The path of a Unix socket goes to
// SOCKET_PATH (SIZE bytes), which is left empty for TCP.
int listen_on(const char *address, char *socket_path, size_t size);

} // namespace fastcgi
} // namespace norvel

#endif
