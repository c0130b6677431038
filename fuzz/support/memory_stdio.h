/* SPDX-License-Identifier: MIT */
// Standard input and output in memory, for targets that load a body or
// capture a page.  Each is a memory file (memfd) put in place of the file
// descriptor once; every input then only rewrites or rewinds it, which costs
// a few system calls and allocates nothing.
#ifndef NORVEL_FUZZ_MEMORY_STDIO_H
#define NORVEL_FUZZ_MEMORY_STDIO_H

#include <stdio.h>
#include <stdio_ext.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "support/check.h"

namespace norvel_fuzz {

// Puts a new memory file in place of descriptor FD.
inline void memory_file_as(int fd, const char *name)
{
    int memory = memfd_create(name, 0);
    FUZZ_CHECK(memory >= 0);
    FUZZ_CHECK(dup2(memory, fd) == fd);
    close(memory);
}

// Makes standard input hold exactly BODY, read from its start, and makes
// the stdio stream forget what it buffered or flagged for an earlier input.
inline void feed_stdin(const std::string &body)
{
    static bool in_memory = false;
    if (!in_memory) {
        memory_file_as(STDIN_FILENO, "norvel-fuzz-stdin");
        in_memory = true;
    }
    FUZZ_CHECK(ftruncate(STDIN_FILENO, 0) == 0);
    FUZZ_CHECK(pwrite(STDIN_FILENO, body.data(), body.size(), 0) ==
               static_cast<ssize_t>(body.size()));
    FUZZ_CHECK(lseek(STDIN_FILENO, 0, SEEK_SET) == 0);
    __fpurge(stdin);
    clearerr(stdin);
}

// Standard output goes to memory; everything written to it since the last
// call of take_stdout() (or since the first) is what take_stdout() returns.
inline void capture_stdout()
{
    static bool in_memory = false;
    fflush(stdout);
    if (!in_memory) {
        memory_file_as(STDOUT_FILENO, "norvel-fuzz-stdout");
        in_memory = true;
    }
    FUZZ_CHECK(ftruncate(STDOUT_FILENO, 0) == 0);
    FUZZ_CHECK(lseek(STDOUT_FILENO, 0, SEEK_SET) == 0);
}

// What was written since capture_stdout(), flushed first; the capture then
// starts afresh.
inline std::string take_stdout()
{
    FUZZ_CHECK(fflush(stdout) == 0);
    off_t size = lseek(STDOUT_FILENO, 0, SEEK_CUR);
    FUZZ_CHECK(size >= 0);
    std::string written(static_cast<size_t>(size), '\0');
    FUZZ_CHECK(pread(STDOUT_FILENO, &written[0], written.size(), 0) == size);
    capture_stdout();
    return written;
}

} // namespace norvel_fuzz

#endif
