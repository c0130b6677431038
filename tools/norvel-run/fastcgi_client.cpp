// SPDX-License-Identifier: MIT
#include "fastcgi_client.h"

#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace norvel_run {
namespace fastcgi {
namespace {

// Builds FastCGI requests as byte strings and reads the answers back from a socket. On the way
// out, request() joins a BEGIN_REQUEST record, the encoded variables and the body, each framed by
// record(), and send_bytes() writes the result. On the way back, Reader gathers received bytes
// until a whole record is there, and read_reply() sorts those records into one Reply. Lengths of
// names and values take one byte below 128 and otherwise four, high byte first with the top bit
// set: 300 becomes 80 00 01 2C.
void put_length(std::string &out, size_t length)
{
    if (length < 0x80) {
        out += static_cast<char>(length);
        return;
    }
    out += static_cast<char>(length >> 24 | 0x80);
    out += static_cast<char>(length >> 16);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length);
}

// Reads one length at AT and moves AT past it. On false AT stays where it was, so AT never passes
// the end of DATA.
bool get_length(std::string_view data, size_t &at, size_t &length)
{
    if (at >= data.size())
        return false;
    unsigned char first = static_cast<unsigned char>(data[at]);
    if (first < 0x80) {
        length = first;
        at++;
        return true;
    }
    if (data.size() - at < 4)
        return false;
    // The top bit only marks the long form, so it is masked off: 80 00 01 2C gives 1 << 8 | 0x2C,
    // which is 300.
    length = static_cast<size_t>(first & 0x7f) << 24 |
             static_cast<size_t>(static_cast<unsigned char>(data[at + 1])) << 16 |
             static_cast<size_t>(static_cast<unsigned char>(data[at + 2])) << 8 |
             static_cast<unsigned char>(data[at + 3]);
    at += 4;
    return true;
}

// A socket at the Unix PATH, connected to it or, when LISTENING, bound
// and listening there; or -1.
int unix_socket(const std::string &path, bool listening)
{
    struct sockaddr_un where;
    memset(&where, 0, sizeof where);
    where.sun_family = AF_UNIX;
    // A path that fills sun_path would leave no room for its final NUL. The memset above supplies
    // that NUL, as only the path's own bytes are copied.
    if (path.size() >= sizeof where.sun_path)
        return -1;
    memcpy(where.sun_path, path.c_str(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr *address = reinterpret_cast<struct sockaddr *>(&where);
    if (fd >= 0 && (listening ? bind(fd, address, sizeof where) != 0 || listen(fd, 16) != 0
                              : connect(fd, address, sizeof where) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

int connect_tcp(const std::string &address)
{
    // The last colon splits off the port, since an IPv6 host has colons of its own: "[::1]:9000"
    // gives the host "[::1]", then "::1" without its brackets, and the port "9000".
    size_t colon = address.rfind(':');
    if (colon == std::string::npos)
        return -1;
    std::string host = address.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::string port = address.substr(colon + 1);
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    // A name can resolve to several addresses. They are tried in order until one connects, and a
    // socket that fails is closed before the next try.
    for (struct addrinfo *at = found; at != nullptr && fd < 0; at = at->ai_next) {
        fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd >= 0 && connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

} // namespace

// The header is eight bytes: version 1, type, id and content length with the high byte first,
// padding length and a reserved zero. The length has only 16 bits, so a longer content would no
// longer match its header; stream() cuts to that limit.
std::string record(unsigned char type, uint16_t id, std::string_view content,
                   unsigned char padding)
{
    std::string out;
    out += static_cast<char>(1);
    out += static_cast<char>(type);
    out += static_cast<char>(id >> 8);
    out += static_cast<char>(id);
    out += static_cast<char>(content.size() >> 8);
    out += static_cast<char>(content.size());
    out += static_cast<char>(padding);
    out += '\0';
    out += content;
    out.append(padding, '\0');
    return out;
}

std::string begin_body(uint16_t role, bool keep_connection)
{
    std::string body(8, '\0');
    body[0] = static_cast<char>(role >> 8);
    body[1] = static_cast<char>(role);
    // With the flag at 1 the responder leaves the connection open after its answer, so another
    // request can follow on it.
    body[2] = keep_connection ? 1 : 0;
    return body;
}

std::string encode_pairs(const Pairs &pairs)
{
    std::string out;
    for (const auto &[name, value] : pairs) {
        put_length(out, name.size());
        put_length(out, value.size());
        out += name;
        out += value;
    }
    return out;
}

bool decode_pairs(std::string_view data, Pairs &pairs)
{
    size_t at = 0;
    while (at < data.size()) {
        size_t name_length, value_length;
        // The lengths come from the data, so they are compared with what is left by subtraction,
        // which cannot overflow as a sum could. With 10 bytes left, a name of 4 and a value of 7
        // fail, since 7 > 10 - 4. Pairs decoded before the failure stay in PAIRS.
        if (!get_length(data, at, name_length) || !get_length(data, at, value_length) ||
            name_length > data.size() - at || value_length > data.size() - at - name_length)
            return false;
        pairs.emplace_back(std::string(data.substr(at, name_length)),
                           std::string(data.substr(at + name_length, value_length)));
        at += name_length + value_length;
    }
    return true;
}

std::string stream(unsigned char type, uint16_t id, std::string_view content)
{
    std::string out;
    // 70000 bytes go out as records of 65535 and 4465 bytes. Empty content skips the loop and
    // leaves just the closing record, which the receiver needs to see the stream end.
    for (size_t at = 0; at < content.size(); at += 65535)
        out += record(type, id, content.substr(at, 65535));
    out += record(type, id, "");
    return out;
}

std::string request(uint16_t id, const Pairs &variables, std::string_view body,
                    bool keep_connection)
{
    return record(begin_request, id, begin_body(1, keep_connection)) +
           stream(params, id, encode_pairs(variables)) + stream(stdin_stream, id, body);
}

// Looks in the buffer before waiting on the socket, because one recv() can bring several records,
// or only part of one. The timeout starts afresh with each wait, so it limits silence and not the
// whole read; -1 waits without limit.
Reader::Result Reader::next(Record &out, int timeout_ms)
{
    for (;;) {
        if (buffered_.size() >= 8) {
            const unsigned char *h = reinterpret_cast<const unsigned char *>(buffered_.data());
            size_t length = static_cast<size_t>(h[4] << 8 | h[5]);
            // Padding counts toward the record's size but is left out of its content: length bytes
            // 01 02 are 258, and with 6 bytes of padding the record takes 8 + 258 + 6 = 272.
            size_t size = 8 + length + h[6];
            if (h[0] != 1)
                return broken;
            if (buffered_.size() >= size) {
                out.type = h[1];
                out.id = static_cast<uint16_t>(h[2] << 8 | h[3]);
                out.content = buffered_.substr(8, length);
                buffered_.erase(0, size);
                return got;
            }
        }
        struct pollfd entry = {fd_, POLLIN, 0};
        int ready = poll(&entry, 1, timeout_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return timed_out;
        char chunk[65536];
        ssize_t got_bytes = recv(fd_, chunk, sizeof chunk, 0);
        if (got_bytes < 0 && errno == EINTR)
            continue;
        // An end of the stream between two records is a normal close. An end with part of a record
        // still buffered, or a failed recv(), is broken.
        if (got_bytes <= 0)
            return buffered_.empty() && got_bytes == 0 ? closed : broken;
        buffered_.append(chunk, static_cast<size_t>(got_bytes));
    }
}

// An END_REQUEST with fewer than 8 bytes of content lands in others and does not end the loop.
// Without a valid one, ended stays false and last tells why reading stopped.
Reply read_reply(Reader &reader, uint16_t id, int timeout_ms)
{
    Reply reply;
    Record record;
    while ((reply.last = reader.next(record, timeout_ms)) == Reader::got) {
        if (record.id == id && record.type == stdout_stream) {
            reply.out += record.content;
        } else if (record.id == id && record.type == stderr_stream) {
            reply.err += record.content;
        } else if (record.id == id && record.type == end_request && record.content.size() >= 8) {
            const unsigned char *b = reinterpret_cast<const unsigned char *>(record.content.data());
            reply.app_status = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                               static_cast<uint32_t>(b[2]) << 8 | b[3];
            reply.protocol_status = b[4];
            reply.ended = true;
            break;
        } else {
            reply.others.push_back(record);
        }
    }
    return reply;
}

int connect_to(const std::string &address)
{
    if (address.rfind("unix:", 0) == 0)
        return unix_socket(address.substr(5), false);
    if (!address.empty() && address[0] == '/')
        return unix_socket(address, false);
    return connect_tcp(address);
}

int listen_unix(const std::string &path)
{
    return unix_socket(path, true);
}

bool send_bytes(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE
        // would end the process. send() may take only part of the bytes, so the loop goes on with
        // the rest.
        ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

} // namespace fastcgi
} // namespace norvel_run
