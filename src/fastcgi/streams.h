/* SPDX-License-Identifier: MIT */
// Standard input, output and error of the request in hand, as stdio
// streams over the connection's records.
//
// The streams are made once, with fopencookie(), and put in place of the
// process's stdin, stdout and stderr for as long as requests are served,
// so that the program's own printf(), fwrite(), fread() and the library's
// writers all reach the request.  Output goes out in STDOUT and STDERR
// records whenever stdio writes its buffer: when the program flushes,
// when the 64 KiB buffer of standard output fills, and when the request
// ends; standard error is unbuffered.  The library's writers do not flush
// while the streams are in place.
#ifndef NORVEL_FASTCGI_STREAMS_H
#define NORVEL_FASTCGI_STREAMS_H

namespace norvel {
namespace fastcgi {

// Makes the three streams and puts them in place.  False when they cannot
// be made; the process's streams are then left as they were.
bool install_streams();

// Ends the request in hand: what standard output still holds, the empty
// STDOUT record and END_REQUEST go out together, in one send when they
// fit.  False when the send failed.
bool send_request_end();

// Forgets what the streams hold from the request that ended: unread
// input, output that could not be sent, and the end-of-file and error
// flags.
void reset_streams();

// Puts the process's own streams back and closes the request streams.
void restore_streams();

} // namespace fastcgi
} // namespace norvel

#endif
