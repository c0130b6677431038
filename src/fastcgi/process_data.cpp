// SPDX-License-Identifier: MIT
#include "fastcgi/process_data.h"

#ifdef NORVEL_LIBC_BY_NAME

namespace norvel {
namespace fastcgi {
namespace {

void *environ_address = nullptr;
void *stderr_address = nullptr;

// The program's copy of the variable, when it has one, comes first.
void *look_up(void **address, const char *name)
{
    if (*address == nullptr)
        *address = find_by_name(name);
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

#else

// The static archive's copy: a program linked with it binds the variables
// itself, and may be linked statically, without a symbol table to look in.
extern char **environ;

namespace norvel {
namespace fastcgi {

char ***process_environ()
{
    return &environ;
}

FILE **process_stderr()
{
    return &stderr;
}

} // namespace fastcgi
} // namespace norvel

#endif
