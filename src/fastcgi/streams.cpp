// SPDX-License-Identifier: MIT
#include "fastcgi/streams.h"

#include <stdio.h>
#include <stdio_ext.h>
#include <string.h>
#include <sys/types.h>

#include "fastcgi/process_data.h"
#include "fastcgi/request.h"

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

// The last output of a request, held back to go out with its end: room
// for what stdio's buffers hold, as records, then the closing records.
constexpr size_t closing_size = 2 * header_size + end_request_size;
unsigned char tail[2 * BUFSIZ + 4 * header_size + closing_size];
size_t tail_used = 0;

bool send_tail()
{
    struct iovec piece = {tail, tail_used};
    bool sent = tail_used == 0 || send_all(current.conn, &piece, 1);
    tail_used = 0;
    return sent;
}

// Holds SIZE bytes back as a record of TYPE, when they fit.
bool hold_back(unsigned char type, const char *bytes, size_t size)
{
    if (size > sizeof tail - closing_size - tail_used - header_size)
        return false;
    put_header(tail + tail_used, type, current.id, static_cast<uint16_t>(size));
    memcpy(tail + tail_used + header_size, bytes, size);
    tail_used += header_size + size;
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
// the request can no longer be answered.
ssize_t write_records(unsigned char type, const char *bytes, size_t size)
{
    if (!can_answer())
        return 0;
    if (current.ending && hold_back(type, bytes, size))
        return static_cast<ssize_t>(size);
    if (!send_tail()) {
        current.broken = true;
        return 0;
    }
    for (size_t sent = 0; sent < size;) {
        size_t chunk = size - sent < record_chunk ? size - sent : record_chunk;
        if (!send_record(current.conn, type, current.id, bytes + sent, chunk)) {
            current.broken = true;
            return 0;
        }
        sent += chunk;
    }
    return static_cast<ssize_t>(size);
}

ssize_t write_output(void *, const char *bytes, size_t size)
{
    return write_records(stdout_stream, bytes, size);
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
    if (request_stdin == nullptr || request_stdout == nullptr || request_stderr == nullptr) {
        restore_streams();
        return false;
    }
    // Standard error is unbuffered, as it is for a process.
    setvbuf(request_stderr, nullptr, _IONBF, 0);
    process_stdin = stdin;
    process_stdout = stdout;
    process_error = *error_variable;
    stdin = request_stdin;
    stdout = request_stdout;
    *error_variable = request_stderr;
    return true;
}

void flush_streams()
{
    if (request_stdout != nullptr) {
        fflush(request_stdout);
        fflush(request_stderr);
    }
}

bool send_request_end()
{
    put_header(tail + tail_used, stdout_stream, current.id, 0);
    tail_used += header_size;
    put_end_request(tail + tail_used, current.id, 0, request_complete);
    tail_used += end_request_size;
    return send_tail();
}

void reset_streams()
{
    tail_used = 0;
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
}

} // namespace fastcgi
} // namespace norvel
