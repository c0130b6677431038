// SPDX-License-Identifier: MIT
// The spool: where a large body goes instead of memory.  A program names a
// directory and a threshold with CGI_set_spool(); a load then writes a body
// above the threshold into a file of its own there, which no other process
// can open and which no longer has a name, and reads it back through a
// mapping.
#ifndef NORVEL_SPOOL_SPOOL_H
#define NORVEL_SPOOL_SPOOL_H

#include <stddef.h>

namespace norvel {

// Whether a body of LENGTH bytes goes to the spool.
bool spools(size_t length);

// A new spool file, open for reading and writing, that has no name in the
// directory: made with O_TMPFILE where the file system allows it, else
// created under a random name with mode 0600 and unlinked at once.  -1, with
// errno set, when no file can be made.
int open_spool_file();

// The same in the directory DIRECTORY_FD, by the named route alone (the
// one used where O_TMPFILE is refused).
int open_named_spool_file(int directory_fd);

// Writes the SIZE bytes at BYTES to FD, across short writes and signals.
// False, with errno set, when a write fails.
bool write_all(int fd, const char *bytes, size_t size);

// A spool file and the mapping of it that a load's strings point into.
struct spool_map {
    char *at = nullptr; // the mapping, or null when there is none
    size_t size = 0;    // the bytes mapped
    int fd = -1;
};

// Maps the first SIZE bytes of the spool file FD, privately and writable:
// what the parser writes stays in the process and never reaches the file.
// False, with nothing mapped, when the mapping cannot be made.
bool map_spool_file(int fd, size_t size, spool_map *map);

// Unmaps the mapping and closes the file; a map with neither is left alone.
void close_spool_map(spool_map *map);

// How the rooms that keep a load's state between requests release its
// spool map: close_spool_map() once CGI_set_spool() has been called (no
// map can exist before), null until then.  CGI_cleanup() reaches the spool
// through this pointer alone, so that a program that never spools neither
// links (from libnorvel.a) nor binds the spool's system calls.
inline void (*release_spool_map)(spool_map *map) = nullptr;

} // namespace norvel

#endif
