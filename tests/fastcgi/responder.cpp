// SPDX-License-Identifier: MIT
#include "responder.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace norvel_test {
namespace {

int listen_unix(const std::string &path)
{
    struct sockaddr_un where;
    // Zeroed first, so that the copy below, which stops one byte short of the field, leaves the
    // path terminated by a NUL.
    memset(&where, 0, sizeof where);
    where.sun_family = AF_UNIX;
    strncpy(where.sun_path, path.c_str(), sizeof where.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr *>(&where), sizeof where) != 0 ||
        listen(fd, 64) != 0)
        abort();
    return fd;
}

void sleep_ms(int ms)
{
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

} // namespace

Responder::Responder(const std::string &program, const std::vector<std::string> &environment,
                     bool as_listen_address)
{
    std::string pattern = std::filesystem::temp_directory_path() / "norvel-fastcgi-XXXXXX";
    directory = mkdtemp(pattern.data());
    socket_path = directory + "/socket";
    log_path = directory + "/log";
    // The socket listens before the fork, so a connection can wait in its queue until the program
    // accepts. The wait loop below is therefore for the other mode.
    int listener = as_listen_address ? -1 : listen_unix(socket_path);
    pid = fork();
    if (pid == 0) {
        if (listener >= 0) {
            dup2(listener, 0);
            close(listener);
        }
        setenv("PROBE_LOG", log_path.c_str(), 1);
        if (as_listen_address)
            setenv("NORVEL_FASTCGI_LISTEN", ("unix:" + socket_path).c_str(), 1);
        // putenv keeps the pointer it is given, hence the copies. These entries come last, so they
        // can replace the two variables set above.
        for (const std::string &entry : environment)
            putenv(strdup(entry.c_str()));
        execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        // Reached when exec fails. _exit skips the exit handlers and stdio buffers copied from the
        // parent.
        _exit(127);
    }
    if (listener >= 0)
        close(listener);
    // The program opens the address itself: wait until it listens.
    for (int tries = 0; as_listen_address && tries < patience_ms / 10 && running(); tries++) {
        // At 10 ms a try this makes up to 3000 tries; running() ends them early if the program
        // dies.
        int fd = connect();
        if (fd >= 0) {
            close(fd);
            break;
        }
        sleep_ms(10);
    }
}

Responder::~Responder()
{
    if (running()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // rmdir needs an empty directory, so the socket and the log go first.
    unlink(socket_path.c_str());
    unlink(log_path.c_str());
    rmdir(directory.c_str());
}

int Responder::connect() const
{
    return fcgi::connect_to("unix:" + socket_path);
}

bool Responder::running()
{
    if (pid <= 0)
        return false;
    int status;
    if (waitpid(pid, &status, WNOHANG) == 0)
        return true;
    // The child is reaped and its status dropped: a later stop() returns -1 and sends no signal.
    pid = -1;
    return false;
}

int Responder::stop(int timeout_ms)
{
    if (pid <= 0)
        return -1;
    kill(pid, SIGTERM);
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            // An exit code is returned as it is; death by SIGTERM (15) gives 128 + 15 = 143. After
            // a timeout pid is kept, so the destructor can still kill the process.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        sleep_ms(10);
    }
    return -1;
}

std::string Responder::log() const
{
    std::ifstream in(log_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

fcgi::Reply exchange(int fd, const std::string &bytes, uint16_t id, int timeout_ms)
{
    fcgi::Reader reader(fd);
    if (!fcgi::send_bytes(fd, bytes))
        return fcgi::Reply();
    return fcgi::read_reply(reader, id, timeout_ms);
}

} // namespace norvel_test
