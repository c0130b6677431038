// SPDX-License-Identifier: MIT
// Downloads: the attachment's header block, byte for byte, and the file
// sender under each kind of standard output (a file, a pipe, a socket),
// from the file's current offset, past 4 GiB, and when reading fails.
// File names against Python's decoders are in download/disposition_oracle.py.
#include "support/cgi_fixture.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace norvel_test {
namespace {

class DownloadTest : public CgiTest {};

struct SetupCase {
    std::string what;
    const char *content_type;
    const char *filename;
    long long length;
    std::string expected;
};

TEST_F(DownloadTest, SetupWritesTheAttachmentsHeaderBlock)
{
    const std::string type = "Content-type: application/pdf\r\n";
    const std::vector<SetupCase> cases = {
        {"a plain name and a length", "application/pdf", "report.pdf", 1234,
         type +
             "Content-Disposition: attachment; filename=\"report.pdf\"; "
             "filename*=UTF-8''report.pdf\r\nContent-Length: 1234\r\n\r\n"},
        {"no name, no length", "application/pdf", nullptr, -1, type + "\r\n"},
        {"length 0 is a length", "application/pdf", nullptr, 0,
         type + "Content-Length: 0\r\n\r\n"},
        {"a length beyond 32 bits", "application/pdf", nullptr, 5000000000LL,
         type + "Content-Length: 5000000000\r\n\r\n"},
        {"a quote, a semicolon, a percent sign, UTF-8 and a space", "application/pdf",
         "a \"b\";c%d \xc3\xa9\xe5\xad\x97.txt", -1,
         type +
             "Content-Disposition: attachment; filename=\"a _b__c_d _____.txt\"; "
             "filename*=UTF-8''a%20%22b%22%3Bc%25d%20%C3%A9%E5%AD%97.txt\r\n\r\n"},
        {"no path in either form", "application/pdf", "../etc\\passwd", -1,
         type +
             "Content-Disposition: attachment; filename=\".._etc_passwd\"; "
             "filename*=UTF-8''.._etc_passwd\r\n\r\n"},
        {"control bytes, never a line break", "application/pdf", "a\r\nb\tc\x7f", -1,
         type +
             "Content-Disposition: attachment; filename=\"a__b_c_\"; "
             "filename*=UTF-8''a%0D%0Ab%09c%7F\r\n\r\n"},
        {"attr-char is kept", "application/pdf", "!#$&+-.^_`|~'*=", -1,
         type +
             "Content-Disposition: attachment; filename=\"!#$&+-.^_`|~'*=\"; "
             "filename*=UTF-8''!#$&+-.^_`|~%27%2A%3D\r\n\r\n"},
        {"a name that is not UTF-8: the fallback alone", "application/pdf", "caf\xe9.txt", -1,
         type + "Content-Disposition: attachment; filename=\"caf_.txt\"\r\n\r\n"},
        {"an empty name", "application/pdf", "", -1,
         type + "Content-Disposition: attachment; filename=\"\"\r\n\r\n"},
    };
    for (const SetupCase &c : cases) {
        SCOPED_TRACE(c.what);
        int result = -1;
        EXPECT_EQ(captured_stdout([&] {
                      result = CGI_download_setup(c.content_type, c.filename, c.length);
                  }),
                  c.expected);
        EXPECT_EQ(result, 0);
    }
}

TEST_F(DownloadTest, SetupRefusesAContentTypeThatIsNoHeaderValue)
{
    for (const char *type : {static_cast<const char *>(nullptr), "", "text/plain\r\nX-A: b",
                             "text/plain\n", "a\x7f"}) {
        int result = 0;
        std::string written = captured_stdout([&] {
            fputs("earlier|", stdout);
            result = CGI_download_setup(type, "a.txt", 3);
            fflush(stdout);
        });
        EXPECT_EQ(result, CGI_ERR_HEADER);
        EXPECT_EQ(written, "earlier|");
    }
}

TEST_F(DownloadTest, SetupReportsAFailedWrite)
{
    int result = 0;
    with_broken_stdout(BrokenStdout::full,
                       [&] { result = CGI_download_setup("text/plain", "a.txt", 1); });
    EXPECT_EQ(result, EOF);
}

// A file of the test's own, unlinked, holding BYTES.
int file_holding(const std::string &bytes)
{
    FILE *file = tmpfile();
    if (file == nullptr)
        abort();
    int fd = dup(fileno(file));
    fclose(file);
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        abort();
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// What reaches the reading end of a pipe or socket pair put in place of
// descriptor 1 while ACTION runs; a thread reads as the bytes come.
struct Received {
    std::string bytes;
};

Received through(bool socket, const std::function<void()> &action)
{
    int ends[2];
    int made = socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : pipe(ends);
    if (made != 0)
        abort();
    Received received;
    std::thread reader([&] {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            ssize_t got = read(ends[0], buffer.data(), buffer.size());
            if (got <= 0)
                break;
            received.bytes.append(buffer.data(), static_cast<size_t>(got));
        }
    });
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(ends[1], STDOUT_FILENO);
    close(ends[1]);
    action();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    reader.join();
    close(ends[0]);
    return received;
}

TEST_F(DownloadTest, PrintFileSendsTheRestOfTheFileAfterWhatWasBuffered)
{
    std::string content;
    for (int i = 0; i < 300000; i++)
        content += static_cast<char>('a' + i % 26);
    content += std::string("\0\xff end", 6);
    for (bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "a socket" : "a pipe");
        int fd = file_holding(content);
        lseek(fd, 7, SEEK_SET);
        int result = -1;
        Received received = through(socket, [&] {
            fputs("head|", stdout);
            result = CGI_print_file(fd);
        });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(received.bytes == "head|" + content.substr(7)) << received.bytes.size();
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(content.size()));
        close(fd);
    }
    // A regular file as standard output, and a pipe as the source.
    int fd = file_holding("from a file");
    EXPECT_EQ(captured_stdout([&] { EXPECT_EQ(CGI_print_file(fd), 0); }), "from a file");
    close(fd);
    int source[2];
    ASSERT_EQ(pipe(source), 0);
    ASSERT_EQ(write(source[1], "from a pipe", 11), 11);
    close(source[1]);
    EXPECT_EQ(through(true, [&] { EXPECT_EQ(CGI_print_file(source[0]), 0); }).bytes,
              "from a pipe");
    close(source[0]);
}

