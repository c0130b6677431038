// SPDX-License-Identifier: MIT
// The supervisor of a pool of workers.
//
// A worker is the program file run again from the path the program was
// started from, with the listening socket as standard input: a responder
// exactly as one started alone.  The supervisor waits for signals only
// (SIGCHLD, SIGTERM, SIGINT, SIGHUP), taken synchronously with
// sigtimedwait(), so that nothing runs in a signal handler.  A worker learns
// that the supervisor has gone from the kernel: it is sent SIGTERM when the
// supervisor ends, which a responder takes as the end of its loop.
#include "fastcgi/pool.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "fastcgi/handoff.h"
#include "fastcgi/process_data.h"

namespace norvel {
namespace fastcgi {
namespace {

constexpr int max_workers = 1024;
constexpr char workers_variable[] = "NORVEL_FASTCGI_WORKERS";
// A worker that ends within this time of its start is restarted later each
// time, up to the longest delay.
constexpr long long short_life_ms = 1000;
constexpr long long longest_delay_ms = 1000;
// After SIGHUP the first worker of the program file as it is now runs this
// long beside the old ones before any old one is told to end: a new build
// that cannot start does not replace a working pool.
constexpr long long trial_ms = 500;

struct worker {
    pid_t pid;
    long long started_ms;
    long long restart_at_ms; // when a slot without a worker gets one, or 0
    int short_lives;         // how many ended in a row soon after starting
    unsigned generation;     // the SIGHUP it was started after
};

// What a worker is started with, made before the first fork: the child
// only calls functions that are safe after fork().
char program_path[PATH_MAX];
char *argument_block = nullptr;
char **arguments = nullptr;
char **environment = nullptr;
// The entry that names the handoff pair to a worker, or null.
const char *handoff_entry = nullptr;
int listening_fd = -1;
pid_t supervisor_pid = 0;

constexpr int pool_signals[] = {SIGCHLD, SIGTERM, SIGINT, SIGHUP};
constexpr int pool_signal_count = sizeof pool_signals / sizeof pool_signals[0];
struct sigaction saved_actions[pool_signal_count];
sigset_t saved_mask;

long long monotonic_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The path the program was started from, as given to execve(): a new file
// put at that path is what a worker started later runs.  A relative path
// is taken from the working directory now.
bool find_program_path()
{
    const char *path = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
    if (path == nullptr || path[0] == '\0')
        return false;
    if (path[0] == '/')
        return snprintf(program_path, sizeof program_path, "%s", path) <
               static_cast<int>(sizeof program_path);
    char directory[PATH_MAX];
    if (getcwd(directory, sizeof directory) == nullptr)
        return false;
    return snprintf(program_path, sizeof program_path, "%s/%s", directory, path) <
           static_cast<int>(sizeof program_path);
}

// The arguments the program was started with, from /proc/self/cmdline.
bool read_arguments()
{
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t size = 0;
    size_t capacity = 4096;
    argument_block = static_cast<char *>(malloc(capacity + 1));
    for (;;) {
        if (argument_block == nullptr)
            break;
        ssize_t got = read(fd, argument_block + size, capacity - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += static_cast<size_t>(got);
        if (size == capacity) {
            capacity *= 2;
            char *grown = static_cast<char *>(realloc(argument_block, capacity + 1));
            if (grown == nullptr)
                free(argument_block);
            argument_block = grown;
        }
    }
    close(fd);
    if (argument_block == nullptr || size == 0)
        return false;
    argument_block[size] = '\0';
    size_t count = 0;
    for (size_t i = 0; i < size; i++)
        count += argument_block[i] == '\0';
    arguments = static_cast<char **>(calloc(count + 1, sizeof *arguments));
    if (arguments == nullptr)
        return false;
    size_t taken = 0;
    for (size_t at = 0; at < size && taken < count; at += strlen(argument_block + at) + 1)
        arguments[taken++] = argument_block + at;
    return true;
}

bool is_variable(const char *entry, const char *name)
{
    size_t length = strlen(name);
    return strncmp(entry, name, length) == 0 && entry[length] == '=';
}

// The environment as it is now, less NORVEL_FASTCGI_WORKERS, so that a
// worker is a responder and not a supervisor of its own, and with the
// pool's own handoff pair in place of any inherited one.
bool copy_environment()
{
    char ***found = process_environ();
    if (found == nullptr || *found == nullptr)
        return false;
    char **variables = *found;
    size_t count = 0;
    while (variables[count] != nullptr)
        count++;
    environment = static_cast<char **>(calloc(count + 2, sizeof *environment));
    if (environment == nullptr)
        return false;
    size_t kept = 0;
    for (size_t i = 0; i < count; i++) {
        if (is_variable(variables[i], workers_variable) ||
            is_variable(variables[i], "NORVEL_FASTCGI_HANDOFF"))
            continue;
        environment[kept++] = variables[i];
    }
    if (handoff_entry != nullptr)
        environment[kept] = const_cast<char *>(handoff_entry);
    return true;
}

void release_startup()
{
    free(arguments);
    free(argument_block);
    free(environment);
    arguments = nullptr;
    argument_block = nullptr;
    environment = nullptr;
}

void ignore_signal(int) {}

// The pool's signals are blocked and taken by sigtimedwait(); a handler
// that does nothing stands in for any SIG_IGN, which would drop them.
void take_pool_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int i = 0; i < pool_signal_count; i++) {
        sigaddset(&set, pool_signals[i]);
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = ignore_signal;
        sigemptyset(&action.sa_mask);
        sigaction(pool_signals[i], &action, &saved_actions[i]);
    }
    sigprocmask(SIG_BLOCK, &set, &saved_mask);
}

void give_back_pool_signals()
{
    for (int i = 0; i < pool_signal_count; i++)
        sigaction(pool_signals[i], &saved_actions[i], nullptr);
    sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
}

// In the child, between fork() and execve().
[[noreturn]] void become_worker()
{
    // The worker is told when the supervisor ends, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != supervisor_pid)
        _exit(0);
    if (listening_fd != 0) {
        if (dup2(listening_fd, 0) < 0)
            _exit(127);
    } else {
        fcntl(0, F_SETFD, 0);
    }
    keep_handoff_channel();
    for (int i = 0; i < pool_signal_count; i++)
        sigaction(pool_signals[i], &saved_actions[i], nullptr);
    sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
    execve(program_path, arguments, environment);
    static const char failed[] = "libnorvel: a worker cannot run the program file\n";
    ssize_t ignored = write(2, failed, sizeof failed - 1);
    (void)ignored;
    _exit(127);
}

// An old worker is told to end after the request in hand, and to hand
// the connections it keeps to the workers that go on.
void retire(pid_t pid)
{
    // The whole union is set: it is wider than the int it carries.
    union sigval value;
    memset(&value, 0, sizeof value);
    value.sival_int = hand_over_signal_value;
    if (sigqueue(pid, SIGTERM, value) != 0)
        kill(pid, SIGTERM);
}

// A new worker process, or -1 (said on standard error).
pid_t spawn_worker()
{
    pid_t pid = fork();
    if (pid == 0)
        become_worker();
    if (pid < 0)
        dprintf(2, "libnorvel: cannot start a worker: %s\n", strerror(errno));
    return pid;
}

bool start_worker(worker *slot, unsigned generation)
{
    pid_t pid = spawn_worker();
    slot->restart_at_ms = 0;
    if (pid < 0) {
        slot->pid = 0;
        slot->restart_at_ms = monotonic_ms() + longest_delay_ms;
        return false;
    }
    slot->pid = pid;
    slot->started_ms = monotonic_ms();
    slot->generation = generation;
    return true;
}

// DELAY is when another starts, or -1 for a worker of a new program file
// that ended on trial.
void say_death(pid_t pid, int status, long long delay)
{
    if (WIFSIGNALED(status))
        dprintf(2, "libnorvel: worker %d was killed by signal %d (%s)", static_cast<int>(pid),
                WTERMSIG(status), strsignal(WTERMSIG(status)));
    else
        dprintf(2, "libnorvel: worker %d exited with status %d", static_cast<int>(pid),
                WEXITSTATUS(status));
    if (delay < 0)
        dprintf(2, " on trial; the workers keep the program as it was until the next "
                   "SIGHUP\n");
    else if (delay > 0)
        dprintf(2, "; another starts in %lld ms\n", delay);
    else
        dprintf(2, "; another starts now\n");
}

// A worker ended unasked: its slot gets another, at once after a long life,
// later each time while workers keep ending soon after their start.
void schedule_replacement(worker *slot, int status)
{
    long long now = monotonic_ms();
    if (now - slot->started_ms < short_life_ms)
        slot->short_lives++;
    else
        slot->short_lives = 0;
    long long delay = 0;
    if (slot->short_lives >= 2) {
        int doublings = slot->short_lives - 2 < 5 ? slot->short_lives - 2 : 5;
        delay = 50LL << doublings;
        if (delay > longest_delay_ms)
            delay = longest_delay_ms;
    }
    say_death(slot->pid, status, delay);
    slot->pid = 0;
    slot->restart_at_ms = now + delay;
}

struct pool {
    worker *slots;
    int count;
    unsigned generation;
    pid_t retiring; // an old worker told to end, its slot already refilled
    // The first new worker after a SIGHUP, on trial beside the old one of
    // slot candidate_slot until candidate_until_ms.
    pid_t candidate;
    int candidate_slot;
    long long candidate_started_ms;
    long long candidate_until_ms;
    unsigned candidate_generation;
    bool trial_passed; // the rest of the round is replaced without a trial
    bool halted;       // the candidate ended on trial: no more replacing
    bool stopping;
};

bool reaped(pid_t pid, int *status)
{
    for (;;) {
        pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid)
            return true;
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && errno == ECHILD) {
            *status = 0;
            return true;
        }
        return false;
    }
}

