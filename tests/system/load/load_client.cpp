// SPDX-License-Identifier: MIT
// load_client - sends many requests with varied, partly malformed form
// parameters to params.cgi behind a web server, several at a time, and
// checks every response against the answer that a model of the library's
// loading, splitting and decoding predicts.
//
// usage: load_client PORT PATH REQUESTS CLIENTS SEED
//
// Each of CLIENTS threads keeps an HTTP/1.1 connection to 127.0.0.1:PORT
// open and takes the next request number until REQUESTS have been sent;
// request N is built from SEED and N alone, so a failure can be replayed.
// The query strings and bodies are made of the bytes that steer the
// library: "%" and escapes cut short or malformed, "+", runs of "&", empty
// names, "=" inside values, LF, CR LF and NUL in bodies, quotes, bytes from
// 0x80 up, long values.  The program prints the counts and the wall time
// and exits 1 when any response was wrong or missing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/decode_model.h"

namespace {

using norvel_test::model_decode;

const char form_type[] = "application/x-www-form-urlencoded";

struct Request {
    std::string method;
    std::string query;        // after the "?"; may be empty
    bool question_mark;       // whether the target has a "?" at all
    std::string content_type; // POST only; empty for none
    std::string body;         // POST only
};

// ---- The model -------------------------------------------------------

using Field = std::optional<std::string>;

struct Record {
    Field name;
    Field value;
};

// The string up to its first NUL, as C code sees it.
std::string c_string(const std::string &s)
{
    return std::string(s.c_str());
}

// The splitter: one record per "&" plus one; a name ends at "=" or "&", a
// value at "&" or LF; records past the end of the string are empty.
std::vector<Record> model_split(const std::string &raw)
{
    size_t count = 1;
    for (char c : raw)
        count += c == '&';
    std::vector<Record> records;
    size_t at = 0;
    bool ended = false;
    while (records.size() < count) {
        if (ended) {
            records.push_back({});
            continue;
        }
        size_t stop = raw.find_first_of("=&", at);
        Record record;
        record.name = model_decode(raw.substr(at, stop == std::string::npos ? std::string::npos
                                                                             : stop - at));
        if (stop == std::string::npos || raw[stop] == '&') {
            ended = stop == std::string::npos;
            at = ended ? raw.size() : stop + 1;
            records.push_back(record);
            continue;
        }
        at = stop + 1;
        stop = raw.find_first_of("&\n", at);
        record.value = model_decode(raw.substr(at, stop == std::string::npos ? std::string::npos
                                                                              : stop - at));
        ended = stop == std::string::npos;
        at = ended ? raw.size() : stop + 1;
        records.push_back(record);
    }
    return records;
}

// What CGI_save_params_in_query_and_body() loads for the request as the
// server passes it on (QUERY_STRING, CONTENT_TYPE, CONTENT_LENGTH equal to
// the body's length, the body on standard input).
std::vector<Record> model_load(const Request &r)
{
    const std::string &query = r.query;
    if (r.method == "GET" || r.content_type != form_type)
        return query.empty() ? std::vector<Record>{} : model_split(query);
    if (r.body.empty())
        return query.empty() ? std::vector<Record>{} : model_split(query);
    // The body up to and including its first LF, as far as its first NUL.
    size_t lf = r.body.find('\n');
    std::string line = c_string(r.body.substr(0, lf == std::string::npos ? lf : lf + 1));
    std::string raw = query.empty() ? line : query + "&" + line;
    if (raw.empty())
        return {Record{}}; // a body that starts with NUL: one empty record
    return model_split(raw);
}

// params.cgi's way of printing a name or value.
void append_quoted(std::string &out, const std::string &text)
{
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

std::string expected_answer(const Request &r)
{
    std::vector<Record> records = model_load(r);
    std::string out = "status 0\n" + std::to_string(records.size()) +
                      (records.size() == 1 ? " parameter\n" : " parameters\n");
    for (const Record &record : records) {
        append_quoted(out, record.name.value_or(""));
        if (record.value) {
            out += " = ";
            append_quoted(out, *record.value);
        } else {
            out += " (no value)";
        }
        out += '\n';
    }
    return out;
}

// ---- The requests ----------------------------------------------------

// Pieces that the query strings and bodies are made of.  Those of the query
// string may stand in a request line: no blank, CR, LF, NUL or "#".
const std::vector<std::string> query_pieces = {
    "a", "name", "x", "v", "0", "1", "f", "F", "\xc3\xa9", "\xff", "\x80", "\x01", "\x7f",
    "%41", "%2B", "%25", "%26", "%3D", "%e9", "%C3%A9", "%0a", "%0d", "%7e",
    "%", "%4", "%zz", "%-1", "%+f", "%0x", "%00", "%%", "%%41", "%x1", "%-", "%+",
    "+", "++", "=", "==", "&", "&&", "&&&", "\"", "\\", "<", ">", "'", "?", ";", "/",
};
const std::vector<std::string> body_extra_pieces = {
    " ", "\t", "\r", "\r\n", "\n", "% 1", "%\t1", "% +1", "%\v2", std::string(1, '\0'),
};

class Builder {
public:
    explicit Builder(unsigned seed) : rng_(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    std::string pieces(int count, bool body)
    {
        std::string text;
        const size_t total = query_pieces.size() + (body ? body_extra_pieces.size() : 0);
        for (int i = 0; i < count; i++) {
            size_t k = static_cast<size_t>(below(static_cast<int>(total)));
            text += k < query_pieces.size() ? query_pieces[k]
                                            : body_extra_pieces[k - query_pieces.size()];
        }
        return text;
    }

    // Pairs of random pieces, some without "=", some without a name.
    std::string pairs(int count, bool body)
    {
        std::string text;
        for (int i = 0; i < count; i++) {
            if (i > 0)
                text += '&';
            int shape = below(6);
            if (shape != 0)
                text += pieces(1 + below(3), body);
            if (shape != 1)
                text += "=" + pieces(below(5), body);
        }
        return text;
    }

    Request build()
    {
        Request r{"GET", "", true, "", ""};
        switch (below(10)) {
        case 0: // a GET request
        case 1:
            r.query = pairs(1 + below(6), false);
            break;
        case 2: // a form POST without a query string
        case 3:
            r.method = "POST";
            r.content_type = form_type;
            r.question_mark = below(2) == 0;
            r.body = pairs(1 + below(6), true);
            break;
        case 4: // a form POST with a query string
            r.method = "POST";
            r.content_type = form_type;
            r.query = pairs(1 + below(4), false);
            r.body = pairs(below(5), true);
            break;
        case 5: // a POST whose body is not form-encoded, or claims a charset
            r.method = "POST";
            r.content_type = below(2) == 0 ? "text/plain" : std::string(form_type) + "; charset=UTF-8";
            r.query = below(3) == 0 ? "" : pairs(1 + below(3), false);
            r.body = pairs(1 + below(3), true);
            break;
        case 6: // nothing at all
            if (below(2) == 0) {
                r.question_mark = below(2) == 0;
            } else {
                r.method = "POST";
                r.content_type = form_type;
                r.query = below(2) == 0 ? "" : "q=1";
            }
            break;
        case 7: { // thousands of "&", with a few pairs among them
            std::string run(static_cast<size_t>(500 + below(20000)), '&');
            for (int i = below(5); i > 0; i--)
                run.insert(static_cast<size_t>(below(static_cast<int>(run.size()))),
                           pairs(1, true));
            r.method = "POST";
            r.content_type = form_type;
            r.body = run;
            if (below(2) == 0)
                r.query = std::string(static_cast<size_t>(1 + below(3000)), '&');
            break;
        }
        case 8: { // long values, with escapes in them
            std::string value = pieces(1, true) +
                                std::string(static_cast<size_t>(1000 + below(100000)), 'v') +
                                pieces(2, true);
            r.method = "POST";
            r.content_type = form_type;
            r.body = "long=" + value + "&" + pairs(1, true);
            if (below(2) == 0)
                r.query = "q=" + std::string(static_cast<size_t>(below(4000)), 'w') + "%";
            break;
        }
        default: // escapes at the very end, and empty names
            r.query = pairs(below(3), false) +
                      std::vector<std::string>{"%", "%4", "&=&", "=", "&%", "=%2"}[below(6)];
            if (below(2) == 0) {
                r.method = "POST";
                r.content_type = form_type;
                r.body = "=" + pairs(below(3), true) +
                         std::vector<std::string>{"%", "%4", "&=", "\n%", "%\n"}[below(5)];
            }
            break;
        }
        return r;
    }

private:
    std::mt19937 rng_;
};

std::string http_request(const Request &r, const std::string &path)
{
    std::string target = path;
    if (r.question_mark || !r.query.empty())
        target += "?" + r.query;
    std::string text = r.method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (r.method == "POST") {
        if (!r.content_type.empty())
            text += "Content-Type: " + r.content_type + "\r\n";
        text += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    }
    return text + "\r\n" + r.body;
}

// ---- The connection --------------------------------------------------

class Connection {
public:
    explicit Connection(int port) : port_(port) {}
    ~Connection() { close_socket(); }

    // Sends TEXT and reads one response; false when the connection failed.
    // A connection that the server closed while idle is opened again once.
    bool exchange(const std::string &text, int *status, std::string *head, std::string *body,
                  std::string *error)
    {
        for (int attempt = 0; attempt < 2; attempt++) {
            bool reused = fd_ >= 0;
            if (fd_ < 0 && !open_socket(error))
                return false;
            bool got_any = false;
            if (send_all(text) && read_response(status, head, body, &got_any, error))
                return true;
            close_socket();
            if (!reused || got_any)
                return false;
        }
        return false;
    }

private:
    bool open_socket(std::string *error)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) {
            *error = std::string("socket: ") + strerror(errno);
            return false;
        }
        timeval timeout = {20, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            *error = std::string("connect: ") + strerror(errno);
            close_socket();
            return false;
        }
        buffer_.clear();
        return true;
    }

    void close_socket()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

    bool send_all(const std::string &text)
    {
        size_t sent = 0;
        while (sent < text.size()) {
            ssize_t n = send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // Appends more bytes to the buffer; false at the end of the stream.
    bool fill(bool *got_any)
    {
        char chunk[65536];
        ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        *got_any = true;
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    bool read_response(int *status, std::string *head, std::string *body, bool *got_any,
                       std::string *error)
    {
        size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill(got_any)) {
                *error = "the connection ended before the response header";
                return false;
            }
        }
        *head = buffer_.substr(0, end + 2);
        buffer_.erase(0, end + 4);
        if (sscanf(head->c_str(), "HTTP/1.%*d %d", status) != 1) {
            *error = "no status line";
            return false;
        }
        std::string lower;
        for (char c : *head)
            lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
        size_t at = lower.find("\r\ncontent-length:");
        if (at == std::string::npos) {
            *error = "no Content-Length in the response";
            return false;
        }
        size_t length = strtoul(lower.c_str() + at + 17, nullptr, 10);
        while (buffer_.size() < length) {
            if (!fill(got_any)) {
                *error = "the connection ended inside the response body";
                return false;
            }
        }
        *body = buffer_.substr(0, length);
        buffer_.erase(0, length);
        if (lower.find("\r\nconnection: close") != std::string::npos)
            close_socket();
        return true;
    }

    int port_;
    int fd_ = -1;
    std::string buffer_;
};

// ---- The run ---------------------------------------------------------

std::string printable(const std::string &text, size_t limit = 300)
{
    std::string out;
    for (unsigned char c : text.substr(0, limit)) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        }
    }
    return text.size() > limit ? out + "... (" + std::to_string(text.size()) + " bytes)" : out;
}

