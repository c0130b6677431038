// SPDX-License-Identifier: MIT
#include "fastcgi_run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fastcgi_client.h"
#include "worker_finder.h"

namespace norvel_run {
namespace {

// Starts PROGRAM in its own directory and process group, with LISTENER as
// its standard input and OUTPUT_FILE as its standard output and error.
int spawn_responder(const std::string &program, const std::vector<std::string> &environment,
                    int listener, const std::string &output_file, pid_t &pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions run in the child in this order. dup2() leaves the copy on descriptor 0
    // without the listener's close-on-exec flag, so the socket survives the exec there.
    posix_spawn_file_actions_adddup2(&actions, listener, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Copying descriptor 1, rather than opening the file again, gives both streams one file
    // offset, so that neither writes over the other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    int failure = spawn_in_own_group(program, environment, actions, pid);
    posix_spawn_file_actions_destroy(&actions);
    return failure;
}

// Whether the process has ended; its status then goes to *STATUS.
bool reaped(pid_t pid, int *status)
{
    // waitpid() gives 0 while the process runs. After a true result the pid is used up and must
    // not be waited for again, so callers keep that result in process_ended.
    return waitpid(pid, status, WNOHANG) == pid;
}

void set_ending(Answer &answer, int status)
{
    if (WIFSIGNALED(status)) {
        answer.ending = Ending::signalled;
        answer.signal = WTERMSIG(status);
        answer.core_dumped = WCOREDUMP(status);
    } else {
        answer.ending = Ending::exited;
        answer.exit_status = WEXITSTATUS(status);
    }
}

// Sends one request and turns the reply into an Answer. ANSWERED is true only when END_REQUEST
// came, which tells the caller whether the connection can be used again. PROCESS_ENDED and
// PROCESS_STATUS are the caller's and change when the process is found dead here.
Answer send_request(int fd, uint16_t id, const FastCgiRequest &request, double max_time,
                    pid_t pid, bool &process_ended, int &process_status, bool &answered)
{
    fastcgi::Pairs variables;
    for (const auto &[name, value] : request.environment.variables) {
        // PATH is the process's, not the request's.
        if (name != "PATH")
            variables.emplace_back(name, value);
    }
    Answer answer;
    double start = now_seconds();
    fastcgi::Reader reader(fd);
    fastcgi::send_bytes(fd, fastcgi::request(id, variables, request.request.body, true));
    // A limit of 2.5 becomes 2500 ms, and 0 becomes -1, which waits without limit.
    int timeout_ms = max_time > 0 ? static_cast<int>(max_time * 1000) : -1;
    fastcgi::Reply reply = fastcgi::read_reply(reader, id, timeout_ms);
    answered = reply.ended;
    answer.seconds = now_seconds() - start;
    answer.out.kept = reply.out;
    answer.out.total = reply.out.size();
    answer.err.kept = reply.err;
    answer.err.total = reply.err.size();
    if (reply.ended) {
        answer.ending = Ending::exited;
        answer.exit_status = static_cast<int>(reply.app_status);
    } else if (reply.last == fastcgi::Reader::timed_out) {
        answer.ending = Ending::timed_out;
    } else {
        // The connection ended without an answer: the process died, most
        // likely; wait a moment for it.
        for (int i = 0; i < 100 && !process_ended; i++) {
            process_ended = reaped(pid, &process_status);
            if (!process_ended)
                usleep(10000);
        }
        if (process_ended) {
            set_ending(answer, process_status);
        } else {
            // The process still runs but dropped the connection, so there is no status to report
            // and 1 stands for the failure.
            answer.ending = Ending::exited;
            answer.exit_status = 1;
        }
    }
    return answer;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// Makes a private directory with the socket and the output file, starts the program, sends the
// requests, stops the program and removes the directory again. Each request adds one entry to
// ANSWERS and one to ANSWERED_BY, even when it could not be sent, so the same index fits all three
// lists.
int run_responder(const std::string &program, const std::vector<std::string> &startup_environment,
                  const std::vector<FastCgiRequest> &requests, double max_time, int workers,
                  std::vector<Answer> &answers, std::vector<pid_t> &answered_by,
                  std::string &stop_report, bool &stopped, std::string &process_output)
{
    std::vector<std::string> process_environment = startup_environment;
    if (workers > 0)
        process_environment.push_back("NORVEL_FASTCGI_WORKERS=" + std::to_string(workers));
    const char *temporary = getenv("TMPDIR");
    std::string pattern = std::string(temporary != nullptr && temporary[0] != '\0' ? temporary
                                                                                   : P_tmpdir) +
                          "/norvel-run-XXXXXX";
    // mkdtemp() replaces the X's inside pattern itself, so pattern holds the real path only after
    // this call.
    if (mkdtemp(pattern.data()) == nullptr)
        return errno;
    std::string directory = pattern;
    std::string socket_path = directory + "/socket";
    std::string output_file = directory + "/output";
    // The socket listens before the program starts, so the connection made below can queue until
    // the program accepts it.
    int listener = fastcgi::listen_unix(socket_path);
    if (listener < 0) {
        int failure = errno;
        rmdir(directory.c_str());
        return failure;
    }
    pid_t pid = -1;
    int failure = spawn_responder(program, process_environment, listener, output_file, pid);
    // With this copy closed, the listening socket lives only as long as the program's side holds
    // it, and connecting fails once that is gone.
    close(listener);
    if (failure != 0) {
        unlink(socket_path.c_str());
        unlink(output_file.c_str());
        rmdir(directory.c_str());
        return failure;
    }

    // An ignored signal stays ignored across exec, so this comes after the spawn.
    signal(SIGPIPE, SIG_IGN);
    bool process_ended = false;
    int process_status = 0;
    int fd = fastcgi::connect_to(socket_path);
    uint16_t id = 1;
    for (const FastCgiRequest &request : requests) {
        answered_by.push_back(-1);
        // A pool: a connection for each request, so that any worker may
        // take it.
        if (workers > 0 && fd < 0 && !process_ended)
            fd = fastcgi::connect_to(socket_path);
        // Nothing can be sent, so a placeholder takes the request's slot: the process's own ending
        // if it is known, otherwise timed_out.
        if (fd < 0 || process_ended) {
            Answer lost;
            lost.ending = process_ended ? Ending::exited : Ending::timed_out;
            if (process_ended)
                set_ending(lost, process_status);
            answers.push_back(lost);
            continue;
        }
        bool answered = false;
        answers.push_back(send_request(fd, id++, request, max_time, pid, process_ended,
                                       process_status, answered));
        if (workers > 0) {
            // The answer is in and the connection still open: the worker
            // holding its other end is the one that answered.
            if (answered)
                answered_by.back() = holder_of_peer(fd, children_of(pid));
            // Closed only after holder_of_peer() has looked at it, since that needs a live
            // connection. With fd at -1 the next request opens its own.
            close(fd);
            fd = -1;
            continue;
        }
        if (answered)
            continue;
        // The connection is gone: a new one, if the process still serves.
        close(fd);
        // A late reply could still arrive on the old connection, so the next request gets a fresh
        // one.
        fd = process_ended ? -1 : fastcgi::connect_to(socket_path);
    }
    if (fd >= 0)
        close(fd);

    // Asked to stop, a responder ends after the request in hand.
    stopped = false;
    if (!process_ended) {
        kill(pid, SIGTERM);
        // With max_time at 0 the program gets 5 seconds to end, polled every 10 ms.
        double limit = now_seconds() + (max_time > 0 ? max_time : 5);
        while (!(process_ended = reaped(pid, &process_status)) && now_seconds() < limit)
            usleep(10000);
    }
    if (!process_ended) {
        // The negative pid reaches the whole process group, so workers go along with their parent.
        // After SIGKILL the wait can block, as the process is about to end.
        kill(-pid, SIGKILL);
        waitpid(pid, &process_status, 0);
        stop_report = "the program was still running after SIGTERM; its process group was killed";
    } else if (WIFSIGNALED(process_status)) {
        stop_report = std::string("the program was ended by signal ") +
                      std::to_string(WTERMSIG(process_status)) + " (" +
                      strsignal(WTERMSIG(process_status)) + ")";
    } else if (WEXITSTATUS(process_status) != 0) {
        stop_report =
            "the program exited with status " + std::to_string(WEXITSTATUS(process_status));
    } else {
        stop_report = "the program exited with status 0";
        stopped = true;
    }
    // Read once the process has been reaped and before the file is removed. The socket and the
    // file must go first, because rmdir() takes only an empty directory.
    process_output = read_file(output_file);
    unlink(socket_path.c_str());
    unlink(output_file.c_str());
    rmdir(directory.c_str());
    return 0;
}

} // namespace norvel_run
