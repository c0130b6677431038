// SPDX-License-Identifier: MIT
// The spool: its setting, where bodies go and what they leave, the failures
// of a full file system and a file size limit, a process killed while it
// reads, and the two things a program does with an upload: save it
// (CGI_file_write) and show its name (CGI_file_label).
#include "support/cgi_fixture.h"
#include "support/spool_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace norvel_test {
namespace {

constexpr const char multipart[] = "multipart/form-data; boundary=XyZ";

// A body of one text field and one file of DATA.
std::string upload(const std::string &data, const std::string &filename = "a.bin")
{
    return "--XyZ\r\nContent-Disposition: form-data; name=t\r\n\r\ntext\r\n"
           "--XyZ\r\nContent-Disposition: form-data; name=f; filename=\"" +
           filename + "\"\r\nContent-Type: image/png\r\n\r\n" + data + "\r\n--XyZ--\r\n";
}

// Bytes that look like a file's: every value, CR LF and pieces of the
// delimiter among them.
std::string file_bytes(size_t size)
{
    std::string data;
    for (size_t i = 0; data.size() < size; i++)
        data += i % 97 == 0 ? std::string("\r\n--XyZ-") : std::string(1, static_cast<char>(i * 7));
    data.resize(size);
    return data;
}

std::string read_file(int fd)
{
    std::string text;
    char buffer[65536];
    lseek(fd, 0, SEEK_SET);
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

class SpoolTest : public CgiTest {
protected:
    void TearDown() override
    {
        CGI_cleanup();
        CGI_set_spool(nullptr, SIZE_MAX);
        EXPECT_EQ(spool.entries(), std::vector<std::string>());
    }

    // Loads BODY as a multipart form.
    static int load(const std::string &body)
    {
        CGI_cleanup();
        request("POST", "q=1", std::to_string(body.size()).c_str(), multipart);
        stdin_file(body);
        return CGI_save_form();
    }

    SpoolDirectory spool;
};

TEST_F(SpoolTest, TheSettingAndWhereABodyGoes)
{
    std::string body = upload("0123456789");
    // Off until it is set: the body is in memory.
    ASSERT_EQ(load(body), CGI_SUCCESS);
    EXPECT_EQ(spool.files_open(), 0);
    // Above the threshold a body goes to a file of its own, which has no
    // name in the directory, and which the clean-up closes.
    ASSERT_EQ(CGI_set_spool(spool.path(), body.size() - 1), CGI_SUCCESS);
    ASSERT_EQ(load(body), CGI_SUCCESS);
    EXPECT_EQ(spool.files_open(), 1);
    EXPECT_EQ(spool.entries(), std::vector<std::string>());
    EXPECT_STREQ(CGI_get_value("q"), "1");
    EXPECT_STREQ(CGI_get_value("t"), "text");
    ASSERT_NE(CGI_get_file("f"), nullptr);
    EXPECT_EQ(std::string(CGI_get_file("f")->data, CGI_get_file("f")->size), "0123456789");
    EXPECT_EQ(CGI_get_file("f")->data[10], '\0');
    CGI_cleanup();
    EXPECT_EQ(spool.files_open(), 0);
    // The clean-up keeps the setting; a body at the threshold stays in memory.
    ASSERT_EQ(load(body), CGI_SUCCESS);
    EXPECT_EQ(spool.files_open(), 1);
    ASSERT_EQ(CGI_set_spool(spool.path(), body.size()), CGI_SUCCESS);
    ASSERT_EQ(load(body), CGI_SUCCESS);
    EXPECT_EQ(spool.files_open(), 0);

    // A directory that cannot be used leaves the setting as it was.
    SpoolDirectory other;
    ASSERT_EQ(CGI_set_spool(spool.path(), 0), CGI_SUCCESS);
    std::string not_a_directory = std::string(other.path()) + "/file";
    close(open(not_a_directory.c_str(), O_CREAT | O_WRONLY, 0600));
    for (const std::string &bad :
         {std::string(other.path()) + "/missing", not_a_directory, std::string("")}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(CGI_set_spool(bad.c_str(), 0), CGI_ERR_SPOOL);
    }
    ASSERT_EQ(load(body), CGI_SUCCESS);
    EXPECT_EQ(spool.files_open(), 1);
    unlink(not_a_directory.c_str());

    // NULL is TMPDIR, read when the spool is set; SIZE_MAX turns it off
    // without looking at the directory.
    const char *tmpdir = getenv("TMPDIR");
    std::string saved = tmpdir != nullptr ? tmpdir : "";
    setenv("TMPDIR", other.path(), 1);
    ASSERT_EQ(CGI_set_spool(nullptr, 0), CGI_SUCCESS);
    setenv("TMPDIR", spool.path(), 1);
    ASSERT_EQ(load(body), CGI_SUCCESS);
    EXPECT_EQ(other.files_open(), 1);
    EXPECT_EQ(spool.files_open(), 0);
    EXPECT_EQ(CGI_set_spool("not a directory", SIZE_MAX), CGI_SUCCESS);
    ASSERT_EQ(load(body), CGI_SUCCESS);
    EXPECT_EQ(other.files_open(), 0);
    if (tmpdir != nullptr)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// The request load spools as the form load does: a body of another type is
// handed out from the mapping, NUL bytes and all, and a form body that a
// PUT sends loads as it would from memory.
TEST_F(SpoolTest, TheRequestLoadSpoolsEveryKindOfBody)
{
    ASSERT_EQ(CGI_set_spool(spool.path(), 0), CGI_SUCCESS);
    const std::string json("{\"a\":\"\0\",\"b\":[1,2]}", 20);
    request("PATCH", "id=7", std::to_string(json.size()).c_str(), "application/json");
    stdin_file(json);
    ASSERT_EQ(CGI_save_request(), CGI_SUCCESS);
    EXPECT_EQ(spool.files_open(), 1);
    size_t length = 0;
    const char *body = CGI_get_body(&length);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(std::string(body, length), json);
    EXPECT_EQ(body[length], '\0');
    EXPECT_STREQ(CGI_get_value("id"), "7");
    EXPECT_EQ(CGI_number_of_query_parameters(), 1);
    CGI_cleanup();
    EXPECT_EQ(spool.files_open(), 0);
    EXPECT_EQ(CGI_get_body(nullptr), nullptr);

    const std::string form = upload("bytes");
    request("PUT", nullptr, std::to_string(form.size()).c_str(), multipart);
    stdin_file(form);
    ASSERT_EQ(CGI_save_request(), CGI_SUCCESS);
    EXPECT_EQ(spool.files_open(), 1);
    EXPECT_STREQ(CGI_get_value("t"), "text");
    ASSERT_NE(CGI_get_file("f"), nullptr);
    EXPECT_EQ(std::string(CGI_get_file("f")->data, CGI_get_file("f")->size), "bytes");
    EXPECT_EQ(CGI_get_body(nullptr), nullptr);
}

// A body of many parts, near and over the bound, and one whose data is full
// of lines that begin like a delimiter: the same results spooled.
TEST_F(SpoolTest, ManyPartsAndNearDelimiters)
{
    std::string parts;
    for (int i = 0; i < 65536; i++)
        parts += "--XyZ\r\nContent-Disposition: form-data; name=p\r\n\r\n\r\n";
    std::string near;
    for (int i = 0; i < 100000; i++)
        near += "\r\n--XyZx\r\n--XyZ-\r\n--XyZ \r";
    std::string near_body = upload(near);
    ASSERT_EQ(CGI_set_spool(spool.path(), 0), CGI_SUCCESS);
    EXPECT_EQ(load(parts + "--XyZ--"), CGI_SUCCESS);
    EXPECT_EQ(CGI_number_of_parameters(), 65537);
    EXPECT_EQ(load(parts + parts.substr(0, 60) + "--XyZ--"), CGI_ERR_FORM);
    EXPECT_EQ(CGI_number_of_parameters(), 0);
    ASSERT_EQ(load(near_body), CGI_SUCCESS);
    ASSERT_NE(CGI_get_file("f"), nullptr);
    EXPECT_EQ(std::string(CGI_get_file("f")->data, CGI_get_file("f")->size), near);
}

// A body that cannot be written to the spool fails the load with nothing
// kept and nothing left behind.  In a child each, for the limit and the
// mount they set up.
TEST_F(SpoolTest, AFullFileSystemOrAFileSizeLimit)
{
    std::string body = upload(file_bytes(2 << 20));
    auto refused = [&] {
        if (CGI_save_form() != CGI_ERR_SPOOL)
            return 1;
        if (CGI_number_of_parameters() != 0 || CGI_number_of_files() != 0 ||
            CGI_get_query() != nullptr)
            return 2;
        if (spool.files_open() != 0 || !spool.entries().empty())
            return 3;
        return 0;
    };
    request("POST", "q=1", std::to_string(body.size()).c_str(), multipart);
    stdin_file(body);
    int limited = in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1 << 20, 1 << 20};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || CGI_set_spool(spool.path(), 0) != 0)
            return 10;
        return refused();
    });
    EXPECT_EQ(limited, 0);
    if (geteuid() != 0)
        GTEST_SKIP() << "a small file system of its own needs root";
    int full = in_child([&] {
        // A tmpfs of 1 MiB over the directory, in a mount namespace of the
        // child's own.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("norvel-test", spool.path(), "tmpfs", 0, "size=1m") != 0)
            return 20;
        if (CGI_set_spool(spool.path(), 0) != 0)
            return 21;
        // The first child read the input that it shares with this one.
        stdin_file(body);
        return refused();
    });
    if (full == 20)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(full, 0);
}

