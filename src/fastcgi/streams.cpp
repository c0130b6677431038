// SPDX-License-Identifier: MIT
#include "fastcgi/streams.h"

#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include "fastcgi/process_data.h"
#include "fastcgi/request.h"
#include "output/held_block.h"
#include "output/stream.h"

namespace norvel {
namespace fastcgi {
namespace {

FILE *process_stdin = nullptr;
FILE *process_stdout = nullptr;
FILE *process_error = nullptr;

FILE *request_stdin = nullptr;
FILE *request_stdout = nullptr;
FILE *request_stderr = nullptr;

// Record content is cut at a multiple of 8 below the limit of 65535.
constexpr size_t record_chunk = 65528;

// The request's standard output buffer.  What the program and the writers
// write waits here until the request ends, the buffer fills, or the
// program flushes stdout: most answers then go out in one send, with the
// records that end the request.
constexpr size_t output_buffer_size = 64 * 1024;
char *output_buffer = nullptr;

// The records a send carries at most: 1 MiB of output.
constexpr int chunks_per_send = 16;

// Sends SIZE bytes as records of TYPE, and with CLOSE the empty STDOUT
// record and END_REQUEST behind them, each group of records in one send.
bool send_records(unsigned char type, const char *bytes, size_t size, bool close)
{
    unsigned char headers[chunks_per_send][header_size];
    unsigned char closing[header_size + end_request_size];
    struct iovec pieces[2 * chunks_per_send + 1];
    size_t sent = 0;
    do {
        int count = 0;
        for (int i = 0; i < chunks_per_send && sent < size; i++) {
            size_t chunk = size - sent < record_chunk ? size - sent : record_chunk;
            put_header(headers[i], type, current.id, static_cast<uint16_t>(chunk));
            pieces[count++] = {headers[i], header_size};
            pieces[count++] = {const_cast<char *>(bytes + sent), chunk};
            sent += chunk;
        }
        if (close && sent == size) {
            put_header(closing, stdout_stream, current.id, 0);
            put_end_request(closing + header_size, current.id, 0, request_complete);
            pieces[count++] = {closing, sizeof closing};
        }
        if (count > 0 && !send_all(current.conn, pieces, count))
            return false;
    } while (sent < size);
    return true;
}

ssize_t read_input(void *, char *buffer, size_t size)
{
    while (current.stdin_left == 0) {
        if (!current.active || current.stdin_ended || current.aborted || current.broken)
            return 0;
        receive_for_request();
    }
    size_t taken = size < current.stdin_left ? size : current.stdin_left;
    memcpy(buffer, current.stdin_bytes, taken);
    current.stdin_bytes += taken;
    current.stdin_left -= taken;
    return static_cast<ssize_t>(taken);
}

// Sends SIZE bytes as records of TYPE; 0 (stdio's sign of an error) when
// the request can no longer be answered.  Standard output written while
// the request ends goes out with the end of the request.
ssize_t write_records(unsigned char type, const char *bytes, size_t size)
{
    if (!can_answer() || current.end_sent)
        return 0;
    bool close = current.ending && type == stdout_stream;
    if (!send_records(type, bytes, size, close)) {
        current.broken = true;
        return 0;
    }
    current.end_sent = close;
    return static_cast<ssize_t>(size);
}

// The writers' verdict while they do not flush: whether what they wrote
// can still reach the client.
int output_answerable()
{
    return can_answer() && !ferror_unlocked(stdout) ? 0 : EOF;
}

// The search for the empty line that ends the header block, a byte at a
// time across writes: a line may end in LF or CR LF.
enum header_scan : unsigned char {
    line_start, // after a line's end, or before the first line
    in_line,
    line_start_cr, // a CR at the start of a line
    block_ended,
};

// How many of the SIZE bytes belong to the header block; the search goes
// on from current.header_scan.
size_t header_block_part(const char *bytes, size_t size)
{
    unsigned char scan = current.header_scan;
    size_t taken = 0;
    while (taken < size && scan != block_ended) {
        char c = bytes[taken++];
        if (c == '\n')
            scan = scan == in_line ? line_start : block_ended;
        else if (c == '\r' && scan == line_start)
            scan = line_start_cr;
        else
            scan = in_line;
    }
    current.header_scan = scan;
    return taken;
}

// A HEAD answer carries no body, whatever the program writes: the bytes
// after the header block are dropped here and reported written, so that
// the writers succeed and a Content-Length the program gave stays that of
// the body a GET would have.
ssize_t write_output(void *, const char *bytes, size_t size)
{
    if (!current.head)
        return write_records(stdout_stream, bytes, size);
    size_t kept = header_block_part(bytes, size);
    if (kept == 0 && !current.ending)
        return can_answer() && !current.end_sent ? static_cast<ssize_t>(size) : 0;
    return write_records(stdout_stream, bytes, kept) == static_cast<ssize_t>(kept)
               ? static_cast<ssize_t>(size)
               : 0;
}

ssize_t write_error(void *, const char *bytes, size_t size)
{
    return write_records(stderr_stream, bytes, size);
}

} // namespace

bool install_streams()
{
    if (request_stdout != nullptr)
        return true;
    FILE **error_variable = process_stderr();
    if (error_variable == nullptr)
        return false;
    cookie_io_functions_t input = {read_input, nullptr, nullptr, nullptr};
    cookie_io_functions_t output = {nullptr, write_output, nullptr, nullptr};
    cookie_io_functions_t error = {nullptr, write_error, nullptr, nullptr};
    request_stdin = fopencookie(nullptr, "r", input);
    request_stdout = fopencookie(nullptr, "w", output);
    request_stderr = fopencookie(nullptr, "w", error);
    output_buffer = static_cast<char *>(malloc(output_buffer_size));
    if (request_stdin == nullptr || request_stdout == nullptr || request_stderr == nullptr ||
        output_buffer == nullptr) {
        restore_streams();
        return false;
    }
    setvbuf(request_stdout, output_buffer, _IOFBF, output_buffer_size);
    // Standard error is unbuffered, as it is for a process.
    setvbuf(request_stderr, nullptr, _IONBF, 0);
    hold_writer_flushes(output_answerable);
    status_after_locations(true);
    process_stdin = stdin;
    process_stdout = stdout;
    process_error = *error_variable;
    stdin = request_stdin;
    stdout = request_stdout;
    *error_variable = request_stderr;
    return true;
}

bool send_request_end()
{
    current.ending = true;
    fflush(request_stdout);
    if (current.end_sent)
        return true;
    if (current.broken)
        return false;
    current.end_sent = true;
    return send_records(stdout_stream, nullptr, 0, true);
}

void reset_streams()
{
    if (request_stdout == nullptr)
        return;
    FILE *streams[] = {request_stdin, request_stdout, request_stderr};
    for (FILE *stream : streams) {
        __fpurge(stream);
        // clearerr() takes the stream's lock: only when there is a flag to
        // clear, which a request that went well leaves on none of them.
        if (ferror_unlocked(stream) || feof_unlocked(stream))
            clearerr(stream);
    }
}

void restore_streams()
{
    hold_writer_flushes(nullptr);
    status_after_locations(false);
    if (process_stdout != nullptr) {
        stdin = process_stdin;
        stdout = process_stdout;
        *process_stderr() = process_error;
        process_stdin = process_stdout = process_error = nullptr;
    }
    FILE **streams[] = {&request_stdin, &request_stdout, &request_stderr};
    for (FILE **stream : streams) {
        if (*stream != nullptr) {
            // Nothing is left to send: the request has ended.
            __fpurge(*stream);
            fclose(*stream);
            *stream = nullptr;
        }
    }
    free(output_buffer);
    output_buffer = nullptr;
}

} // namespace fastcgi
} // namespace norvel
