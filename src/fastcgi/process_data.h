// SPDX-License-Identifier: MIT
// The C library's data that the FastCGI mode changes for each request: the
// environment and standard error.  In the shared object they are looked up
// by name the first time the mode needs them, not bound when the library
// is loaded: a data symbol cannot be bound lazily, and a plain CGI
// request, which never touches them, would pay a symbol look-up for each
// on every run.  The static archive's copy refers to them directly.
#ifndef NORVEL_FASTCGI_PROCESS_DATA_H
#define NORVEL_FASTCGI_PROCESS_DATA_H

#include <stdio.h>

namespace norvel {
namespace fastcgi {

// The process's `environ` variable, the one getenv() reads; null when it
// cannot be found, and then the FastCGI mode does not start.
char ***process_environ();

// The process's `stderr` variable, or null, as above.
FILE **process_stderr();

} // namespace fastcgi
} // namespace norvel

#endif
