// SPDX-License-Identifier: MIT
#include "spool_watch.h"

#include <errno.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "text.h"

namespace norvel_run {

// Counts the distinct names written to in one directory, from inotify events. start() opens the
// descriptor and adds the watch; events then queue in the kernel until files_written() drains them
// into a set. print() drains them first too, so its report is current.
SpoolWatch::~SpoolWatch()
{
    if (fd_ >= 0)
        close(fd_);
}

bool SpoolWatch::start(const std::string &directory, std::string &error)
{
    directory_ = directory;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || inotify_add_watch(fd_, directory.c_str(), IN_MODIFY | IN_ONLYDIR) < 0) {
        error = "--spool: cannot watch '" + visible(directory) + "': " + strerror(errno);
        return false;
    }
    return true;
}

size_t SpoolWatch::files_written()
{
    alignas(inotify_event) char buffer[16384];
    ssize_t got;
    // The descriptor is non-blocking, so read() fails once the queue is empty, which ends the
    // loop.
    while (fd_ >= 0 && (got = read(fd_, buffer, sizeof buffer)) > 0) {
        for (char *at = buffer; at < buffer + got;) {
            const inotify_event *event = reinterpret_cast<const inotify_event *>(at);
            if ((event->mask & IN_MODIFY) != 0 && event->len > 0)
                written_.insert(event->name);
            // Events vary in length: len covers the name and its padding after the fixed header.
            at += sizeof(inotify_event) + event->len;
        }
    }
    return written_.size();
}

void SpoolWatch::print(FILE *out)
{
    size_t files = files_written();
    fputs("== spool\n", out);
    if (files == 0)
        fprintf(out, "no body was spooled in %s\n", visible(directory_).c_str());
    else
        fprintf(out, "%zu bod%s spooled in %s\n", files, files == 1 ? "y was" : "ies were",
                visible(directory_).c_str());
}

} // namespace norvel_run
