// SPDX-License-Identifier: MIT
// CGI_accept(): plain CGI once, or a FastCGI responder serving request after
// request.
//
// The process keeps every client connection a server opens for as long as
// the server keeps it, and serves one request at a time: it waits on the
// listening socket and every idle connection together, and reads a request
// from whichever is ready.  Once a request has begun arriving it is read to
// the end of its parameters, each wait bounded by the time-out.
#include "fastcgi/accept.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "export.h"
#include "fastcgi/connection.h"
#include "fastcgi/connection_set.h"
#include "fastcgi/environment.h"
#include "fastcgi/handoff.h"
#include "fastcgi/listen.h"
#include "fastcgi/pool.h"
#include "fastcgi/request.h"
#include "fastcgi/streams.h"

extern "C" int __cxa_atexit(void (*function)(void *), void *argument, void *dso_handle);

namespace norvel {
namespace fastcgi {
namespace {

enum class mode { undecided, plain_first, plain_done, responder, finished };
mode state = mode::undecided;

int listener = -1;
bool own_listener = false;
bool listener_is_tcp = false;
// The Unix socket this process made, removed when it stops serving.
char own_socket_path[108];

unsigned long long use_counter = 0;
// The connection of the last request read: it may hold the next request
// already, which no wait would report.
connection *recheck = nullptr;
// Set once a stop is asked for: the requests already there are served,
// without waiting for more, and none is accepted.
bool draining = false;

// The PARAMS stream of the request being read, and then the strings of
// its environment.  Parameters beyond the bound are refused rather than
// held.
constexpr size_t max_params_size = 1 << 20;
unsigned char *params_buffer = nullptr;
size_t params_capacity = 0;
size_t params_size = 0;
bool params_overflow = false;

volatile sig_atomic_t stop_requested = 0;
// Set when the stop comes from the supervisor replacing this worker: the
// idle connections go to the workers that stay rather than being closed.
volatile sig_atomic_t hand_over_asked = 0;
bool own_term_handler = false;
// An eventfd in the wait's epoll set that the SIGTERM handler writes to: a
// SIGTERM that comes just before the wait still ends it, with no change of
// the signal mask around each wait.  -1 when it could not be made.
volatile int stop_fd = -1;

void note_stop(int, siginfo_t *info, void *)
{
    stop_requested = 1;
    hand_over_asked = info != nullptr && info->si_code == SI_QUEUE &&
                      info->si_value.sival_int == hand_over_signal_value;
    int fd = stop_fd;
    if (fd >= 0) {
        // The C library's write() is safe in a handler; by now every
        // function of the mode has been bound (see libc_by_name.h).
        int saved = errno;
        uint64_t one = 1;
        ssize_t written = write(fd, &one, sizeof one);
        (void)written;
        errno = saved;
    }
}

void open_stop_fd()
{
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd >= 0 && !watch_wake(fd)) {
        close(fd);
        fd = -1;
    }
    stop_fd = fd;
}

void close_stop_fd()
{
    int fd = stop_fd;
    stop_fd = -1;
    if (fd >= 0)
        close(fd);
}

// SIGTERM ends the loop after the request in hand, unless the program has
// a SIGTERM disposition of its own: then that one is left as it is.
void watch_for_stop()
{
    struct sigaction present;
    if (sigaction(SIGTERM, nullptr, &present) != 0)
        return;
    if ((present.sa_flags & SA_SIGINFO) != 0) {
        // Installed by an earlier run of the loop, or the program's own.
        if (present.sa_sigaction == note_stop)
            open_stop_fd();
        return;
    }
    if (present.sa_handler != SIG_DFL)
        return;
    open_stop_fd();
    struct sigaction handler;
    memset(&handler, 0, sizeof handler);
    handler.sa_sigaction = note_stop;
    handler.sa_flags = SA_SIGINFO;
    sigemptyset(&handler.sa_mask);
    // No SA_RESTART: a wait for the next request ends at once.
    own_term_handler = sigaction(SIGTERM, &handler, nullptr) == 0;
}

int read_timeout()
{
    const char *text = getenv("NORVEL_FASTCGI_TIMEOUT");
    if (text == nullptr || text[0] == '\0')
        return 30000;
    char *end;
    long seconds = strtol(text, &end, 10);
    if (*end != '\0' || seconds < 1 || seconds > 86400)
        return 30000;
    return static_cast<int>(seconds * 1000);
}

// A monotonic clock in milliseconds, for deadlines, unmoved by changes to
// the time of day.  CLOCK_MONOTONIC is read without a system call (in the
// vDSO), which matters at a few calls per request.
long long now_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int remaining_ms(long long deadline)
{
    long long left = deadline - now_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool append_params(const unsigned char *content, size_t length)
{
    if (params_overflow || length > max_params_size - params_size) {
        params_overflow = true;
        return true;
    }
    // One byte more than the stream: the environment made of it in place
    // ends with a NUL.
    if (params_size + length >= params_capacity) {
        size_t wanted = params_capacity > 0 ? params_capacity : 4096;
        while (wanted <= params_size + length)
            wanted *= 2;
        void *grown = realloc(params_buffer, wanted);
        if (grown == nullptr)
            return false;
        params_buffer = static_cast<unsigned char *>(grown);
        params_capacity = wanted;
    }
    memcpy(params_buffer + params_size, content, length);
    params_size += length;
    return true;
}

void send_end_request(connection *conn, uint16_t id, protocol_status status)
{
    unsigned char record[end_request_size];
    put_end_request(record, id, 0, status);
    struct iovec piece = {record, sizeof record};
    send_all(conn, &piece, 1);
}

// Answers a request that will not reach the program with STATUS_LINE, a
// complete CGI response of its own.
void refuse_request(connection *conn, uint16_t id, const char *status_line)
{
    static const char rest[] = "\r\nContent-Type: text/plain\r\n\r\n";
    unsigned char header[header_size];
    unsigned char tail[header_size + end_request_size];
    size_t line_length = strlen(status_line);
    put_header(header, stdout_stream, id, static_cast<uint16_t>(line_length + sizeof rest - 1));
    put_header(tail, stdout_stream, id, 0);
    put_end_request(tail + header_size, id, 0, request_complete);
    struct iovec pieces[4] = {{header, sizeof header},
                              {const_cast<char *>(status_line), line_length},
                              {const_cast<char *>(rest), sizeof rest - 1},
                              {tail, sizeof tail}};
    send_all(conn, pieces, 4);
}

// Whether the whole input of request ID has arrived and been taken: then
// nothing is left to read.  Looks only at what is buffered.
bool input_ended(connection *conn, uint16_t id)
{
    if (current.active && current.id == id && current.stdin_ended)
        return conn->start == conn->end;
    record_header header;
    const unsigned char *content;
    while (read_record(conn, false, 0, &header, &content) == read_status::record) {
        if (header.request_id == id && header.type == stdin_stream && header.content_length == 0)
            return conn->start == conn->end;
    }
    return false;
}

// Closes a connection whose client asked for it to be closed after the
// request.  The end of the answer is marked with a shutdown first (a
// client may read the answer until the connection ends), then whatever
// the client still sends, the rest of a body the program did not read
// among it, is read and dropped until the client closes its side: a
// connection closed on unread input is reset, and a reset can destroy the
// answer on its way to the client.  The wait is bounded by the time-out.
void close_after_request(connection *conn, uint16_t id)
{
    if (input_ended(conn, id)) {
        drop_connection(conn);
        return;
    }
    shutdown(conn->fd, SHUT_WR);
    long long deadline = now_ms() + timeout_ms;
    record_header header;
    const unsigned char *content;
    while (read_record(conn, true, remaining_ms(deadline), &header, &content) ==
           read_status::record)
        continue;
    drop_connection(conn);
}

// Ends a request that was refused or that ended before the program saw it.
void end_unserved(connection *conn, uint16_t id, bool keep)
{
    if (!keep)
        close_after_request(conn, id);
}

enum class reading { ready, none, dropped };

// Reads records from CONN until a request's parameters are complete
// (ready), the buffered bytes run out before a request begins (none), or
// the connection ends or breaks (dropped).
reading read_request(connection *conn)
{
    bool begun = false;
    uint16_t id = 0;
    bool keep = false;
    long long deadline = 0;
    for (;;) {
        record_header header;
        const unsigned char *content;
        read_status status = read_record(conn, begun, begun ? remaining_ms(deadline) : 0,
                                         &header, &content);
        if (status == read_status::none)
            return reading::none;
        if (status != read_status::record) {
            drop_connection(conn);
            return reading::dropped;
        }
        if (!begun && header.type == begin_request && header.request_id != 0) {
            begin_body body;
            if (!parse_begin_body(content, header.content_length, &body)) {
                drop_connection(conn);
                return reading::dropped;
            }
            if (body.role != responder_role) {
                send_end_request(conn, header.request_id, unknown_role);
                continue;
            }
            begun = true;
            id = header.request_id;
            keep = (body.flags & keep_connection_flag) != 0;
            deadline = now_ms() + timeout_ms;
            params_size = 0;
            params_overflow = false;
            continue;
        }
        if (!begun || header.request_id != id) {
            answer_other_record(conn, header, content, begun ? id : 0);
            continue;
        }
        if (header.type == abort_request) {
            send_end_request(conn, id, request_complete);
            end_unserved(conn, id, keep);
            if (!keep)
                return reading::dropped;
            begun = false;
            continue;
        }
        if (header.type == stdin_stream) {
            // Input before the end of the parameters: not a stream to trust.
            drop_connection(conn);
            return reading::dropped;
        }
        if (header.type != params) {
            answer_other_record(conn, header, content, id);
            continue;
        }
        if (header.content_length > 0) {
            if (!append_params(content, header.content_length)) {
                refuse_request(conn, id, "Status: 503 Service Unavailable");
                end_unserved(conn, id, keep);
                if (!keep)
                    return reading::dropped;
                begun = false;
            }
            continue;
        }
        build_status built = params_overflow
                                 ? build_status::malformed
                                 : build_request_environment(params_buffer, params_size);
        if (built == build_status::built) {
            current = request_state();
            current.active = true;
            current.conn = conn;
            current.id = id;
            current.keep_connection = keep;
            conn->last_used = ++use_counter;
            conn->brought_request = true;
            return reading::ready;
        }
        refuse_request(conn, id,
                       params_overflow ? "Status: 431 Request Header Fields Too Large"
                       : built == build_status::no_memory ? "Status: 503 Service Unavailable"
                                                          : "Status: 400 Bad Request");
        end_unserved(conn, id, keep);
        if (!keep)
            return reading::dropped;
        begun = false;
    }
}

void prepare_socket(int fd)
{
    int on = 1;
    // Records go out as they are made; Nagle's delay would hold back the
    // end of a response behind the client's delayed acknowledgement.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

connection *take_connection(int fd)
{
    if (listener_is_tcp)
        prepare_socket(fd);
    connection *conn = add_connection(fd, timeout_ms);
    if (conn != nullptr)
        conn->last_used = ++use_counter;
    return conn;
}

// Takes a connection waiting on the listening socket, if there is one.
// False when the listening socket has failed.
bool accept_waiting(connection **taken)
{
    *taken = nullptr;
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            *taken = take_connection(fd);
            return true;
        }
        switch (errno) {
        case EAGAIN:
#if EAGAIN != EWOULDBLOCK
        case EWOULDBLOCK:
#endif
            return true;
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
        case EPERM:
            continue;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            // Out of descriptors or memory: only then does the connection
            // idle longest give way, and the waiting one is taken on the
            // next round.
            if (connection_count() == 0)
                return false;
            drop_connection(oldest_connection());
            return true;
        default:
            return false;
        }
    }
}

enum class waited { ready, stop, failed };

// Waits until the listening socket or a connection has something.  A
// SIGTERM that arrives before the wait is not lost: its handler wakes the
// wait through stop_fd.  Without one, SIGTERM is blocked until
// epoll_pwait() unblocks it atomically.
void wait_for_activity()
{
    if (!own_term_handler || stop_fd >= 0) {
        wait_for_readiness(nullptr);
        return;
    }
    sigset_t term, previous;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &previous);
    if (stop_requested == 0) {
        sigset_t during = previous;
        sigdelset(&during, SIGTERM);
        wait_for_readiness(own_term_handler ? &during : &previous);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// How long a stopping responder waits for the requests of connections
// that have not brought theirs yet.
constexpr int drain_grace_ms = 1000;
long long drain_deadline = 0;

// From a stop on, nothing new is accepted or taken from other workers,
// and what was ready at that moment is read.
void begin_draining()
{
    draining = true;
    drain_deadline = now_ms() + drain_grace_ms;
    unwatch_listener();
    unwatch_handoff();
    take_ready_now();
}

// Once a handover has failed, the rest are closed as in any stop.
bool handover_failed = false;

// A worker that the supervisor replaces sends every connection whose
// buffer is empty to the workers that go on: what the server writes on it
// from then on waits in the socket for them.  A connection that holds part
// of a request is served first, and sent on its next round.
void hand_over_idle_connections()
{
    if (!hand_over_asked || handover_failed || !has_handoff_channel())
        return;
    connection *idle[max_handed];
    int fds[max_handed];
    size_t count;
    while ((count = idle_connections(idle, max_handed)) > 0) {
        for (size_t i = 0; i < count; i++)
            fds[i] = idle[i]->fd;
        if (!hand_over(fds, count, drain_grace_ms)) {
            handover_failed = true;
            return;
        }
        for (size_t i = 0; i < count; i++)
            detach_connection(idle[i]);
    }
    recheck = nullptr;
}

// Takes the connections another worker handed over; they are served like
// any this process accepted.
void take_handed_connections()
{
    int fds[max_handed];
    size_t count = take_handed(fds, max_handed);
    for (size_t i = 0; i < count; i++) {
        connection *conn = take_connection(fds[i]);
        if (conn != nullptr)
            conn->brought_request = true;
    }
}

// A connection whose request is still on its way: one the server has just
// opened (it sends its first request at once) or one that holds part of a
// request.
bool awaits_request(const connection *conn)
{
    return !conn->brought_request || conn->end > conn->start;
}

// While stopping, waits a little for the requests still on their way, so
// that a connection taken just before the stop is served rather than
// closed under the server, which could then only fail that request.  False
// when there are none, or the time is up.
bool wait_for_requests_on_their_way()
{
    if (!any_connection(awaits_request))
        return false;
    long long left = drain_deadline - now_ms();
    if (left <= 0)
        return false;
    wait_for_readiness_within(static_cast<int>(left));
    return true;
}

// Reads from CONN, which has input; true when a request is ready.
bool read_from(connection *conn)
{
    if (!receive_available(conn)) {
        drop_connection(conn);
        return false;
    }
    if (read_request(conn) != reading::ready)
        return false;
    recheck = conn;
    return true;
}

waited wait_for_request()
{
    if (recheck != nullptr) {
        connection *conn = recheck;
        recheck = nullptr;
        if (conn->end > conn->start && read_request(conn) == reading::ready) {
            recheck = conn;
            return waited::ready;
        }
    }
    for (;;) {
        if (stop_requested && !draining)
            begin_draining();
        if (draining)
            hand_over_idle_connections();
        if (!draining && listener < 0 && connection_count() == 0)
            return waited::failed;
        connection *conn = nullptr;
        source ready = next_in_batch(&conn);
        if (ready == source::none) {
            if (draining) {
                if (wait_for_requests_on_their_way())
                    continue;
                return waited::stop;
            }
            wait_for_activity();
            continue;
        }
        if (ready == source::handoff) {
            take_handed_connections();
            continue;
        }
        if (ready == source::listener) {
            // A new connection most often brings its request at once.
            if (!accept_waiting(&conn))
                return waited::failed;
            if (conn == nullptr)
                continue;
        }
        if (read_from(conn))
            return waited::ready;
    }
}

bool is_head_request()
{
    const char *method = getenv("REQUEST_METHOD");
    return method != nullptr && strcmp(method, "HEAD") == 0;
}

// Ends the request in hand: the library's store released (what it still
// writes, such as the rest of an unfinished JSON document, comes first),
// its output sent and ended, and its connection kept or closed as the
// client asked.
void finish_request()
{
    if (!current.active)
        return;
    CGI_cleanup();
    connection *conn = current.conn;
    if (!current.broken && !send_request_end())
        current.broken = true;
    reset_streams();
    if (current.broken || current.input_failed) {
        drop_connection(conn);
        recheck = nullptr;
    } else if (!current.keep_connection) {
        close_after_request(conn, current.id);
        recheck = nullptr;
    }
    current = request_state();
    restore_startup_environment();
}

void release_everything()
{
    close_stop_fd();
    drop_every_connection();
    drop_handoff_channel();
    recheck = nullptr;
    draining = false;
    restore_streams();
    release_environments();
    free(params_buffer);
    params_buffer = nullptr;
    params_capacity = params_size = 0;
    if (own_listener && listener >= 0) {
        close(listener);
        if (own_socket_path[0] != '\0')
            unlink(own_socket_path);
        own_socket_path[0] = '\0';
    }
    listener = -1;
    own_listener = false;
}

// Decides at the first call whether the process is a responder.
mode first_mode()
{
    if (listener >= 0 || connection_count() > 0)
        return mode::responder;
    if (is_listening_socket(0)) {
        listener = 0;
        return mode::responder;
    }
    int passed = take_activated_socket();
    if (passed >= 0) {
        own_listener = true;
        if (is_listening_socket(passed)) {
            listener = passed;
            return mode::responder;
        }
        // A connection of its own (a socket unit with Accept=yes): served
        // alone, until it closes.
        own_listener = false;
        timeout_ms = read_timeout();
        return take_connection(passed) != nullptr ? mode::responder : mode::finished;
    }
    const char *address = getenv("NORVEL_FASTCGI_LISTEN");
    if (address == nullptr || address[0] == '\0')
        return mode::plain_first;
    listener = listen_on(address, own_socket_path, sizeof own_socket_path);
    if (listener < 0)
        return mode::finished;
    own_listener = true;
    return mode::responder;
}

// A program that leaves the loop, or calls exit(), with a request in hand
// still ends it properly.  exit() runs this before stdio flushes.  It is
// registered with libc's __cxa_atexit() directly: atexit() needs the
// handle that the compiler's start files would give the library, which it
// is built without.
void end_request_at_exit(void *)
{
    if (state == mode::responder)
        finish_request();
}

// The process that called CGI_accept() supervises workers until the pool
// is stopped, and serves nothing itself.
void run_pool(int count)
{
    if (count > 0)
        supervise(listener, count);
    release_everything();
    state = mode::finished;
}

bool start_responder()
{
    timeout_ms = read_timeout();
    // Taken before the environment is captured, so that requests do not
    // see the variable.
    int handoff = take_handoff_channel();
    if (!capture_startup_environment() || !install_streams())
        return false;
    if (handoff >= 0 && !watch_handoff(handoff))
        drop_handoff_channel();
    // Several processes may share one listening socket: the ones that lose
    // the race for a connection must not block in accept().
    if (listener >= 0) {
        fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
        struct sockaddr_storage address;
        socklen_t size = sizeof address;
        listener_is_tcp = getsockname(listener, reinterpret_cast<struct sockaddr *>(&address),
                                      &size) == 0 &&
                          (address.ss_family == AF_INET || address.ss_family == AF_INET6);
        if (!watch_listener(listener))
            return false;
    }
    watch_for_stop();
    static bool at_exit_registered = false;
    if (!at_exit_registered)
        at_exit_registered = __cxa_atexit(end_request_at_exit, nullptr, nullptr) == 0;
    return true;
}

int next_request()
{
    finish_request();
    switch (wait_for_request()) {
    case waited::ready:
        install_request_environment();
        current.head = is_head_request();
        return 1;
    case waited::stop:
    case waited::failed:
        break;
    }
    release_everything();
    state = mode::finished;
    return 0;
}

} // namespace

void serve_connection_alone(int fd)
{
    if (state != mode::responder)
        state = mode::undecided;
    timeout_ms = read_timeout();
    take_connection(fd);
}

} // namespace fastcgi
} // namespace norvel

using namespace norvel::fastcgi;

extern "C" int CGI_accept(void)
{
    switch (state) {
    case mode::undecided:
        state = first_mode();
        if (state == mode::plain_first)
            return 1;
        if (state == mode::finished)
            return 0;
        if (listener >= 0) {
            int workers = requested_workers();
            if (workers != 0) {
                run_pool(workers);
                return 0;
            }
        }
        if (!start_responder()) {
            release_everything();
            state = mode::finished;
            return 0;
        }
        return next_request();
    case mode::plain_first:
        CGI_cleanup();
        state = mode::plain_done;
        return 0;
    case mode::responder:
        return next_request();
    case mode::plain_done:
    case mode::finished:
        break;
    }
    return 0;
}
