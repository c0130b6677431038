/* SPDX-License-Identifier: MIT */
// The responder's loop behind CGI_accept().
#ifndef NORVEL_FASTCGI_ACCEPT_H
#define NORVEL_FASTCGI_ACCEPT_H

namespace norvel {
namespace fastcgi {

// Serves the connected socket FD from the next CGI_accept() on, with no
// listening socket: CGI_accept() returns 0 once FD is closed.  For tests
// that drive the responder over a socket pair.
void serve_connection_alone(int fd);

} // namespace fastcgi
} // namespace norvel

#endif
