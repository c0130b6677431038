// SPDX-License-Identifier: MIT
#include "runner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace norvel_run {
namespace {

volatile sig_atomic_t stop_signal = 0;

void note_child(int) {}

void note_stop(int signal_number)
{
    stop_signal = signal_number;
}

const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t stop_signal_count = sizeof stop_signals / sizeof stop_signals[0];

// What norvel-run had before it took the signals over.
struct SignalState {
    sigset_t mask;
    struct sigaction child;
    struct sigaction broken_pipe;
    struct sigaction stops[stop_signal_count];
};

// The signals that wake the wait are blocked everywhere but inside
// ppoll(), so that none can slip in between a check and the wait.
void catch_signals(SignalState &saved)
{
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGCHLD);
    for (int signal_number : stop_signals)
        sigaddset(&blocked, signal_number);
    sigprocmask(SIG_BLOCK, &blocked, &saved.mask);

    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = note_child;
    action.sa_flags = SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, &saved.child);
    action.sa_handler = note_stop;
    action.sa_flags = 0;
    for (size_t i = 0; i < stop_signal_count; i++) {
        sigaction(stop_signals[i], nullptr, &saved.stops[i]);
        if (saved.stops[i].sa_handler != SIG_IGN)
            sigaction(stop_signals[i], &action, nullptr);
    }
    // A program that stops reading its input must not kill norvel-run.
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, &saved.broken_pipe);
}

void restore_signals(const SignalState &saved)
{
    sigaction(SIGCHLD, &saved.child, nullptr);
    sigaction(SIGPIPE, &saved.broken_pipe, nullptr);
    for (size_t i = 0; i < stop_signal_count; i++)
        sigaction(stop_signals[i], &saved.stops[i], nullptr);
    sigprocmask(SIG_SETMASK, &saved.mask, nullptr);
}

