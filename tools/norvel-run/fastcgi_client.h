/* SPDX-License-Identifier: MIT */
// The client side of FastCGI: records made and read, over a socket, for
// norvel-run --fastcgi and for the tests of the library's responder.
#ifndef NORVEL_RUN_FASTCGI_CLIENT_H
#define NORVEL_RUN_FASTCGI_CLIENT_H

#include <stdint.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvel_run {
namespace fastcgi {

enum : unsigned char {
    begin_request = 1,
    abort_request = 2,
    end_request = 3,
    params = 4,
    stdin_stream = 5,
    stdout_stream = 6,
    stderr_stream = 7,
    get_values = 9,
    get_values_result = 10,
    unknown_type = 11,
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One record with CONTENT (at most 65535 bytes) and PADDING zero bytes.
std::string record(unsigned char type, uint16_t id, std::string_view content,
                   unsigned char padding = 0);
std::string begin_body(uint16_t role, bool keep_connection);
// Name-value pairs as PARAMS and GET_VALUES carry them.
std::string encode_pairs(const Pairs &pairs);
bool decode_pairs(std::string_view data, Pairs &pairs);
// A whole stream of TYPE: CONTENT cut into records, then the empty record.
std::string stream(unsigned char type, uint16_t id, std::string_view content);
// A responder's request: BEGIN_REQUEST, PARAMS and STDIN.
std::string request(uint16_t id, const Pairs &variables, std::string_view body,
                    bool keep_connection);

struct Record {
    unsigned char type = 0;
    uint16_t id = 0;
    std::string content;
};

// Reads whole records from a connected socket.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}
    enum Result { got, closed, broken, timed_out };
    Result next(Record &record, int timeout_ms);

private:
    int fd_;
    std::string buffered_;
};

// What came back for one request.
struct Reply {
    std::string out;
    std::string err;
    bool ended = false;             // END_REQUEST arrived
    uint32_t app_status = 0;
    int protocol_status = -1;
    std::vector<Record> others;     // records of other requests or types
    Reader::Result last = Reader::got;
};

// Reads records until the END_REQUEST of ID, the end of the connection, or
// TIMEOUT_MS of silence.
Reply read_reply(Reader &reader, uint16_t id, int timeout_ms);

// A connected socket to a Unix PATH or a HOST:PORT, or -1.
int connect_to(const std::string &address);
// A socket listening at the Unix PATH, or -1.
int listen_unix(const std::string &path);
bool send_bytes(int fd, std::string_view bytes);

} // namespace fastcgi
} // namespace norvel_run

#endif
