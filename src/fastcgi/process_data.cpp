// SPDX-License-Identifier: MIT
#include "fastcgi/process_data.h"

#include <dlfcn.h>

namespace norvel {
namespace fastcgi {
namespace {

void *environ_address = nullptr;
void *stderr_address = nullptr;

// RTLD_DEFAULT finds a name as the program's own references find it: the
// program's copy of the variable, when it has one, comes first.
void *look_up(void **address, const char *name)
{
    if (*address == nullptr)
        *address = dlsym(RTLD_DEFAULT, name);
    return *address;
}

} // namespace

char ***process_environ()
{
    return static_cast<char ***>(look_up(&environ_address, "environ"));
}

FILE **process_stderr()
{
    return static_cast<FILE **>(look_up(&stderr_address, "stderr"));
}

} // namespace fastcgi
} // namespace norvel