TEST_F(DownloadTest, PrintFileSendsAFileBeyondFourGibibytes)
{
    // A sparse file of 4 GiB and a little more, of which only a few bytes
    // are written: on each side of the 4 GiB mark, and at the end.  It is
    // sent from 64 KiB before the mark, so that the offsets cross 32 bits
    // (sending all of it would fill the page cache with 4 GiB of zeros).
    const off_t mark = off_t{1} << 32;
    const off_t size = mark + 70000;
    int fd = file_holding("first");
    ASSERT_EQ(ftruncate(fd, size), 0);
    ASSERT_EQ(pwrite(fd, "<mark", 5, mark - 5), 5);
    ASSERT_EQ(pwrite(fd, "mark>", 5, mark), 5);
    ASSERT_EQ(pwrite(fd, "last!", 5, size - 5), 5);
    const off_t start = mark - 65536;
    lseek(fd, start, SEEK_SET);
    int result = -1;
    Received received = through(false, [&] { result = CGI_print_file(fd); });
    EXPECT_EQ(result, 0);
    std::string expected(static_cast<size_t>(size - start), '\0');
    expected.replace(static_cast<size_t>(mark - 5 - start), 10, "<markmark>");
    expected.replace(expected.size() - 5, 5, "last!");
    EXPECT_TRUE(received.bytes == expected) << received.bytes.size();
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), size);
    close(fd);
}

TEST_F(DownloadTest, PrintFileReportsAReadOrWriteError)
{
    int directory = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    errno = 0;
    std::string written = captured_stdout([&] { EXPECT_EQ(CGI_print_file(directory), EOF); });
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(written, "");
    close(directory);

    int fd = file_holding("bytes");
    for (BrokenStdout how : {BrokenStdout::full, BrokenStdout::closed}) {
        lseek(fd, 0, SEEK_SET);
        int result = 0;
        with_broken_stdout(how, [&] { result = CGI_print_file(fd); });
        EXPECT_EQ(result, EOF);
    }
    close(fd);
}

} // namespace
} // namespace norvel_test
