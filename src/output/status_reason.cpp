// SPDX-License-Identifier: MIT
#include "output/status_reason.h"

namespace norvel {
namespace {

// The reason phrases of the status codes from 200 to 599 that HTTP
// defines, and 429's: each entry the code's three digits, a space, the
// phrase and a NUL.  One string, not a table of pointers: the loader has
// nothing to relocate.
constexpr char reason_phrases[] =
    "200 OK\0" "201 Created\0" "202 Accepted\0" "203 Non-Authoritative Information\0"
    "204 No Content\0" "205 Reset Content\0" "206 Partial Content\0" "300 Multiple Choices\0"
    "301 Moved Permanently\0" "302 Found\0" "303 See Other\0" "304 Not Modified\0"
    "305 Use Proxy\0" "307 Temporary Redirect\0" "308 Permanent Redirect\0" "400 Bad Request\0"
    "401 Unauthorized\0" "402 Payment Required\0" "403 Forbidden\0" "404 Not Found\0"
    "405 Method Not Allowed\0" "406 Not Acceptable\0" "407 Proxy Authentication Required\0"
    "408 Request Timeout\0" "409 Conflict\0" "410 Gone\0" "411 Length Required\0"
    "412 Precondition Failed\0" "413 Content Too Large\0" "414 URI Too Long\0"
    "415 Unsupported Media Type\0" "416 Range Not Satisfiable\0" "417 Expectation Failed\0"
    "421 Misdirected Request\0" "422 Unprocessable Content\0" "426 Upgrade Required\0"
    "429 Too Many Requests\0" "500 Internal Server Error\0" "501 Not Implemented\0"
    "502 Bad Gateway\0" "503 Service Unavailable\0" "504 Gateway Timeout\0"
    "505 HTTP Version Not Supported\0";

} // namespace

const char *standard_reason(int code)
{
    const char digits[3] = {static_cast<char>('0' + code / 100),
                            static_cast<char>('0' + code / 10 % 10),
                            static_cast<char>('0' + code % 10)};
    for (const char *entry = reason_phrases; *entry != '\0';) {
        const char *phrase = entry + 4;
        if (entry[0] == digits[0] && entry[1] == digits[1] && entry[2] == digits[2])
            return phrase;
        while (*entry != '\0')
            entry++;
        entry++;
    }
    return nullptr;
}

} // namespace norvel
