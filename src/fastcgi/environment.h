/* SPDX-License-Identifier: MIT */
// The environment a request's program sees: the request's parameters,
// then the process's own environment without any CGI request variable.
#ifndef NORVEL_FASTCGI_ENVIRONMENT_H
#define NORVEL_FASTCGI_ENVIRONMENT_H

#include <stddef.h>

namespace norvel {
namespace fastcgi {

// Remembers the environment the process started with, and the part of it
// that requests inherit.  False when memory runs out.
bool capture_startup_environment();

// Builds the environment of a request from the SIZE bytes of its PARAMS
// stream, malformed when the pairs' lengths do not add up.  A pair whose
// name is empty or holds "=" or NUL is left out; a value ends at its first
// NUL.  A name that comes again keeps its first place and takes the later
// value.  The environment's strings are the parameters themselves,
// rewritten in place as "NAME=VALUE": PARAMS must have room for SIZE + 1
// bytes, and stay as they are for as long as the environment is in place.
// Whatever the result, PARAMS no longer holds the stream.
enum class build_status { built, malformed, no_memory };
build_status build_request_environment(unsigned char *params, size_t size);

// Makes the last environment built what getenv() sees.
void install_request_environment();

// Puts back the environment the process started with.
void restore_startup_environment();

// Releases every environment built; the startup one is put back first.
void release_environments();

} // namespace fastcgi
} // namespace norvel

#endif
