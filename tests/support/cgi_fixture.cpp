// SPDX-License-Identifier: MIT
#include "support/cgi_fixture.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norvel_test {

// Gives each test a fresh simulated CGI request and compares what a load stored with what was
// expected. Setting up empties the store, unsets the variables in this null-terminated list and
// installs an empty standard input. A test then sets the environment and input, runs a load, and
// reads back the query, the table and the unread input. Input and output are swapped at descriptor
// level, so the stdio buffers and flags have to be reset alongside.
const char *const cgi_variables[] = {
    "REQUEST_METHOD", "QUERY_STRING", "CONTENT_LENGTH", "CONTENT_TYPE",
    "REMOTE_HOST",    "REMOTE_ADDR",  "REMOTE_USER",    "REMOTE_IDENT",
    "HTTP_COOKIE",    "HTTP_HOST",    "HTTP_ORIGIN",    "HTTP_SEC_FETCH_SITE",
    "HTTP_IF_NONE_MATCH",
    nullptr,
};

// Keeps a null pointer distinct from an empty string, so "flag" and "empty=" compare as different
// values.
Text text(const char *s)
{
    return s == nullptr ? Text() : Text(s);
}

void PrintTo(const Text &value, std::ostream *out)
{
    if (value)
        *out << '"' << *value << '"';
    else
        *out << "null";
}

void PrintTo(const Pair &pair, std::ostream *out)
{
    *out << '(';
    PrintTo(pair.name, out);
    *out << ", ";
    PrintTo(pair.value, out);
    *out << ')';
}

std::vector<Pair> loaded_table()
{
    std::vector<Pair> table;
    int count = CGI_number_of_parameters();
    // A positive count with a null table is recorded as a failure, and the loop condition then
    // prevents the dereference, so the result is empty.
    if (count > 0 && cgidata == nullptr)
        ADD_FAILURE() << "count " << count << " without a table";
    for (int i = 0; i < count && cgidata != nullptr; i++)
        table.push_back({text(cgidata[i].name), text(cgidata[i].value)});
    return table;
}

Text loaded_query()
{
    return text(CGI_get_query());
}

void set_env(const char *name, const char *value)
{
    // Null unsets the variable, while "" leaves it set but empty; the loads treat the two
    // differently.
    if (value == nullptr)
        unsetenv(name);
    else
        setenv(name, value, 1);
}

namespace {

// Makes FD the process's standard input and forgets whatever the stdio
// stream had buffered or flagged before.
void replace_stdin(int fd)
{
    if (dup2(fd, STDIN_FILENO) < 0)
        abort();
    close(fd);
    // Bytes buffered from the previous input would otherwise be read first, and a sticky
    // end-of-file flag could stop reads from the new one.
    __fpurge(stdin);
    clearerr(stdin);
}

} // namespace

void CgiTest::SetUp()
{
    CGI_cleanup();
    for (const char *const *name = cgi_variables; *name != nullptr; name++)
        unsetenv(*name);
    stdin_file("");
}

void CgiTest::TearDown()
{
    CGI_cleanup();
}

void CgiTest::request(const char *method, const char *query, const char *content_length,
                      const char *content_type)
{
    set_env("REQUEST_METHOD", method);
    set_env("QUERY_STRING", query);
    set_env("CONTENT_LENGTH", content_length);
    set_env("CONTENT_TYPE", content_type);
}

void CgiTest::stdin_file(std::string_view body)
{
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fwrite(body.data(), 1, body.size(), file), body.size());
    ASSERT_EQ(fflush(file), 0);
    // The duplicate keeps the temporary file alive after fclose(). It shares the offset left at
    // the end by the write, hence the seek back to 0.
    int fd = dup(fileno(file));
    fclose(file);
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    replace_stdin(fd);
}

void CgiTest::stdin_pipe(std::string_view body)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_LT(body.size(), 65536u) << "a pipe holds at most 64 KiB without a reader";
    ASSERT_EQ(write(fds[1], body.data(), body.size()), static_cast<ssize_t>(body.size()));
    // With the only write end closed, the reader sees end of file after the body instead of
    // blocking.
    close(fds[1]);
    replace_stdin(fds[0]);
}

void CgiTest::stdin_at_end()
{
    stdin_file("left over");
    rest_of_stdin();
    ASSERT_TRUE(feof(stdin));
}

void CgiTest::stdin_from(Input input, std::string_view body)
{
    switch (input) {
    case Input::file: stdin_file(body); break;
    case Input::pipe: stdin_pipe(body); break;
    case Input::at_end: stdin_at_end(); break;
    }
}

void CgiTest::expect_store(const Text &raw, const std::vector<Pair> &table,
                           const std::string &unread)
{
    EXPECT_EQ(loaded_query(), raw);
    EXPECT_EQ(loaded_table(), table);
    // loaded_table() is also empty when the count is 0 but the pointer is not null, so the pointer
    // is checked separately.
    if (table.empty()) {
        EXPECT_EQ(cgidata, nullptr);
    }
    EXPECT_EQ(rest_of_stdin(), unread);
}

std::string CgiTest::rest_of_stdin()
{
    std::string rest;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, stdin)) > 0)
        rest.append(buffer, got);
    return rest;
}

std::string CgiTest::captured_stdout(const std::function<void()> &action)
{
    // Sends earlier buffered output to the real destination before the switch, keeping it out of
    // the captured text.
    fflush(stdout);
    FILE *file = tmpfile();
    if (file == nullptr)
        abort();
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(file), STDOUT_FILENO);
    action();
    // What ACTION left in the buffer was never written; drop it rather than
    // let it reach the real standard output later.
    __fpurge(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    std::string written;
    rewind(file);
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        written.append(buffer, got);
    fclose(file);
    return written;
}

void CgiTest::with_broken_stdout(BrokenStdout how, const std::function<void()> &action)
{
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    if (saved < 0)
        abort();
    // With /dev/full the descriptor is valid but writes fail for lack of space; in the other case
    // there is no open descriptor at all.
    if (how == BrokenStdout::full) {
        int full = open("/dev/full", O_WRONLY);
        if (full < 0 || dup2(full, STDOUT_FILENO) < 0)
            abort();
        close(full);
    } else {
        close(STDOUT_FILENO);
    }
    action();
    __fpurge(stdout);
    clearerr(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

// Takes over the current table and query but leaves the store pointing at them. Another load must
// replace both before this object is destroyed, or the store would keep freed pointers.
EarlierLoad::EarlierLoad() : table_(cgidata), query_(CGI_get_query()) {}

EarlierLoad::~EarlierLoad()
{
    // The names and values are in the table's block.
    free(table_);
    free(query_);
}

int in_child(const std::function<int()> &action)
{
    // Empties the buffers before the fork, so the child does not inherit pending text and print it
    // a second time.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        _exit(action());
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // A child killed by signal 6 gives 134, as in a shell; a normal exit gives only the low eight
    // bits of the action's result.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

} // namespace norvel_test
