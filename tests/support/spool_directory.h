// SPDX-License-Identifier: MIT
// A spool directory of a test's own: made empty under TMPDIR (or /tmp),
// looked into, and removed with whatever it holds.
#ifndef NORVEL_TESTS_SPOOL_DIRECTORY_H
#define NORVEL_TESTS_SPOOL_DIRECTORY_H

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace norvel_test {

class SpoolDirectory {
public:
    SpoolDirectory()
    {
        const char *base = getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base ? base : "/tmp") + "/norvel-spool-test-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr)
            abort();
        path_ = name.data();
    }
    ~SpoolDirectory()
    {
        for (const std::string &entry : entries())
            unlink((path_ + "/" + entry).c_str());
        rmdir(path_.c_str());
    }
    SpoolDirectory(const SpoolDirectory &) = delete;
    SpoolDirectory &operator=(const SpoolDirectory &) = delete;

    const char *path() const { return path_.c_str(); }

    // The names in the directory, but "." and "..".
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        DIR *directory = opendir(path_.c_str());
        if (directory == nullptr)
            return names;
        while (struct dirent *entry = readdir(directory)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(directory);
        return names;
    }

    // How many descriptors of the process PID ("self" for this one) are
    // open on files in the directory: the spool files of its loads.
    int files_open(const std::string &pid = "self") const
    {
        int count = 0;
        std::string fds = "/proc/" + pid + "/fd";
        DIR *directory = opendir(fds.c_str());
        if (directory == nullptr)
            return -1;
        while (struct dirent *entry = readdir(directory)) {
            char target[4096];
            std::string link = fds + "/" + entry->d_name;
            ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
            if (size <= 0)
                continue;
            std::string text(target, static_cast<size_t>(size));
            // The directory's own descriptor is the path itself.
            if (text.rfind(path_ + "/", 0) == 0)
                count++;
        }
        closedir(directory);
        return count;
    }

private:
    std::string path_;
};

} // namespace norvel_test

#endif
