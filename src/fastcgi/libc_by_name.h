// SPDX-License-Identifier: MIT
// The C library functions that only the FastCGI mode calls, reached in the
// shared object through a table that is filled by name the first time one
// of them is called, instead of through imports.
//
// Every import costs each process that loads the library a relocation,
// and every symbol version it brings a check, whether the function is ever
// called or not; the FastCGI mode needs some sixty functions that a plain
// CGI request never calls.  The build includes this header before
// anything else in each of the mode's sources (-include) when it makes the
// shared object: an unqualified call such as close(fd) inside namespace
// norvel::fastcgi then finds the object of that name below, not ::close.
// The objects are empty and the table is zero: the loader has nothing of
// them to relocate.  The static archive's copy of the mode is built
// without this header and calls the functions directly: a program linked
// with it binds them itself.
//
// Left out: functions that a plain CGI run of CGI_accept() calls (to tell
// whether it is a responder), functions the other rooms import anyway,
// the overloaded ones of <string.h>, and _exit(), whose calls must stay
// known not to return.
#ifndef NORVEL_FASTCGI_LIBC_BY_NAME_H
#define NORVEL_FASTCGI_LIBC_BY_NAME_H

#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// The C library's own registration of a function to run at exit, which
// no header declares.
extern "C" int __cxa_atexit(void (*function)(void *), void *argument, void *dso_handle);

#define NORVEL_FASTCGI_LIBC(X)                                                                    \
    X(__cxa_atexit) X(accept4) X(bind) X(clearerr) X(clock_gettime) X(close) X(connect)          \
    X(dprintf) X(dup2) X(epoll_create1) X(eventfd) X(epoll_ctl) X(epoll_pwait) X(execve) X(fclose)           \
    X(fcntl) X(fopencookie) X(fork)                                                               \
    X(fprintf) X(freeaddrinfo) X(gai_strerror) X(getaddrinfo) X(getauxval) X(getcwd) X(getppid)   \
    X(getrlimit) X(getsockname) X(getsockopt) X(kill) X(listen) X(open) X(poll) X(prctl) X(read) X(recv)        \
    X(recvmsg) X(sendmsg) X(setsockopt) X(setvbuf) X(shutdown) X(sigaction) X(sigaddset) X(sigdelset)        \
    X(sigemptyset) X(sigprocmask) X(sigqueue) X(sigtimedwait) X(sigwaitinfo) X(socket) X(socketpair) X(strerror)           \
    X(strncmp) X(strsignal) X(sysconf) X(times) X(unlink) X(unsetenv) X(waitpid) X(write)         \
    X(__fpurge) X(memmove)

namespace norvel {
namespace fastcgi {
namespace by_name {

#define NORVEL_INDEX_BY_NAME(name) name##_index,
enum index { NORVEL_FASTCGI_LIBC(NORVEL_INDEX_BY_NAME) count };
#undef NORVEL_INDEX_BY_NAME

extern void *table[count];
extern bool bound;

// Fills the table; a name that cannot be found stops the process.
void bind_all();

// A call of function INDEX, whose type is Function.
template <int index, typename Function> struct call {
    template <typename... Arguments> auto operator()(Arguments... arguments) const
    {
        if (!bound)
            bind_all();
        return reinterpret_cast<Function>(table[index])(arguments...);
    }
};

} // namespace by_name

// The address of the function or variable NAME as the program sees it, or
// null.
void *find_by_name(const char *name);

// The functions' attributes (nonnull, warn_unused_result and the like) do
// not carry over into a template argument; the C library's own
// declarations keep them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
#define NORVEL_DECLARE_BY_NAME(name)                                                              \
    constexpr by_name::call<by_name::name##_index, decltype(&::name)> name{};
NORVEL_FASTCGI_LIBC(NORVEL_DECLARE_BY_NAME)
#undef NORVEL_DECLARE_BY_NAME
#pragma GCC diagnostic pop

} // namespace fastcgi
} // namespace norvel

#endif