void reap_workers(pool *p)
{
    int status;
    if (p->retiring > 0 && reaped(p->retiring, &status))
        p->retiring = 0;
    if (p->candidate > 0 && reaped(p->candidate, &status)) {
        if (!p->stopping) {
            say_death(p->candidate, status, -1);
            p->halted = true;
        }
        p->candidate = 0;
    }
    for (int i = 0; i < p->count; i++) {
        worker *slot = &p->slots[i];
        if (slot->pid <= 0 || !reaped(slot->pid, &status))
            continue;
        if (p->stopping)
            slot->pid = 0;
        else
            schedule_replacement(slot, status);
    }
}

int live_workers(const pool *p)
{
    int live = (p->retiring > 0) + (p->candidate > 0);
    for (int i = 0; i < p->count; i++)
        live += p->slots[i].pid > 0;
    return live;
}

void signal_workers(const pool *p, int signal_number)
{
    if (p->retiring > 0)
        kill(p->retiring, signal_number);
    if (p->candidate > 0)
        kill(p->candidate, signal_number);
    for (int i = 0; i < p->count; i++) {
        if (p->slots[i].pid > 0)
            kill(p->slots[i].pid, signal_number);
    }
}

void restart_due(pool *p)
{
    long long now = monotonic_ms();
    for (int i = 0; i < p->count; i++) {
        worker *slot = &p->slots[i];
        if (slot->pid == 0 && slot->restart_at_ms != 0 && slot->restart_at_ms <= now)
            start_worker(slot, p->generation);
    }
}

