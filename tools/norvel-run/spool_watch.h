// SPDX-License-Identifier: MIT
// --spool DIR: watching the directory a program spools its bodies in, to
// tell whether a load spooled one.
#ifndef NORVEL_RUN_SPOOL_WATCH_H
#define NORVEL_RUN_SPOOL_WATCH_H

#include <stdio.h>

#include <set>
#include <string>

namespace norvel_run {

// Watches DIRECTORY with inotify from start() on.  A spool file has no
// name, but the kernel still reports the writes into it, under a name of
// the form "#INODE"; a file that is only made and closed again (as the
// library does to try a directory) is not counted.
class SpoolWatch {
public:
    ~SpoolWatch();
    // False, with ERROR set, when DIRECTORY cannot be watched.
    bool start(const std::string &directory, std::string &error);
    // Takes the events that have come; the files written so far.
    size_t files_written();
    // "== spool" and what the directory saw.
    void print(FILE *out);

private:
    std::string directory_;
    int fd_ = -1;
    std::set<std::string> written_;
};

} // namespace norvel_run

#endif
