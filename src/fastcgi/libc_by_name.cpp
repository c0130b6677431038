// SPDX-License-Identifier: MIT
// The table of libc_by_name.h.
#include "fastcgi/libc_by_name.h"

#include <dlfcn.h>

// dlsym() as glibc has always had it: since 2.34 the C library holds it,
// under its original version too, and binding that one spares every
// process a check of the newer version, which only dlsym() would need.
__asm__(".symver dlsym, dlsym@GLIBC_2.2.5");

namespace norvel {
namespace fastcgi {
namespace by_name {

void *table[count];
bool bound = false;

namespace {

// The names, in the order of the table, in one string: no pointers for
// the loader to relocate.
#define NORVEL_NAME_BY_NAME(name) #name "\0"
constexpr char names[] = NORVEL_FASTCGI_LIBC(NORVEL_NAME_BY_NAME);
#undef NORVEL_NAME_BY_NAME

} // namespace

void bind_all()
{
    const char *name = names;
    for (int i = 0; i < count; i++) {
        table[i] = find_by_name(name);
        // The C library the library was built against has every one: only
        // a broken installation gets here, and nothing can be called.
        if (table[i] == nullptr)
            __builtin_trap();
        name += strlen(name) + 1;
    }
    bound = true;
}

} // namespace by_name

// RTLD_DEFAULT finds each name as an import would be bound: in the program
// first, then in the libraries in load order.
void *find_by_name(const char *name)
{
    return dlsym(RTLD_DEFAULT, name);
}

} // namespace fastcgi
} // namespace norvel