// The candidate has run its trial: it takes its slot, and the old worker
// there is told to end after the request in hand.
void promote_candidate(pool *p)
{
    worker *slot = &p->slots[p->candidate_slot];
    pid_t old = slot->pid;
    slot->pid = p->candidate;
    slot->started_ms = p->candidate_started_ms;
    slot->restart_at_ms = 0;
    slot->short_lives = 0;
    slot->generation = p->candidate_generation;
    p->candidate = 0;
    p->trial_passed = p->candidate_generation == p->generation;
    if (old > 0) {
        p->retiring = old;
        retire(old);
    }
}

// After SIGHUP, one worker at a time: a new one takes the slot of an old
// one, and the old one is told to end after the request in hand.  The
// first new one runs a trial beside the old ones first.  The listening
// socket is never without a worker.
void replace_next(pool *p)
{
    if (p->halted || p->retiring > 0)
        return;
    if (p->candidate > 0) {
        if (monotonic_ms() >= p->candidate_until_ms)
            promote_candidate(p);
        return;
    }
    for (int i = 0; i < p->count; i++) {
        worker *slot = &p->slots[i];
        if (slot->pid <= 0 || slot->generation == p->generation)
            continue;
        if (!p->trial_passed) {
            pid_t pid = spawn_worker();
            if (pid < 0)
                return;
            p->candidate = pid;
            p->candidate_slot = i;
            p->candidate_started_ms = monotonic_ms();
            p->candidate_until_ms = p->candidate_started_ms + trial_ms;
            p->candidate_generation = p->generation;
            return;
        }
        worker old = *slot;
        if (!start_worker(slot, p->generation)) {
            *slot = old;
            slot->generation = p->generation;
            continue;
        }
        p->retiring = old.pid;
        retire(old.pid);
        return;
    }
}

