/* SPDX-License-Identifier: MIT */
// A small fixture for tests of a library whose state is process-global and
// which reads the environment and standard input.
//
// Every test starts from the empty store, with no CGI variable set and an
// empty standard input, and ends with CGI_cleanup().
#ifndef NORVEL_TESTS_CGI_FIXTURE_H
#define NORVEL_TESTS_CGI_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "norvel.h"

namespace norvel_test {

// A string that may be null, so that tests tell a null pointer from "".
using Text = std::optional<std::string>;

Text text(const char *s);

// A record of the table, as comparable values.
struct Pair {
    Text name;
    Text value;
    bool operator==(const Pair &other) const
    {
        return name == other.name && value == other.value;
    }
};
void PrintTo(const Pair &pair, std::ostream *out);
void PrintTo(const Text &value, std::ostream *out);

// The table that cgidata and CGI_number_of_parameters() describe now.
std::vector<Pair> loaded_table();

// CGI_get_query() as a value.
Text loaded_query();

// Sets NAME to VALUE, or unsets it when VALUE is null.
void set_env(const char *name, const char *value);

// Where standard input comes from, in tables of cases.
enum class Input { file, pipe, at_end };

// The CGI variables that the fixture clears before every test.
extern const char *const cgi_variables[];

class CgiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the four request variables at once; null leaves one unset.
    static void request(const char *method, const char *query = nullptr,
                        const char *content_length = nullptr,
                        const char *content_type = nullptr);

    // Standard input: a regular file holding BODY (which may contain NUL
    // bytes), a pipe holding it, or a file that has been read to its end.
    static void stdin_file(std::string_view body);
    static void stdin_pipe(std::string_view body);
    static void stdin_at_end();
    static void stdin_from(Input input, std::string_view body);

    // What is left on standard input, read through the stdio buffer; the
    // input is consumed.
    static std::string rest_of_stdin();

    // Checks what a load left: the raw string, the table (and no table at
    // all when it is empty) and what standard input still holds.
    static void expect_store(const Text &raw, const std::vector<Pair> &table,
                             const std::string &unread);

    // Captures what is written to standard output's file descriptor while
    // ACTION runs.  The stream is not flushed for ACTION: a test sees only
    // what ACTION itself flushed.
    static std::string captured_stdout(const std::function<void()> &action);

    // Runs ACTION with standard output's file descriptor on /dev/full, where
    // every write fails for want of space, or closed.  Afterwards the
    // descriptor is restored, and the stream forgets what it still buffered
    // and its error flag.
    enum class BrokenStdout { full, closed };
    static void with_broken_stdout(BrokenStdout how, const std::function<void()> &action);
};

// Takes over the table (one block with its names and values) and the raw
// string that the last load left, and releases them when it goes out of
// scope.  A load forgets an earlier table
// without releasing it; a test that loads twice makes one of these before
// the second load, so that the leak checker reports only real leaks.
class EarlierLoad {
public:
    EarlierLoad();
    ~EarlierLoad();
    EarlierLoad(const EarlierLoad &) = delete;
    EarlierLoad &operator=(const EarlierLoad &) = delete;

private:
    CGI_namval *table_;
    char *query_;
};

// Runs ACTION in a child process and returns its exit status, or 128 plus
// the signal that ended it.
int in_child(const std::function<int()> &action);

} // namespace norvel_test

#endif
