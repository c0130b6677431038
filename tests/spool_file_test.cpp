// SPDX-License-Identifier: MIT
// The spool's files, by both routes: with O_TMPFILE, and under a random
// name where a file system refuses it.  Either file is the process's alone
// (mode 0600) and has no name in the directory from the moment it is
// handed out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "export.h"
#include "spool/spool.h"
#include "support/spool_directory.h"

namespace {

TEST(SpoolFile, NamelessAndPrivateByEitherRoute)
{
    norvel_test::SpoolDirectory directory;
    ASSERT_EQ(CGI_set_spool(directory.path(), 0), CGI_SUCCESS);
    int directory_fd = open(directory.path(), O_PATH | O_DIRECTORY);
    ASSERT_GE(directory_fd, 0);
    std::vector<int> files = {norvel::open_spool_file()};
    for (int i = 0; i < 3; i++)
        files.push_back(norvel::open_named_spool_file(directory_fd));
    for (int fd : files) {
        ASSERT_GE(fd, 0);
        struct stat status;
        ASSERT_EQ(fstat(fd, &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_EQ(status.st_nlink, 0u) << "the file still has a name";
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_TRUE(norvel::write_all(fd, "abc", 3));
    }
    EXPECT_EQ(directory.entries(), std::vector<std::string>());
    for (int fd : files)
        close(fd);
    close(directory_fd);
    CGI_set_spool(nullptr, SIZE_MAX);
}

} // namespace
