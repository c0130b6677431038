// SPDX-License-Identifier: MIT
// Which worker of a pool holds the other end of a connection: norvel-run
// --workers shows it for each answer.
#ifndef NORVEL_RUN_WORKER_FINDER_H
#define NORVEL_RUN_WORKER_FINDER_H

#include <sys/types.h>

#include <vector>

namespace norvel_run {

// The child processes of PID, from /proc; empty when they cannot be read.
std::vector<pid_t> children_of(pid_t pid);

// The process among CANDIDATES that holds the other end of FD, a connected
// Unix socket, or -1 when none of them does or it cannot be told.
pid_t holder_of_peer(int fd, const std::vector<pid_t> &candidates);

} // namespace norvel_run

#endif
