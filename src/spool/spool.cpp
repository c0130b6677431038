// SPDX-License-Identifier: MIT
// The spool's setting, its files and their mappings.
#include "spool/spool.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "export.h"
#include "random_bits.h"

namespace norvel {
namespace {

// The spool directory, held open so that neither a change of directory
// nor one of TMPDIR moves the spool; -1 while spooling is off.
int spool_directory = -1;
size_t spool_threshold = SIZE_MAX;

// Tries for a name that no file has before giving up.
constexpr int name_attempts = 16;

int open_nameless_file(int directory_fd)
{
    // O_EXCL: the file can never be given a name with linkat().
    int fd = openat(directory_fd, ".", O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    return fd >= 0 ? fd : open_named_spool_file(directory_fd);
}

} // namespace

bool spools(size_t length)
{
    return spool_directory >= 0 && length > spool_threshold;
}

int open_named_spool_file(int directory_fd)
{
    static const char digits[] = "0123456789abcdef";
    char name[] = ".norvel-spool-0000000000000000";
    constexpr size_t prefix = sizeof ".norvel-spool-" - 1;
    for (int attempt = 0; attempt < name_attempts; attempt++) {
        // The name only has to be new: O_EXCL refuses one that exists, and
        // the file loses it at once.
        uint64_t bits = random_bits();
        for (size_t i = 0; i < 16; i++)
            name[prefix + i] = digits[(bits >> (4 * i)) & 0xF];
        int fd =
            openat(directory_fd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return -1;
        if (unlinkat(directory_fd, name, 0) != 0) {
            int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

int open_spool_file()
{
    return open_nameless_file(spool_directory);
}

bool write_all(int fd, const char *bytes, size_t size)
{
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool map_spool_file(int fd, size_t size, spool_map *map)
{
    // Private: the NULs the parser writes make copies of the few pages they
    // fall in, and the file keeps the bytes as sent.  No reserve: those
    // pages are all the memory the mapping ever takes.
    void *at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_NORESERVE, fd, 0);
    if (at == MAP_FAILED)
        return false;
    map->at = static_cast<char *>(at);
    map->size = size;
    map->fd = fd;
    return true;
}

void close_spool_map(spool_map *map)
{
    if (map->at != nullptr)
        munmap(map->at, map->size);
    if (map->fd >= 0)
        close(map->fd);
    *map = spool_map();
}

} // namespace norvel

extern "C" int CGI_set_spool(const char *directory, size_t threshold)
{
    using namespace norvel;
    int directory_fd = -1;
    if (threshold != SIZE_MAX) {
        if (directory == nullptr) {
            directory = getenv("TMPDIR");
            if (directory == nullptr || directory[0] == '\0')
                directory = "/tmp";
        }
        directory_fd = open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (directory_fd < 0)
            return CGI_ERR_SPOOL;
        // The one sure test that the process can spool there: a spool file.
        int probe = open_nameless_file(directory_fd);
        if (probe < 0) {
            close(directory_fd);
            return CGI_ERR_SPOOL;
        }
        close(probe);
    }
    if (spool_directory >= 0)
        close(spool_directory);
    spool_directory = directory_fd;
    spool_threshold = threshold;
    release_spool_map = close_spool_map;
    return CGI_SUCCESS;
}