struct Totals {
    std::atomic<long> next{0};
    std::atomic<long> done{0};
    std::atomic<long> failed{0};
    std::atomic<long> bytes{0};
    std::mutex report;
};

void client(int port, const std::string &path, long requests, unsigned seed, Totals &totals,
            std::chrono::steady_clock::time_point deadline)
{
    Connection connection(port);
    for (long n; (n = totals.next++) < requests;) {
        if (std::chrono::steady_clock::now() > deadline) {
            totals.failed++;
            continue;
        }
        Builder builder(seed * 1000003u + static_cast<unsigned>(n));
        Request r = builder.build();
        std::string expected = expected_answer(r);
        int status = 0;
        std::string head, body, error;
        bool ok = connection.exchange(http_request(r, path), &status, &head, &body, &error);
        if (ok && status != 200)
            error = "HTTP status " + std::to_string(status);
        else if (ok && head.find("\r\nContent-type: text/plain") == std::string::npos)
            error = "not text/plain";
        else if (ok && body != expected)
            error = "a wrong answer";
        if (ok && error.empty()) {
            totals.done++;
            totals.bytes += static_cast<long>(body.size());
            continue;
        }
        if (totals.failed++ < 5) {
            std::lock_guard<std::mutex> lock(totals.report);
            fprintf(stderr,
                    "request %ld failed: %s\n  %s %s\n  query: %s\n  type: %s\n  body: %s\n"
                    "  expected: %s\n  received: %s\n",
                    n, error.c_str(), r.method.c_str(), r.question_mark ? "with ?" : "without ?",
                    printable(r.query).c_str(), r.content_type.c_str(), printable(r.body).c_str(),
                    printable(expected).c_str(), printable(body).c_str());
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: load_client PORT PATH REQUESTS CLIENTS SEED\n");
        return 2;
    }
    int port = atoi(argv[1]);
    std::string path = argv[2];
    long requests = atol(argv[3]);
    int clients = atoi(argv[4]);
    unsigned seed = static_cast<unsigned>(strtoul(argv[5], nullptr, 10));

    Totals totals;
    auto start = std::chrono::steady_clock::now();
    // A bound on the whole run, so that a server that stops answering
    // cannot hold the test forever; far above what a loaded machine needs
    // (tens of seconds with every core busy), so that slowness is no failure.
    auto deadline = start + std::chrono::seconds(480);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; i++)
        threads.emplace_back(client, port, path, requests, seed, std::ref(totals), deadline);
    for (std::thread &t : threads)
        t.join();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    printf("%ld requests, %d clients, %.1f s (%.0f requests/s), %ld answered correctly "
           "(%.1f MB), %ld failed\n",
           requests, clients, seconds, requests / seconds, totals.done.load(),
           totals.bytes.load() / 1e6, totals.failed.load());
    return totals.failed == 0 && totals.done == requests ? 0 : 1;
}
