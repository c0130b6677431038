/* SPDX-License-Identifier: MIT */
// Memory for a byte string whose NUL is the last accessible byte: the page
// after it can be neither read nor written, so code that touches even one
// byte past the NUL faults.
#ifndef NORVEL_TESTS_GUARDED_AREA_H
#define NORVEL_TESTS_GUARDED_AREA_H

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string_view>

namespace norvel_test {

class GuardedArea {
public:
    // Room for a string of up to CAPACITY bytes and its NUL.
    explicit GuardedArea(size_t capacity = 4095)
    {
        size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_t data_pages = (capacity + 1 + page - 1) / page;
        size_ = (data_pages + 1) * page;
        capacity_ = data_pages * page - 1;
        void *map = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                         -1, 0);
        if (map == MAP_FAILED)
            abort();
        map_ = static_cast<char *>(map);
        guard_ = map_ + data_pages * page;
        if (mprotect(guard_, page, PROT_NONE) != 0)
            abort();
    }
    ~GuardedArea() { munmap(map_, size_); }
    GuardedArea(const GuardedArea &) = delete;
    GuardedArea &operator=(const GuardedArea &) = delete;

    // Copies TEXT and a NUL so that the NUL is the last accessible byte,
    // and returns where the copy begins.
    char *place(std::string_view text)
    {
        if (text.size() > capacity_)
            abort();
        char *at = guard_ - (text.size() + 1);
        memcpy(at, text.data(), text.size());
        at[text.size()] = '\0';
        return at;
    }

private:
    char *map_;
    char *guard_;
    size_t size_;
    size_t capacity_;
};

} // namespace norvel_test

#endif
