// SPDX-License-Identifier: MIT
// In-process measures of the splitter, the decoder, the escaper and the
// encoder, each beside a baseline that does the least work the same bytes
// need.  Every pair reports the same byte count (the workload's size), so
// the ratio of their rates is the inverse ratio of their times.
//
// Pairs, measure / baseline:
//   BM_split_w1    / BM_copy_w1          CGI_split_namval, then free every
//   BM_split_w2    / BM_copy_w2          name and value / memcpy into a
//   BM_split_w3    / BM_copy_w3          buffer plus one memchr pass
//   BM_decode_w2   / BM_memcpy_w2        memcpy to a buffer, CGI_decode /
//                                        the memcpy alone
//   BM_escape_w5   / BM_fwrite_w5        CGI_print_html_escaped + fflush /
//                                        fwrite + fflush (to /dev/null)
//   BM_escape_w5   / BM_fwrite_w5_pieces  the same, the bytes written in
//                                        pieces of 1 KiB
//   BM_attr_w5, BM_json_w5 / BM_fwrite_w5_pieces  CGI_print_attr_escaped and
//                                        CGI_print_json_string the same way
//   BM_json_w6     / BM_fwrite_w5_pieces  CGI_print_json_string over mixed
//                                        text with UTF-8 words (the
//                                        baseline's rate is per byte too)
//   BM_encode_w6   / BM_memcpy_w6_out    CGI_encode and free / memcpy of
//                                        the encoded size
//
// One fwrite() of all the bytes hands them to write() without copying them
// (stdio bypasses its buffer for a block that large), and /dev/null never
// reads them, so BM_fwrite_w5 costs next to nothing.  BM_fwrite_w5_pieces
// writes the same bytes in pieces smaller than the buffer, so that each is
// copied into it, as text written bit by bit is: the floor of any writer
// that goes through stdio.
//
// The workloads are NORVEL_BENCH_MB megabytes (of 1,000,000 bytes; 10 when
// unset).  They are generated once, before the first timed loop that needs
// them, and every buffer is allocated and touched before its loop, so the
// loops see a warm allocator and no first-touch page faults.
#include "norvel.h"
#include "workloads.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace {

size_t workload_bytes()
{
    static const size_t bytes = [] {
        const char *mb = getenv("NORVEL_BENCH_MB");
        double value = mb != nullptr && *mb != '\0' ? strtod(mb, nullptr) : 10.0;
        if (!(value > 0)) {
            value = 10.0;
        }
        return static_cast<size_t>(value * 1000000.0);
    }();
    return bytes;
}

const std::string &cached_workload(const char *name)
{
    static std::map<std::string, std::string> cache;
    auto found = cache.find(name);
    if (found == cache.end()) {
        found = cache.emplace(name, norvel_bench::workload(name, workload_bytes())).first;
    }
    return found->second;
}

int64_t total_bytes(const benchmark::State &state, const std::string &text)
{
    return static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size());
}

// A buffer of N bytes, every page written once.
std::vector<char> touched_buffer(size_t n)
{
    return std::vector<char>(n, 'x');
}

// Standard output of a CGI program is a pipe, fully buffered with a buffer
// of the pipe's block size; make it so here too, whatever the benchmark's
// own report goes to.  This runs before main(), before anything is written.
char stdout_buffer[4096];
const int full_buffering = [] {
    return setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
}();