struct Pipes {
    int body[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
};

void close_fd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void close_pipes(Pipes &pipes)
{
    for (int *pair : {pipes.body, pipes.out, pipes.err}) {
        close_fd(pair[0]);
        close_fd(pair[1]);
    }
}

// Every end is close-on-exec; the program gets its three by dup2().  The
// ends norvel-run keeps never block it.
int open_pipes(Pipes &pipes)
{
    if (pipe2(pipes.body, O_CLOEXEC) != 0 || pipe2(pipes.out, O_CLOEXEC) != 0 ||
        pipe2(pipes.err, O_CLOEXEC) != 0) {
        int error = errno;
        close_pipes(pipes);
        return error;
    }
    for (int fd : {pipes.body[1], pipes.out[0], pipes.err[0]})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return 0;
}

int spawn_program(const Launch &launch, Pipes &pipes, pid_t &pid)
{
    if (program_file_name(launch.program).empty())
        return EISDIR;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes.body[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes.out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes.err[1], STDERR_FILENO);
    int error = spawn_in_own_group(launch.program, launch.environment, actions, pid);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

void keep(Capture &capture, const char *bytes, size_t size)
{
    capture.total += size;
    size_t room = capture_limit - capture.kept.size();
    capture.kept.append(bytes, size < room ? size : room);
}

// One read; the stream is closed at its end or on an error.
void read_some(int &fd, Capture &capture)
{
    char buffer[65536];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0)
        keep(capture, buffer, static_cast<size_t>(got));
    else if (got == 0 || (errno != EAGAIN && errno != EINTR))
        close_fd(fd);
}

// One exchange with the program in progress.
struct Session {
    const Launch &launch;
    Outcome &outcome;
    pid_t pid = -1;
    int body_fd = -1;
    int out_fd = -1;
    int err_fd = -1;
    bool reaped = false;
    int wait_status = 0;
};

void write_some_body(Session &session)
{
    std::string_view body = session.launch.body;
    size_t offset = session.outcome.body_written;
    size_t size = body.size() - offset < 65536 ? body.size() - offset : 65536;
    ssize_t written = write(session.body_fd, body.data() + offset, size);
    if (written > 0)
        session.outcome.body_written += static_cast<uint64_t>(written);
    else if (errno != EAGAIN && errno != EINTR)
        session.outcome.body_refused = true; // EPIPE: nobody reads it any more
    if (session.outcome.body_written == body.size() || session.outcome.body_refused)
        close_fd(session.body_fd);
}

void try_reap(Session &session)
{
    if (!session.reaped && waitpid(session.pid, &session.wait_status, WNOHANG) == session.pid)
        session.reaped = true;
}

bool finished(const Session &session)
{
    return session.reaped && session.out_fd < 0 && session.err_fd < 0;
}

// How long the wait may last, or false when the time is up.
bool time_left(double deadline, timespec &left)
{
    if (deadline <= 0) // no limit
        return true;
    double seconds = deadline - now_seconds();
    if (seconds <= 0)
        return false;
    left.tv_sec = static_cast<time_t>(seconds);
    left.tv_nsec = static_cast<long>((seconds - static_cast<double>(left.tv_sec)) * 1e9);
    return true;
}

void wait_for_events(Session &session, double deadline, bool &timed_out)
{
    timespec left = {};
    if (!time_left(deadline, left)) {
        timed_out = true;
        return;
    }
    pollfd fds[3];
    nfds_t count = 0;
    if (session.body_fd >= 0)
        fds[count++] = {session.body_fd, POLLOUT, 0};
    if (session.out_fd >= 0)
        fds[count++] = {session.out_fd, POLLIN, 0};
    if (session.err_fd >= 0)
        fds[count++] = {session.err_fd, POLLIN, 0};
    sigset_t none;
    sigemptyset(&none);
    if (ppoll(fds, count, deadline > 0 ? &left : nullptr, &none) <= 0)
        return; // a signal, or the time is up: the caller looks again
    for (nfds_t i = 0; i < count; i++) {
        if (fds[i].revents == 0)
            continue;
        if (fds[i].fd == session.body_fd)
            write_some_body(session);
        else if (fds[i].fd == session.out_fd)
            read_some(session.out_fd, session.outcome.out);
        else
            read_some(session.err_fd, session.outcome.err);
    }
}

// Reads what is already in a pipe, then closes it: after a time-out no
// more is waited for, even if a process outside the group still holds it.
void read_what_is_left(int &fd, Capture &capture)
{
    char buffer[65536];
    ssize_t got;
    while (fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0)
        keep(capture, buffer, static_cast<size_t>(got));
    close_fd(fd);
}

void kill_group(Session &session)
{
    kill(-session.pid, SIGKILL);
    if (!session.reaped && waitpid(session.pid, &session.wait_status, 0) == session.pid)
        session.reaped = true;
}

// norvel-run itself was asked to stop: it takes the program with it, then
// dies of the same signal, as a shell expects.
[[noreturn]] void stop_with(Session &session, int signal_number)
{
    kill_group(session);
    signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

void record_ending(const Session &session, bool timed_out, bool exited_first, Outcome &outcome)
{
    int status = session.wait_status;
    if (timed_out) {
        outcome.ending = Ending::timed_out;
        outcome.exited_before_time_out = exited_first;
        outcome.exit_status = exited_first && WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    } else if (WIFSIGNALED(status)) {
        outcome.ending = Ending::signalled;
        outcome.signal = WTERMSIG(status);
        outcome.core_dumped = WCOREDUMP(status);
    } else {
        outcome.ending = Ending::exited;
        outcome.exit_status = WEXITSTATUS(status);
    }
}

void exchange(Session &session)
{
    double start = now_seconds();
    double deadline = session.launch.max_time > 0 ? start + session.launch.max_time : 0;
    bool timed_out = false;
    if (session.launch.body.empty())
        close_fd(session.body_fd);
    while (!timed_out) {
        try_reap(session);
        if (finished(session))
            break;
        if (stop_signal != 0)
            stop_with(session, stop_signal);
        wait_for_events(session, deadline, timed_out);
    }
    if (stop_signal != 0)
        stop_with(session, stop_signal);
    // At the limit the whole group goes, even when the program itself has
    // ended and only something it started still holds its output open.
    bool exited_first = session.reaped;
    if (timed_out) {
        kill_group(session);
        read_what_is_left(session.out_fd, session.outcome.out);
        read_what_is_left(session.err_fd, session.outcome.err);
    }
    record_ending(session, timed_out, exited_first, session.outcome);
    session.outcome.seconds = now_seconds() - start;
}

} // namespace

int spawn_in_own_group(const std::string &program, const std::vector<std::string> &environment,
                       posix_spawn_file_actions_t &actions, pid_t &pid)
{
    // The program starts in its own directory, as RFC 3875 asks of a server
    // on POSIX systems, so it is run as ./FILE from there.
    std::string directory = program_directory(program);
    std::string file = program_file_name(program);
    std::string path = "./" + file;
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    // Its own process group, so that a time-out ends whatever it started;
    // no signal blocked or ignored, whatever norvel-run inherited.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);

    std::vector<char *> pointers;
    for (const std::string &entry : environment)
        pointers.push_back(const_cast<char *>(entry.c_str()));
    pointers.push_back(nullptr);
    char *arguments[] = {const_cast<char *>(file.c_str()), nullptr};

    int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, arguments, pointers.data());
    posix_spawnattr_destroy(&attributes);
    return error;
}

double now_seconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string program_directory(const std::string &program)
{
    size_t slash = program.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : program.substr(0, slash);
}

std::string program_file_name(const std::string &program)
{
    return program.substr(program.rfind('/') + 1);
}

int run_program(const Launch &launch, Outcome &outcome)
{
    SignalState saved;
    catch_signals(saved);
    Pipes pipes;
    int error = open_pipes(pipes);
    Session session{launch, outcome};
    if (error == 0)
        error = spawn_program(launch, pipes, session.pid);
    // Only the program holds its ends now, so each stream ends with it.
    close_fd(pipes.body[0]);
    close_fd(pipes.out[1]);
    close_fd(pipes.err[1]);
    if (error == 0) {
        session.body_fd = pipes.body[1];
        session.out_fd = pipes.out[0];
        session.err_fd = pipes.err[0];
        pipes.body[1] = pipes.out[0] = pipes.err[0] = -1;
        exchange(session);
        close_fd(session.body_fd);
        close_fd(session.out_fd);
        close_fd(session.err_fd);
    }
    close_pipes(pipes);
    restore_signals(saved);
    return error;
}

} // namespace norvel_run
