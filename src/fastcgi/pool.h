// SPDX-License-Identifier: MIT
// A pool of workers: the program run again N times on one listening
// socket, each a responder of its own, and the process that started them
// their supervisor.
#ifndef NORVEL_FASTCGI_POOL_H
#define NORVEL_FASTCGI_POOL_H

namespace norvel {
namespace fastcgi {

// The number of workers NORVEL_FASTCGI_WORKERS asks for: 0 when it is unset
// or empty, -1 (said on standard error) when it is not a number from 1 to
// 1024.
int requested_workers();

// Runs COUNT workers on LISTENER until SIGTERM or SIGINT, and returns when
// the last one has ended.  False (said on standard error) when the pool
// cannot be started: the program's path or arguments cannot be found, or
// memory runs out.
bool supervise(int listener, int count);

} // namespace fastcgi
} // namespace norvel

#endif
