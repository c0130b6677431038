// SPDX-License-Identifier: MIT
// Saving a file of the last form load: CGI_file_write().
#include <errno.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "intake/files.h"
#include "spool/spool.h"

namespace norvel {
namespace {

// Whether FILE's bytes lie in the spool's mapping.
bool in_spool(const CGI_file &file, const spool_map &spool)
{
    if (spool.at == nullptr || file.data < spool.at)
        return false;
    size_t offset = static_cast<size_t>(file.data - spool.at);
    return offset <= spool.size && file.size <= spool.size - offset;
}

// The errors with which copy_file_range() refuses a pair of files that
// write() may still serve: another file system, a target that is not a
// regular file or is open for appending, a kernel without the call.
bool kernel_copy_refused(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF;
}

// Copies SIZE bytes from OFFSET of the spool file to FD by the kernel, as
// far as it will; the bytes copied go to *DONE.  False when a copy failed
// for a reason that write() would meet as well.  The call goes through
// syscall(): glibc's copy_file_range() would make every program that loads
// the library resolve one more symbol version when it starts.
bool copy_by_kernel(const spool_map &spool, size_t offset, size_t size, int fd, size_t *done)
{
    *done = 0;
    loff_t from = static_cast<loff_t>(offset);
    while (*done < size) {
        long copied = syscall(SYS_copy_file_range, spool.fd, &from, fd, nullptr, size - *done, 0u);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0)
            return kernel_copy_refused(errno);
        if (copied == 0)
            return true;
        *done += static_cast<size_t>(copied);
    }
    return true;
}

} // namespace
} // namespace norvel

extern "C" int CGI_file_write(const CGI_file *file, int fd)
{
    using namespace norvel;
    if (file == nullptr) {
        errno = EINVAL;
        return EOF;
    }
    size_t done = 0;
    if (in_spool(*file, cgi_form_spool)) {
        size_t offset = static_cast<size_t>(file->data - cgi_form_spool.at);
        if (!copy_by_kernel(cgi_form_spool, offset, file->size, fd, &done))
            return EOF;
    }
    // What the kernel did not copy, and a file in memory, go by write().
    return write_all(fd, file->data + done, file->size - done) ? 0 : EOF;
}