// A process killed while it reads the body into the spool leaves nothing in
// the directory; while it reads, its file has no name there.
TEST_F(SpoolTest, AProcessKilledWhileItReadsLeavesNothing)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string body = upload(file_bytes(1 << 20));
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        request("POST", nullptr, std::to_string(body.size()).c_str(), multipart);
        CGI_set_spool(spool.path(), 0);
        _exit(CGI_save_form() == CGI_ERR_SHORT_BODY ? 0 : 1);
    }
    close(fds[0]);
    // Half of the body; the child then waits for the rest.
    ASSERT_EQ(write(fds[1], body.data(), body.size() / 2), static_cast<ssize_t>(body.size() / 2));
    // The child has its spool file open before it reads a byte; it cannot
    // leave the read while the pipe is open, so this loop ends.
    std::string child = std::to_string(pid);
    while (spool.files_open(child) < 1) {
        int early;
        ASSERT_EQ(waitpid(pid, &early, WNOHANG), 0) << "the child ended before it spooled";
        usleep(1000);
    }
    EXPECT_EQ(spool.entries(), std::vector<std::string>());
    kill(pid, SIGKILL);
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    close(fds[1]);
    EXPECT_EQ(spool.entries(), std::vector<std::string>());
}

// A file of 4 GiB and a little more: past 32-bit sizes and offsets.  Each
// block of the file begins with its number in hexadecimal, and no byte is a
// line feed, so no delimiter can hide in it.  It streams from a child
// process through a pipe into the spool, and is saved with CGI_file_write
// into a new file that is read back block by block: nothing of it is kept
// on disk afterwards.  It needs about 9 GiB of disk and a few seconds, so
// it runs only when NORVEL_BIG_TESTS is set.
constexpr size_t big_block = 1 << 20;
constexpr uint64_t big_size = (uint64_t{4} << 30) + 1000;

