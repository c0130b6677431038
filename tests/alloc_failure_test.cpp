// SPDX-License-Identifier: MIT
// Allocation failures during a load, in CGI_split_namval, in reading the
// cookies and in the C++ encoder.
//
// This program defines malloc(), calloc(), realloc() and free() itself; the
// library's calls bind to them.  They forward to the C library's allocator
// and, while armed around one library call, count the allocation calls,
// fail the k-th one and keep a list of the blocks that are still live.
// Failing each allocation of a load in turn (k = 1, 2, ... until the load
// succeeds) reaches every failure path the load has.  A second group of
// tests runs real loads in a child process under a lowered address-space
// limit.
#include "support/cgi_fixture.h"

#include "norvel.hpp"

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);
}

namespace {

// The state of the injection.  Only constant-initialised data: the
// allocator may be called before any constructor runs.
struct Injection {
    bool armed;
    long calls;     // allocation calls while armed
    long fail_at;   // the call that fails; 0 for none
    bool injected;  // a failure was injected
    void *live[4096];
    size_t live_count;
    bool overflow;  // more live blocks than the list holds
};
Injection injection;

// Counts an allocation call; true when this one is to fail.
bool should_fail()
{
    if (!injection.armed)
        return false;
    if (++injection.calls != injection.fail_at)
        return false;
    injection.injected = true;
    return true;
}

// Adds BLOCK to the list of live blocks when armed, or when FORCE is set.
void track(void *block, bool force = false)
{
    if ((!injection.armed && !force) || block == nullptr)
        return;
    if (injection.live_count == sizeof injection.live / sizeof injection.live[0])
        injection.overflow = true;
    else
        injection.live[injection.live_count++] = block;
}

// Forgets BLOCK if it is in the list; true if it was.
bool untrack(void *block)
{
    for (size_t i = 0; i < injection.live_count; i++) {
        if (injection.live[i] == block) {
            injection.live[i] = injection.live[--injection.live_count];
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" void *malloc(size_t size) noexcept
{
    if (should_fail()) {
        errno = ENOMEM;
        return nullptr;
    }
    void *block = __libc_malloc(size);
    track(block);
    return block;
}

extern "C" void *calloc(size_t count, size_t size) noexcept
{
    if (should_fail()) {
        errno = ENOMEM;
        return nullptr;
    }
    void *block = __libc_calloc(count, size);
    track(block);
    return block;
}

extern "C" void *realloc(void *block, size_t size) noexcept
{
    if (should_fail()) {
        errno = ENOMEM;
        return nullptr;
    }
    void *moved = __libc_realloc(block, size);
    if (moved != nullptr) {
        // A tracked block stays tracked when it moves.
        bool tracked = block != nullptr && untrack(block);
        track(moved, tracked);
    } else if (size == 0 && block != nullptr) {
        untrack(block); // released
    }
    return moved;
}

extern "C" void free(void *block) noexcept
{
    if (block != nullptr && injection.live_count > 0)
        untrack(block);
    __libc_free(block);
}

namespace norvel_test {
namespace {

// Arms the injection so that the FAIL_AT-th allocation call fails (none for
// 0), with an empty list of live blocks.
void arm(long fail_at)
{
    injection.calls = 0;
    injection.fail_at = fail_at;
    injection.injected = false;
    injection.live_count = 0;
    injection.overflow = false;
    injection.armed = true;
}

void disarm()
{
    injection.armed = false;
}

const Pair null_record{Text(), Text()};

Pair pair(const char *name, const char *value)
{
    return {text(name), text(value)};
}

class AllocFailureTest : public CgiTest {
protected:
    // What rendering PAGE against VIEW writes.
    static std::string rendered(const CGI_template *page, const CGI_view *view)
    {
        return captured_stdout([&] { CGI_render(page, view); });
    }

    void SetUp() override
    {
        CgiTest::SetUp();
        // Make stdio allocate standard input's buffer now, so that no read
        // inside a library call allocates it.
        stdin_file("x");
        ASSERT_EQ(getc(stdin), 'x');
        stdin_file("");
    }
};

struct LoadCase {
    const char *what;
    std::function<void()> prepare; // the request, set again before every load
    int (*load)();
    std::vector<Pair> expected; // the table of the successful load
    Text query;                 // and its raw string
};

const char form_type[] = "application/x-www-form-urlencoded";

// A multipart body of 40 parts, every other one a file: more parts than the
// parser's first list holds.
constexpr int many_parts = 40;
std::string many_parts_body()
{
    std::string body;
    for (int i = 0; i < many_parts; i++) {
        body += "--b\r\nContent-Disposition: form-data; name=p";
        body += i % 2 == 0 ? "; filename=f\r\n\r\n" : "\r\n\r\n";
        body += std::to_string(i) + "\r\n";
    }
    return body + "--b--";
}
std::vector<Pair> many_parts_table()
{
    std::vector<Pair> table = {pair("q", "9")};
    for (int i = 0; i < many_parts; i++)
        table.push_back({Text("p"), Text(i % 2 == 0 ? "f" : std::to_string(i))});
    return table;
}

TEST_F(AllocFailureTest, EveryFailedAllocationFailsTheLoadCleanly)
{
    const std::vector<LoadCase> cases = {
        {"GET with several pairs", [] { request("GET", "a=1&b=%41&c&=d"); }, CGI_save_env,
         {pair("a", "1"), pair("b", "A"), pair("c", nullptr), pair("", "d")},
         Text("a=1&b=%41&c&=d")},
        {"GET without a query string", [] { request("GET"); }, CGI_save_env, {}, Text("")},
        {"a preset query",
         [] {
             request("POST", nullptr, "3");
             CGI_set_query("x=1&y");
         },
         CGI_save_env, {pair("x", "1"), pair("y", nullptr)}, Text("x=1&y")},
        {"POST body through CGI_save_env",
         [] {
             request("POST", nullptr, "11");
             stdin_file("x=1&y=2&z=3");
         },
         CGI_save_env, {pair("x", "1"), pair("y", "2"), pair("z", "3")}, Text("x=1&y=2&z=3")},
        {"POST query through CGI_save_env",
         [] {
             request("POST", "q=9&r", "5");
             stdin_file("x=1&y");
         },
         CGI_save_env, {pair("q", "9"), pair("r", nullptr)}, Text("q=9&r")},
        {"POST query and body joined",
         [] {
             request("POST", "q=9", "7", form_type);
             stdin_file("x=1&y=2");
         },
         CGI_save_params_in_query_and_body, {pair("q", "9"), pair("x", "1"), pair("y", "2")},
         Text("q=9&x=1&y=2")},
        {"POST query alone under another content type",
         [] {
             request("POST", "q=9", "3", "text/plain");
             stdin_file("x=1");
         },
         CGI_save_params_in_query_and_body, {pair("q", "9")}, Text("q=9")},
        {"POST body that never arrives",
         [] { request("POST", nullptr, "3", form_type); }, CGI_save_params_in_query_and_body,
         {null_record}, Text("")},
        {"GET through CGI_save_form", [] { request("GET", "a=1&b"); }, CGI_save_form,
         {pair("a", "1"), pair("b", nullptr)}, Text("a=1&b")},
        {"POST query and form-encoded body through CGI_save_form",
         [] {
             request("POST", "q=9", "7", form_type);
             stdin_file("x=1&y=2");
         },
         CGI_save_form, {pair("q", "9"), pair("x", "1"), pair("y", "2")}, Text("q=9")},
        {"POST multipart body with files through CGI_save_form, its list of parts growing",
         [body = many_parts_body()] {
             request("POST", "q=9", std::to_string(body.size()).c_str(),
                     "multipart/form-data; boundary=b");
             stdin_file(body);
         },
         CGI_save_form, many_parts_table(), Text("q=9")},
        {"PUT with a JSON body through CGI_save_request",
         [] {
             request("PUT", "id=5", "7", "application/json");
             stdin_file("[1,2,3]");
         },
         CGI_save_request, {pair("id", "5")}, Text("id=5")},
        {"values decoded to hold NUL bytes, through CGI_save_request",
         [] {
             request("PATCH", "a=%00&b=1", "12", form_type);
             stdin_file("c=%00&d=x%00");
         },
         CGI_save_request, {pair("a", ""), pair("b", "1"), pair("c", ""), pair("d", "x")},
         Text("a=%00&b=1")},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.what);
        long failures = 0;
        for (long k = 1; k < 1000; k++) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
            CGI_cleanup();
            c.prepare();
            arm(k);
            int status = c.load();
            disarm();
            ASSERT_FALSE(injection.overflow);
            if (!injection.injected) {
                // Every allocation of the load succeeded.
                EXPECT_EQ(status, CGI_SUCCESS);
                EXPECT_EQ(loaded_table(), c.expected);
                EXPECT_EQ(loaded_query(), c.query);
                CGI_cleanup();
                EXPECT_EQ(injection.live_count, 0u) << "CGI_cleanup() left blocks live";
                break;
            }
            failures++;
            EXPECT_EQ(status, CGI_ERR_NO_MEMORY);
            EXPECT_EQ(CGI_number_of_parameters(), 0);
            EXPECT_EQ(cgidata, nullptr);
            EXPECT_EQ(CGI_get_query(), nullptr);
            EXPECT_EQ(injection.live_count, 0u) << "the failed load left blocks live";
        }
        EXPECT_GT(failures, 0) << "the load allocated nothing";
    }
}

TEST_F(AllocFailureTest, SplitterReleasesItsBlocksWhenACopyFails)
{
    static char marker[] = "<untouched>";
    const std::string string = "ab=1&c&=&d=%41%42\n&e";
    for (int count : {5, 7}) {
        SCOPED_TRACE("count " + std::to_string(count));
        long failures = 0;
        for (long k = 1; k < 1000; k++) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
            std::vector<CGI_namval> table(static_cast<size_t>(count));
            for (size_t i = 0; i < table.size(); i++)
                table[i] = {static_cast<int32_t>(0x51ed0 + i), marker, marker};
            arm(k);
            int status = CGI_split_namval(string.c_str(), table.data(), count);
            disarm();
            ASSERT_FALSE(injection.overflow);
            for (size_t i = 0; i < table.size(); i++)
                EXPECT_EQ(table[i].reserved, static_cast<int32_t>(0x51ed0 + i));
            if (!injection.injected) {
                EXPECT_EQ(status, CGI_SUCCESS);
                for (CGI_namval &record : table) {
                    free(record.name);
                    free(record.value);
                }
                EXPECT_EQ(injection.live_count, 0u);
                break;
            }
            failures++;
            EXPECT_EQ(status, CGI_ERR_NO_MEMORY);
            EXPECT_EQ(injection.live_count, 0u) << "the failed split left blocks live";
            // The records it reached are null, the rest keep what they held;
            // it reached at least the record whose copy failed.
            size_t reached = 0;
            while (reached < table.size() && table[reached].name == nullptr &&
                   table[reached].value == nullptr)
                reached++;
            EXPECT_GT(reached, 0u);
            for (size_t i = reached; i < table.size(); i++) {
                EXPECT_EQ(table[i].name, marker) << "record " << i;
                EXPECT_EQ(table[i].value, marker) << "record " << i;
            }
        }
        EXPECT_GT(failures, 0);
    }
}

// Each allocation of the cookie reader failing in turn: the request then
// carries no cookies, nothing stays allocated, the header is not read again
// before CGI_cleanup(), and after it the cookies are read whole.
TEST_F(AllocFailureTest, CookiesAreNoneWhenTheirMemoryCannotBeHad)
{
    set_env("HTTP_COOKIE", "a=1; b=2");
    long failures = 0;
    for (long k = 1; k < 100; k++) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
        arm(k);
        int count = CGI_number_of_cookies();
        disarm();
        if (!injection.injected) {
            EXPECT_EQ(count, 2);
            EXPECT_STREQ(CGI_get_cookie("b"), "2");
            CGI_cleanup();
            break;
        }
        failures++;
        EXPECT_EQ(count, 0);
        EXPECT_EQ(injection.live_count, 0u) << "the failed read left blocks live";
        EXPECT_EQ(CGI_get_cookie("a"), nullptr);
        CGI_cleanup();
        EXPECT_STREQ(CGI_get_cookie("a"), "1");
        CGI_cleanup();
    }
    EXPECT_GT(failures, 0);
}

TEST_F(AllocFailureTest, CookieTextIsNoneWhileItsMemoryCannotBeHad)
{
    set_env("HTTP_COOKIE", "a=x%20y; b=2");
    ASSERT_EQ(CGI_number_of_cookies(), 2);
    long failures = 0;
    for (long k = 1; k < 100; k++) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
        arm(k);
        const char *text = CGI_get_cookie_text("a");
        disarm();
        if (!injection.injected) {
            EXPECT_STREQ(text, "x y");
            break;
        }
        failures++;
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(injection.live_count, 0u) << "the failed decoding left blocks live";
        // The raw cookies stay, and the next call tries again.
        EXPECT_STREQ(CGI_get_cookie("a"), "x%20y");
    }
    EXPECT_GT(failures, 0);
}

// norvel::encode() answers an empty optional where CGI_encode() fails, in
// either form, and leaves nothing allocated: the view form encodes "a\0b"
// in two pieces, and the second failing must release the first.  The
// texts are short enough that no std::string allocates.
TEST_F(AllocFailureTest, CxxEncodeReportsTheLibrarysFailureAndLeaksNothing)
{
    struct Case {
        const char *what;
        std::function<std::optional<std::string>()> encode;
        std::string expected;
        long failures; // allocation calls of a successful encoding
    };
    const std::vector<Case> cases = {
        {"a C string", [] { return norvel::encode("a b"); }, "a+b", 1},
        {"a view with a NUL byte",
         [] { return norvel::encode(std::string_view("a\0b", 3)); }, "a%00b", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        long failures = 0;
        for (long k = 1; k < 100; k++) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
            arm(k);
            std::optional<std::string> encoded = c.encode();
            disarm();
            if (!injection.injected) {
                EXPECT_EQ(encoded, c.expected);
                break;
            }
            failures++;
            EXPECT_EQ(encoded, std::nullopt);
            EXPECT_EQ(injection.live_count, 0u) << "the failed encoding left blocks live";
        }
        EXPECT_EQ(failures, c.failures);
    }
}

// In a program built with exceptions, a std::string that cannot be had
// throws std::bad_alloc, and the block that CGI_encode() returned is
// released on the way out.
TEST_F(AllocFailureTest, CxxEncodeReleasesTheLibrarysBlockWhenItsStringThrows)
{
    const char text[] = "a long enough text for a std::string of its own";
    bool threw = false;
    arm(2); // the first call is CGI_encode()'s, the second the string's
    try {
        std::optional<std::string> encoded = norvel::encode(text);
        (void)encoded;
    } catch (const std::bad_alloc &) {
        threw = true;
    }
    disarm();
    EXPECT_TRUE(threw);
    EXPECT_TRUE(injection.injected);
    EXPECT_EQ(injection.live_count, 0u) << "the library's block was not released";
}

// Real allocation failures, in a child process whose address space is
// limited to what it maps now plus LIMIT_ABOVE bytes.  The exit status
// tells which check failed.
int lowered_limit_load(size_t limit_above, const std::function<int()> &load)
{
    return in_child([&] {
        long page = sysconf(_SC_PAGESIZE);
        char statm[128] = {};
        int fd = open("/proc/self/statm", O_RDONLY);
        if (fd < 0 || read(fd, statm, sizeof statm - 1) <= 0)
            return 20;
        close(fd);
        rlim_t mapped = static_cast<rlim_t>(strtoull(statm, nullptr, 10)) * page;
        struct rlimit limit = {mapped + limit_above, mapped + limit_above};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return 21;
        struct mallinfo2 before = mallinfo2();
        int status = load();
        struct mallinfo2 after = mallinfo2();
        if (status != CGI_ERR_NO_MEMORY)
            return status == CGI_SUCCESS ? 30 : status;
        if (CGI_number_of_parameters() != 0 || cgidata != nullptr)
            return 22;
        if (CGI_get_query() != nullptr)
            return 23;
        // Whatever the load allocated has been given back (up to what the
        // allocator keeps cached for reuse).
        size_t in_use_before = before.uordblks + before.hblkhd;
        size_t in_use_after = after.uordblks + after.hblkhd;
        if (in_use_after > in_use_before + (1u << 20))
            return 24;
        return 0;
    });
}

constexpr size_t MiB = size_t(1) << 20;

TEST_F(AllocFailureTest, LargeQueryWithOneValueUnderAMemoryLimit)
{
    // The raw copy fits, the copy of the value does not.
    std::string query = "a=" + std::string(48 * MiB, 'x');
    EXPECT_EQ(lowered_limit_load(72 * MiB,
                                 [&] {
                                     CGI_set_query(query.c_str());
                                     return CGI_save_env();
                                 }),
              0);
}

TEST_F(AllocFailureTest, LargeQueryWithMillionsOfPairsUnderAMemoryLimit)
{
    // The raw copy fits, and so would the 96 MiB of records alone; the
    // block of the records and their strings does not.
    std::string query;
    query.reserve(16 * MiB);
    while (query.size() < 16 * MiB)
        query += "a=1&";
    EXPECT_EQ(lowered_limit_load(120 * MiB,
                                 [&] {
                                     CGI_set_query(query.c_str());
                                     return CGI_save_env();
                                 }),
              0);
}

TEST_F(AllocFailureTest, HugeContentLengthUnderAMemoryLimit)
{
    struct Case {
        const char *what;
        int (*load)();
    };
    const std::vector<Case> cases = {
        {"CGI_save_env", CGI_save_env},
        {"CGI_save_params_in_query_and_body", CGI_save_params_in_query_and_body},
        {"CGI_save_form with the body limit lifted",
         [] {
             CGI_set_body_limit(SIZE_MAX);
             return CGI_save_form();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        request("POST", nullptr, "2000000000", form_type);
        stdin_file("x=1&y=2");
        EXPECT_EQ(lowered_limit_load(256 * MiB, c.load), 0);
        CGI_cleanup();
    }
}

// Every entry point that allocates, under a limit that lets its first
// blocks through and stops a later one: a POST body that is read but whose
// value cannot be copied, a table of records that does not fit after the
// raw string, a GET through the combined load, the splitter on a caller's
// table and the encoder.  Each fails with status 9 (the encoder with NULL)
// and leaves nothing allocated; none crashes.
TEST_F(AllocFailureTest, EveryEntryPointFailsCleanlyUnderAMemoryLimit)
{
    const std::string one_value = "v=" + std::string(48 * MiB, 'x');
    std::string tiny_pairs;
    tiny_pairs.reserve(16 * MiB);
    while (tiny_pairs.size() < 16 * MiB)
        tiny_pairs += "a=1&";
    const std::string length_of_one_value = std::to_string(one_value.size());
    const std::string length_of_tiny_pairs = std::to_string(tiny_pairs.size());

    struct Case {
        const char *what;
        size_t limit_above;
        std::function<void()> prepare; // in this process, before the child starts
        std::function<int()> run;      // in the child, under the limit
    };
    const std::vector<Case> cases = {
        {"CGI_save_env, the body read but its value not copied", 72 * MiB,
         [&] {
             request("POST", nullptr, length_of_one_value.c_str(), form_type);
             stdin_file(one_value);
         },
         CGI_save_env},
        {"CGI_save_params_in_query_and_body, the same", 72 * MiB,
         [&] {
             request("POST", "q=1", length_of_one_value.c_str(), form_type);
             stdin_file(one_value);
         },
         CGI_save_params_in_query_and_body},
        {"CGI_save_env, the body read but no room for its table", 40 * MiB,
         [&] {
             request("POST", nullptr, length_of_tiny_pairs.c_str(), form_type);
             stdin_file(tiny_pairs);
         },
         CGI_save_env},
        {"CGI_save_params_in_query_and_body, the same", 40 * MiB,
         [&] {
             request("POST", nullptr, length_of_tiny_pairs.c_str(), form_type);
             stdin_file(tiny_pairs);
         },
         CGI_save_params_in_query_and_body},
        {"CGI_save_params_in_query_and_body on a GET query", 72 * MiB,
         [&] { request("GET", one_value.c_str()); }, CGI_save_params_in_query_and_body},
        {"CGI_split_namval into the caller's table", 24 * MiB, [] {},
         [&] {
             CGI_namval table[2] = {{0, nullptr, nullptr}, {0, nullptr, nullptr}};
             int status = CGI_split_namval(one_value.c_str(), table, 2);
             for (const CGI_namval &record : table) {
                 if (record.name != nullptr || record.value != nullptr)
                     return 40; // a record kept a block
             }
             return status;
         }},
        {"CGI_encode", 64 * MiB, [] {},
         [&] {
             char *encoded = CGI_encode(one_value.c_str());
             if (encoded == nullptr)
                 return CGI_ERR_NO_MEMORY;
             free(encoded);
             return CGI_SUCCESS;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CGI_cleanup();
        c.prepare();
        EXPECT_EQ(lowered_limit_load(c.limit_above, c.run), 0);
    }
}

TEST_F(AllocFailureTest, EveryFailedAllocationOfAParseReturnsNullAndLeaksNothing)
{
    std::string text = "<ul>{{#rows}}<li><a href=\"/f/{{name}}\">{{name}}</a></li>{{/rows}}</ul>";
    for (int i = 0; i < 100; i++)
        text += "<p title=\"{{t}}\">{{v}}</p>\n";
    for (long k = 1;; k++) {
        char error[64] = "";
        arm(k);
        CGI_template *page = CGI_template_parse(text.data(), text.size(), error, sizeof error);
        disarm();
        if (!injection.injected) {
            ASSERT_NE(page, nullptr) << error;
            CGI_template_free(page);
            break;
        }
        EXPECT_EQ(page, nullptr);
        EXPECT_STREQ(error, "out of memory");
        EXPECT_EQ(injection.live_count, 0u) << "the failed parse left blocks live";
    }
}

TEST_F(AllocFailureTest, ANewViewWithoutMemoryIsNullAndLeaksNothing)
{
    for (long k = 1;; k++) {
        arm(k);
        CGI_view *view = CGI_view_new();
        disarm();
        if (!injection.injected) {
            ASSERT_NE(view, nullptr);
            CGI_view_free(view);
            break;
        }
        EXPECT_EQ(view, nullptr);
        EXPECT_EQ(injection.live_count, 0u) << "the failed view left blocks live";
    }
}

TEST_F(AllocFailureTest, AViewCallWithoutMemoryLeavesTheViewAsItWas)
{
    char error[128];
    const char text[] = "{{#l}}[{{.}}]{{/l}}{{#items}}({{n}}){{/items}}{{last}}";
    CGI_template *page = CGI_template_parse(text, strlen(text), error, sizeof error);
    ASSERT_NE(page, nullptr) << error;
    CGI_view *view = CGI_view_new();
    ASSERT_NE(view, nullptr);
    // Calls that each outgrow the view's blocks, sooner or later.
    const std::string long_text(300, 'x');
    const std::vector<std::function<int()>> calls = {
        [&] { return CGI_view_text(view, "last", long_text.c_str()); },
        [&] { return CGI_view_begin_list(view, "l"); },
        [&] { return CGI_view_integer(view, nullptr, 7); },
        [&] { return CGI_view_end_list(view); },
        [&] { return CGI_view_begin_list(view, "items"); },
        [&] { return CGI_view_begin_item(view); },
        [&] { return CGI_view_bool(view, "n", 1); },
        [&] { return CGI_view_end_item(view); },
        [&] { return CGI_view_end_list(view); },
    };
    int refused = 0;
    for (int round = 0; round < 8; round++) {
        for (const auto &call : calls) {
            // Closed between calls, so that each page can be rendered.
            bool open = CGI_render(page, view) == CGI_ERR_TEMPLATE;
            std::string before = open ? "" : rendered(page, view);
            arm(1);
            int result = call();
            disarm();
            if (result == CGI_ERR_NO_MEMORY) {
                refused++;
                EXPECT_TRUE(injection.injected);
                if (!open) {
                    EXPECT_EQ(rendered(page, view), before) << "the view changed";
                }
                ASSERT_EQ(call(), 0) << "the same call with memory";
            } else {
                ASSERT_EQ(result, 0);
            }
        }
    }
    EXPECT_GE(refused, 4); // the text's block once, the records' three times
    CGI_view_free(view);
    CGI_template_free(page);
}

TEST_F(AllocFailureTest, RenderingAllocatesNothing)
{
    char error[128];
    const char text[] = "<a href=\"/{{p}}?q={{q}}\">{{#l}}{{.}}{{/l}}</a>"
                        "<script type=\"application/json\">{{q}}</script>";
    CGI_template *page = CGI_template_parse(text, strlen(text), error, sizeof error);
    ASSERT_NE(page, nullptr) << error;
    CGI_view *view = CGI_view_new();
    CGI_view_text(view, "p", "a/b");
    CGI_view_text(view, "q", std::string(20000, '<').c_str());
    CGI_view_begin_list(view, "l");
    for (int i = 0; i < 100; i++)
        CGI_view_integer(view, nullptr, i);
    CGI_view_end_list(view);
    rendered(page, view); // stdio's own buffers, allocated once
    long calls = -1;
    std::string out = captured_stdout([&] {
        arm(0);
        CGI_render(page, view);
        calls = injection.calls;
        disarm();
    });
    EXPECT_EQ(calls, 0);
    EXPECT_GT(out.size(), 100000u);
    CGI_view_free(view);
    CGI_template_free(page);
}

} // namespace
} // namespace norvel_test
