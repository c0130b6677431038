/* SPDX-License-Identifier: MIT */
// The library is compiled with hidden visibility, so that nothing but its
// public interface is exported.  Every declaration of the public header is
// that interface: include it through this file, and only through it, so
// that the CGI_ functions and cgidata get default visibility.
#ifndef NORVEL_SRC_EXPORT_H
#define NORVEL_SRC_EXPORT_H

#pragma GCC visibility push(default)
#include "norvel.h"
#pragma GCC visibility pop

#endif