// Sends standard output to /dev/null while it lives, and back afterwards,
// so that the benchmark's report still reaches the terminal.
class QuietStdout {
public:
    QuietStdout()
    {
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int null_fd = open("/dev/null", O_WRONLY);
        ok_ = saved_ >= 0 && null_fd >= 0 && dup2(null_fd, STDOUT_FILENO) >= 0;
        if (null_fd >= 0) {
            close(null_fd);
        }
    }
    ~QuietStdout()
    {
        fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    bool ok() const { return ok_; }

private:
    int saved_ = -1;
    bool ok_ = false;
};

void run_split(benchmark::State &state, const char *name)
{
    const std::string &text = cached_workload(name);
    int count = 1;
    for (char c : text) {
        count += c == '&';
    }
    std::vector<CGI_namval> table(static_cast<size_t>(count));
    for (auto _ : state) {
        int status = CGI_split_namval(text.c_str(), table.data(), count);
        if (status != CGI_SUCCESS) {
            state.SkipWithError("CGI_split_namval failed");
            break;
        }
        for (CGI_namval &record : table) {
            free(record.name);
            free(record.value);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(total_bytes(state, text));
    // A label rather than a counter: the CSV report needs the same counters
    // in every row.
    state.SetLabel(std::to_string(count) + " pairs");
}

void run_copy(benchmark::State &state, const char *name)
{
    const std::string &text = cached_workload(name);
    std::vector<char> buffer = touched_buffer(text.size());
    for (auto _ : state) {
        // The whole string is scanned: no workload holds a NUL byte.
        const void *nul = memchr(text.data(), '\0', text.size());
        benchmark::DoNotOptimize(nul);
        memcpy(buffer.data(), text.data(), text.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(total_bytes(state, text));
}

// The three forms, each split and copied under a name of its own.
const bool forms_registered = [] {
    for (const char *form : {"w1", "w2", "w3"}) {
        benchmark::RegisterBenchmark((std::string("BM_split_") + form).c_str(), run_split, form)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_copy_") + form).c_str(), run_copy, form)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

void BM_decode_w2(benchmark::State &state)
{
    const std::string &text = cached_workload("w2");
    std::vector<char> buffer = touched_buffer(text.size() + 1);
    for (auto _ : state) {
        memcpy(buffer.data(), text.c_str(), text.size() + 1);
        CGI_decode(buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(total_bytes(state, text));
}

void BM_memcpy_w2(benchmark::State &state)
{
    const std::string &text = cached_workload("w2");
    std::vector<char> buffer = touched_buffer(text.size() + 1);
    for (auto _ : state) {
        memcpy(buffer.data(), text.c_str(), text.size() + 1);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(total_bytes(state, text));
}

// PRINT, one of the library's text writers, over the workload NAME.
void print_workload(benchmark::State &state, const char *name, void (*print)(const char *))
{
    const std::string &text = cached_workload(name);
    QuietStdout quiet;
    if (!quiet.ok()) {
        state.SkipWithError("cannot send standard output to /dev/null");
        return;
    }
    for (auto _ : state) {
        print(text.c_str());
        fflush(stdout);
    }
    state.SetBytesProcessed(total_bytes(state, text));
}

void BM_escape_w5(benchmark::State &state)
{
    print_workload(state, "w5", CGI_print_html_escaped);
}

void BM_attr_w5(benchmark::State &state)
{
    print_workload(state, "w5", CGI_print_attr_escaped);
}

void BM_json_w5(benchmark::State &state)
{
    print_workload(state, "w5", CGI_print_json_string);
}

void BM_json_w6(benchmark::State &state)
{
    print_workload(state, "w6", CGI_print_json_string);
}

void BM_fwrite_w5(benchmark::State &state)
{
    const std::string &text = cached_workload("w5");
    QuietStdout quiet;
    if (!quiet.ok()) {
        state.SkipWithError("cannot send standard output to /dev/null");
        return;
    }
    for (auto _ : state) {
        size_t written = fwrite(text.data(), 1, text.size(), stdout);
        benchmark::DoNotOptimize(written);
        fflush(stdout);
    }
    state.SetBytesProcessed(total_bytes(state, text));
}

void BM_fwrite_w5_pieces(benchmark::State &state)
{
    const std::string &text = cached_workload("w5");
    const size_t piece = 1024;
    QuietStdout quiet;
    if (!quiet.ok()) {
        state.SkipWithError("cannot send standard output to /dev/null");
        return;
    }
    for (auto _ : state) {
        for (size_t at = 0; at < text.size(); at += piece) {
            size_t n = text.size() - at < piece ? text.size() - at : piece;
            size_t written = fwrite(text.data() + at, 1, n, stdout);
            benchmark::DoNotOptimize(written);
        }
        fflush(stdout);
    }
    state.SetBytesProcessed(total_bytes(state, text));
}

void BM_encode_w6(benchmark::State &state)
{
    const std::string &text = cached_workload("w6");
    for (auto _ : state) {
        char *encoded = CGI_encode(text.c_str());
        if (encoded == nullptr) {
            state.SkipWithError("CGI_encode failed");
            break;
        }
        benchmark::DoNotOptimize(encoded);
        free(encoded);
    }
    state.SetBytesProcessed(total_bytes(state, text));
}

void BM_memcpy_w6_out(benchmark::State &state)
{
    const std::string &text = cached_workload("w6");
    char *encoded = CGI_encode(text.c_str());
    if (encoded == nullptr) {
        state.SkipWithError("CGI_encode failed");
        return;
    }
    // The encoded string is the source, so the copy is of its exact size.
    const size_t out_size = strlen(encoded) + 1;
    std::vector<char> buffer = touched_buffer(out_size);
    for (auto _ : state) {
        memcpy(buffer.data(), encoded, out_size);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    free(encoded);
    state.SetBytesProcessed(total_bytes(state, text));
    state.SetLabel(std::to_string(out_size) + " bytes out");
}

} // namespace

BENCHMARK(BM_decode_w2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_w2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_escape_w5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_attr_w5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_json_w5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_json_w6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fwrite_w5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fwrite_w5_pieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encode_w6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_w6_out)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