void fill_block(uint64_t number, std::string *block)
{
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 16; i++)
        (*block)[i] = digits[(number >> (60 - 4 * i)) & 0xF];
}

std::string block_pattern()
{
    std::string block(big_block, '\0');
    for (size_t i = 16; i < big_block; i++) {
        char c = static_cast<char>((i * 131) % 251);
        block[i] = c == '\n' ? 'n' : c;
    }
    return block;
}

TEST_F(SpoolTest, AFileOfFourGibibytes)
{
    if (getenv("NORVEL_BIG_TESTS") == nullptr)
        GTEST_SKIP() << "set NORVEL_BIG_TESTS to run it (it needs about 9 GiB of disk)";
    struct statvfs space;
    ASSERT_EQ(statvfs(spool.path(), &space), 0);
    if (static_cast<uint64_t>(space.f_bavail) * space.f_frsize < (uint64_t{9} << 30))
        GTEST_SKIP() << "less than 9 GiB free in " << spool.path();
    const std::string head =
        "--XyZ\r\nContent-Disposition: form-data; name=f; filename=big.bin\r\n\r\n";
    const std::string tail = "\r\n--XyZ--\r\n";
    uint64_t length = head.size() + big_size + tail.size();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fflush(stdout);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        close(fds[0]);
        std::string block = block_pattern();
        bool ok = write(fds[1], head.data(), head.size()) == static_cast<ssize_t>(head.size());
        for (uint64_t at = 0, number = 0; ok && at < big_size; at += big_block, number++) {
            fill_block(number, &block);
            size_t size = static_cast<size_t>(std::min<uint64_t>(big_block, big_size - at));
            for (size_t done = 0; ok && done < size;) {
                ssize_t written = write(fds[1], block.data() + done, size - done);
                ok = written > 0;
                done += ok ? static_cast<size_t>(written) : 0;
            }
        }
        ok = ok && write(fds[1], tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    clearerr(stdin);
    request("POST", nullptr, std::to_string(length).c_str(), multipart);
    CGI_set_body_limit(SIZE_MAX);
    ASSERT_EQ(CGI_set_spool(spool.path(), 0), CGI_SUCCESS);
    int status = CGI_save_form();
    int writer_status;
    ASSERT_EQ(waitpid(writer, &writer_status, 0), writer);
    ASSERT_EQ(status, CGI_SUCCESS);
    EXPECT_EQ(writer_status, 0);
    const CGI_file *file = CGI_get_file("f");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->size, big_size);

    // The load touched a few pages of the mapping, not the file's.
    std::ifstream status_file("/proc/self/status");
    std::string line;
    long peak_kib = -1;
    while (std::getline(status_file, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            peak_kib = std::stol(line.substr(6));
    }
    EXPECT_LT(peak_kib, 64 * 1024) << "peak resident memory in KiB";
    printf("peak resident memory after the load: %ld KiB\n", peak_kib);

    int copy = open(spool.path(), O_TMPFILE | O_RDWR, 0600);
    ASSERT_GE(copy, 0);
    EXPECT_EQ(CGI_file_write(file, copy), 0);
    std::string expected = block_pattern();
    std::string got(big_block, '\0');
    uint64_t wrong_blocks = 0;
    for (uint64_t at = 0, number = 0; at < big_size; at += big_block, number++) {
        fill_block(number, &expected);
        size_t size = static_cast<size_t>(std::min<uint64_t>(big_block, big_size - at));
        ssize_t read_size = pread(copy, &got[0], size, static_cast<off_t>(at));
        if (read_size != static_cast<ssize_t>(size) ||
            memcmp(got.data(), expected.data(), size) != 0)
            wrong_blocks++;
    }
    EXPECT_EQ(wrong_blocks, 0u);
    close(copy);
    CGI_set_body_limit(67108864);
}

// Where a file is written to, by which route, and what a failure returns.
// Each target is a descriptor to write to and one to read the bytes back.
struct Target {
    int writer = -1;
    int reader = -1;
    ~Target()
    {
        if (writer >= 0)
            close(writer);
        if (reader != writer && reader >= 0)
            close(reader);
    }
};

enum class Kind { regular, appending, pipe, full, read_only };

// A file in DIRECTORY with no name, as the program's own target would be.
int new_file(const char *directory)
{
    return open(directory, O_TMPFILE | O_RDWR, 0600);
}

void open_target(Kind kind, const char *directory, Target *target)
{
    std::string reopen;
    switch (kind) {
    case Kind::regular: target->writer = target->reader = new_file(directory); break;
    case Kind::appending:
    case Kind::read_only:
        target->reader = new_file(directory);
        reopen = "/proc/self/fd/" + std::to_string(target->reader);
        target->writer =
            open(reopen.c_str(), kind == Kind::appending ? O_WRONLY | O_APPEND : O_RDONLY);
        break;
    case Kind::pipe: {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        // Room for the whole file without a reader.
        fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        target->reader = fds[0];
        target->writer = fds[1];
        break;
    }
    case Kind::full: target->writer = open("/dev/full", O_WRONLY); break;
    }
}

TEST_F(SpoolTest, FileWrite)
{
    struct Case {
        const char *label;
        Kind kind;
        int error; // 0: the bytes arrive
    };
    const Case cases[] = {
        {"a regular file", Kind::regular, 0},
        {"a file open for appending", Kind::appending, 0},
        {"a pipe", Kind::pipe, 0},
        {"a device without room", Kind::full, ENOSPC},
        {"a descriptor not open for writing", Kind::read_only, EBADF},
    };
    SpoolDirectory targets;
    const std::string data = file_bytes(300000);
    for (bool spooled : {false, true}) {
        SCOPED_TRACE(spooled ? "spooled" : "in memory");
        CGI_set_spool(spool.path(), spooled ? 0 : SIZE_MAX);
        ASSERT_EQ(load(upload(data)), CGI_SUCCESS);
        const CGI_file *file = CGI_get_file("f");
        ASSERT_NE(file, nullptr);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.label);
            Target target;
            open_target(c.kind, targets.path(), &target);
            ASSERT_GE(target.writer, 0);
            errno = 0;
            if (c.error != 0) {
                EXPECT_EQ(CGI_file_write(file, target.writer), EOF);
                EXPECT_EQ(errno, c.error);
                continue;
            }
            // The bytes go after what the target already holds.
            ASSERT_EQ(write(target.writer, "head", 4), 4);
            EXPECT_EQ(CGI_file_write(file, target.writer), 0);
            if (c.kind == Kind::pipe) {
                close(target.writer);
                target.writer = -1;
            }
            std::string written = read_file(target.reader);
            EXPECT_EQ(written.size(), data.size() + 4);
            EXPECT_TRUE(written == "head" + data);
        }
        // A file of no bytes writes nothing; no file, or no descriptor, is
        // an error.
        CGI_file empty = *file;
        empty.size = 0;
        EXPECT_EQ(CGI_file_write(&empty, -1), 0);
        errno = 0;
        EXPECT_EQ(CGI_file_write(nullptr, 1), EOF);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(CGI_file_write(file, -1), EOF);
        EXPECT_EQ(errno, EBADF);
    }
}

