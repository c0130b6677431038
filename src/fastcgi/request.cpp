// SPDX-License-Identifier: MIT
#include "fastcgi/request.h"

#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

namespace norvel {
namespace fastcgi {

// Holds the one request being served and feeds it from its connection, one record per call. A
// reader that has used up its STDIN bytes calls receive_for_request until there are more or a flag
// says to stop; writers ask can_answer first. Records that are not for the request go to
// answer_other_record, which replies on the connection or drops them.
request_state current;
int timeout_ms = 30000;

namespace {

// What GET_VALUES says for FCGI_MAX_CONNS: the connections one process
// can keep open, which its descriptor limit bounds.
void max_connections_text(char *text, size_t size)
{
    struct rlimit limit;
    // Stands when the limit cannot be read or is infinite. A limit of 1024 gives 1020; one of 8 or
    // less gives 1, so the subtraction cannot wrap.
    unsigned long long most = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        most = limit.rlim_cur;
    // Standard input, output, error and the epoll set are not for clients.
    snprintf(text, size, "%llu", most > 8 ? most - 4 : 1ULL);
}

bool name_is(const pair_view &pair, const char *name)
{
    // The lengths are compared first because the name has no terminator and memcmp must stay
    // inside both.
    return pair.name_length == strlen(name) && memcmp(pair.name, name, pair.name_length) == 0;
}

// Answers GET_VALUES with the variables it asks for that this side knows.
void answer_get_values(connection *conn, const unsigned char *content, size_t length)
{
    unsigned char answer[256];
    size_t used = 0;
    size_t position = 0;
    char connections_text[24];
    pair_view pair;
    // A malformed pair ends the loop, but the answers gathered before it are still sent.
    while (position < length && next_pair(content, length, &position, &pair)) {
        const char *value = nullptr;
        if (name_is(pair, "FCGI_MAX_CONNS")) {
            max_connections_text(connections_text, sizeof connections_text);
            value = connections_text;
        } else if (name_is(pair, "FCGI_MAX_REQS")) {
            value = "1";
        } else if (name_is(pair, "FCGI_MPXS_CONNS")) {
            value = "0";
        }
        // Names not known here are left out of the answer. A pair that does not fit adds 0 and is
        // skipped.
        if (value != nullptr)
            used += put_pair(answer + used, sizeof answer - used, pair.name, pair.name_length,
                             value, strlen(value));
    }
    send_record(conn, get_values_result, 0, answer, used);
}

} // namespace

bool can_answer()
{
    // input_failed is left out on purpose: a request whose input timed out can still send its
    // answer.
    return current.active && !current.aborted && !current.broken;
}

void answer_other_record(connection *conn, const record_header &header,
                         const unsigned char *content, uint16_t active_id)
{
    if (!is_known_type(header.type)) {
        unsigned char record[unknown_type_size];
        put_unknown_type(record, header.type);
        struct iovec piece = {record, sizeof record};
        send_all(conn, &piece, 1);
        return;
    }
    if (header.type == get_values && header.request_id == 0) {
        answer_get_values(conn, content, header.content_length);
        return;
    }
    // An active_id of 0 means no request is in hand. A repeated BEGIN_REQUEST for the active id
    // gets no reply.
    if (header.type == begin_request && active_id != 0 && header.request_id != active_id) {
        unsigned char record[end_request_size];
        put_end_request(record, header.request_id, 0, cannot_multiplex);
        struct iovec piece = {record, sizeof record};
        send_all(conn, &piece, 1);
    }
}

void receive_for_request()
{
    record_header header;
    const unsigned char *content;
    switch (read_record(current.conn, true, timeout_ms, &header, &content)) {
    case read_status::record:
        break;
    case read_status::none:
        return;
    case read_status::timed_out:
        // Ending STDIN lets a waiting reader stop, while broken stays false so that output still
        // goes out.
        current.input_failed = true;
        current.stdin_ended = true;
        return;
    case read_status::closed:
    case read_status::failed:
        current.broken = true;
        return;
    }
    // Id 0 is tested separately, so such a record is never taken for the request even while
    // current.id is 0.
    if (header.request_id != current.id || header.request_id == 0) {
        answer_other_record(current.conn, header, content, current.id);
        return;
    }
    if (header.type == stdin_stream && !current.stdin_ended) {
        if (header.content_length == 0)
            current.stdin_ended = true;
        // This replaces any unread bytes, so call only once stdin_left is 0, as read_input does.
        current.stdin_bytes = content;
        current.stdin_left = header.content_length;
    } else if (header.type == abort_request) {
        current.aborted = true;
        current.stdin_ended = true;
        // Input already received is dropped too, so the next read reports the end at once.
        current.stdin_left = 0;
    } else if (!is_known_type(header.type)) {
        answer_other_record(current.conn, header, content, current.id);
    }
}

} // namespace fastcgi
} // namespace norvel