// The wait until the next restart or the end of a trial is due, for
// sigtimedwait(); false when none is.
bool next_wait(const pool *p, struct timespec *wait)
{
    long long soonest = p->candidate > 0 ? p->candidate_until_ms : 0;
    for (int i = 0; i < p->count; i++) {
        long long at = p->slots[i].restart_at_ms;
        if (p->slots[i].pid == 0 && at != 0 && (soonest == 0 || at < soonest))
            soonest = at;
    }
    if (soonest == 0)
        return false;
    long long left = soonest - monotonic_ms();
    if (left < 0)
        left = 0;
    wait->tv_sec = static_cast<time_t>(left / 1000);
    wait->tv_nsec = static_cast<long>(left % 1000) * 1000000;
    return true;
}

void take_signal(pool *p, int signal_number)
{
    switch (signal_number) {
    case SIGCHLD:
        reap_workers(p);
        break;
    case SIGTERM:
    case SIGINT:
        // The first asks every worker to end after its request; a second
        // does not wait for them.
        signal_workers(p, p->stopping ? SIGKILL : SIGTERM);
        p->stopping = true;
        break;
    case SIGHUP:
        if (!p->stopping) {
            p->generation++;
            p->trial_passed = false;
            p->halted = false;
        }
        break;
    default:
        break;
    }
}

void run(pool *p)
{
    sigset_t set;
    sigemptyset(&set);
    for (int i = 0; i < pool_signal_count; i++)
        sigaddset(&set, pool_signals[i]);
    for (int i = 0; i < p->count; i++)
        start_worker(&p->slots[i], p->generation);
    for (;;) {
        if (!p->stopping) {
            restart_due(p);
            replace_next(p);
        }
        if (p->stopping && live_workers(p) == 0)
            return;
        struct timespec wait;
        bool timed = !p->stopping && next_wait(p, &wait);
        int taken = timed ? sigtimedwait(&set, nullptr, &wait) : sigwaitinfo(&set, nullptr);
        if (taken > 0)
            take_signal(p, taken);
        // A worker may have ended while another signal was taken.
        reap_workers(p);
    }
}

} // namespace

int requested_workers()
{
    const char *text = getenv(workers_variable);
    if (text == nullptr || text[0] == '\0')
        return 0;
    char *end;
    errno = 0;
    long count = strtol(text, &end, 10);
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || count < 1 ||
        count > max_workers) {
        dprintf(2, "libnorvel: %s=%s is not a number of workers from 1 to %d\n",
                workers_variable, text, max_workers);
        return -1;
    }
    return static_cast<int>(count);
}

bool supervise(int listener, int count)
{
    pool p = {};
    p.count = count;
    p.slots = static_cast<worker *>(calloc(static_cast<size_t>(count), sizeof(worker)));
    handoff_entry = make_handoff_channel();
    bool ready = p.slots != nullptr && find_program_path() && read_arguments() &&
                 copy_environment();
    if (!ready) {
        dprintf(2, "libnorvel: cannot start a pool of workers: the program's path, arguments "
                   "or memory are missing\n");
        release_startup();
        close_handoff_channel();
        free(p.slots);
        return false;
    }
    listening_fd = listener;
    supervisor_pid = getpid();
    // What the program wrote before goes out once, not again from a child.
    fflush(nullptr);
    take_pool_signals();
    run(&p);
    give_back_pool_signals();
    release_startup();
    close_handoff_channel();
    free(p.slots);
    return true;
}

} // namespace fastcgi
} // namespace norvel
