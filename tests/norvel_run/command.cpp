// SPDX-License-Identifier: MIT
#include "command.h"

#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program to its end with its three standard streams on temporary files and returns its
// status and both outputs as strings. norvel_run puts NORVEL_RUN before the arguments and goes
// through run_command, and lines_of splits a captured text for the tests. The child gets the
// environment of the test process.
extern char **environ;

namespace norvel_test {
namespace {

std::string contents_of(FILE *file)
{
    std::string text;
    // The child wrote through a duplicate of this descriptor and so moved the shared offset to the
    // end of its output; reading must start again at 0.
    rewind(file);
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    return text;
}

} // namespace

// The streams are temporary files, read once the command has ended, so
// that no pipe can fill up between the two processes.
Result run_command(const std::vector<std::string> &arguments, const std::string &input)
{
    FILE *in = tmpfile();
    FILE *out = tmpfile();
    FILE *err = tmpfile();
    if (in == nullptr || out == nullptr || err == nullptr)
        abort();
    fwrite(input.data(), 1, input.size(), in);
    // The child sees the file and not this process's stdio buffer, so the input has to be flushed,
    // and the shared offset set back to the start, before the spawn.
    fflush(in);
    rewind(in);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fileno(in), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(out), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), STDERR_FILENO);
    // Holds pointers into the strings of arguments, which outlive the call.
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    // The status stays -1 if the program cannot be started or waited for.
    Result result{-1, "", ""};
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
        waitpid(pid, &status, 0) == pid)
        result.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    posix_spawn_file_actions_destroy(&actions);
    result.out = contents_of(out);
    result.err = contents_of(err);
    fclose(in);
    fclose(out);
    fclose(err);
    return result;
}

Result norvel_run(const std::vector<std::string> &arguments, const std::string &input)
{
    std::vector<std::string> command{NORVEL_RUN};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_command(command, input);
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        // A final line feed opens no further line, but empty lines inside the text are kept:
        // "a\n\nb\n" gives "a", "" and "b".
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

} // namespace norvel_test