TEST_F(SpoolTest, FileLabel)
{
    struct Case {
        const char *label;
        std::string filename;
        std::string expected;
    };
    const std::string e_acute = "\xC3\xA9";
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"a plain name", "photo.jpg", "photo.jpg"},
        {"a whole path, either way", "C:\\Users\\ann\\My Photo.jpg", "My Photo.jpg"},
        {"a path with slashes", "../../etc/passwd", "passwd"},
        {"the last separator wins", "a\\b/c", "c"},
        {"%22 is a quote", "say %22hi%22.txt", "say \"hi\".txt"},
        {"escaped line ends, either case", "a%0D%0Ab%0d%0a", "a__b__"},
        {"other escapes stay", "100%25 %41 %2F %0", "100%25 %41 %2F %0"},
        {"control bytes",
         "a\tb\x01\x1f\x7f"
         "c",
         "a_b___c"},
        {"UTF-8 stays", "r" + e_acute + "sum" + e_acute + ".pdf",
         "r" + e_acute + "sum" + e_acute + ".pdf"},
        {"not UTF-8: one U+FFFD a maximal subpart",
         "a\xFF"
         "b\xE2\x82"
         "c\xC3",
         "a" + fffd + "b" + fffd + "c" + fffd},
        {"a surrogate is three subparts", "\xED\xA0\x80", fffd + fffd + fffd},
        {"nothing after the separator", "dir/", "file"},
        {"empty", "", "file"},
        {"255 bytes kept", std::string(300, 'x'), std::string(255, 'x')},
        {"whole characters only", std::string(254, 'x') + e_acute + "y", std::string(254, 'x')},
        {"a whole replacement only", std::string(253, 'x') + "\xFF", std::string(253, 'x')},
        {"a quote counts once", std::string(254, 'x') + "%22", std::string(254, 'x') + "\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        CGI_file file = {"f", c.filename.c_str(), "text/plain", "", 0};
        const char *label = CGI_file_label(&file);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(std::string(label), c.expected);
    }
    EXPECT_EQ(CGI_file_label(nullptr), nullptr);

    // A file of the load has one label, which lasts until the clean-up,
    // from memory and from the spool alike.
    for (size_t threshold : {SIZE_MAX, size_t{0}}) {
        CGI_set_spool(spool.path(), threshold);
        ASSERT_EQ(load(upload("x", "C:\\tmp\\%22q%22.txt")), CGI_SUCCESS);
        const char *label = CGI_file_label(CGI_get_file("f"));
        ASSERT_NE(label, nullptr);
        EXPECT_STREQ(label, "\"q\".txt");
        EXPECT_EQ(CGI_file_label(CGI_get_file("f")), label);
        EXPECT_STREQ(CGI_get_file("f")->filename, "C:\\tmp\\%22q%22.txt");
    }
}

} // namespace
} // namespace norvel_test
