// SPDX-License-Identifier: MIT
#include "fastcgi/records.h"

#include <string.h>

namespace norvel {
namespace fastcgi {
namespace {

// Turns record headers, fixed-size bodies and name-value pairs into big-endian bytes and back, in
// buffers the caller owns, keeping no state between calls. The two whole-record writers build on
// put_header and fill in the body after it. next_pair reads two lengths and then the bytes they
// count; put_pair writes the same layout. Only the pair and begin-body functions are told a size
// to check; the others rely on the caller for enough bytes.
uint16_t read_u16(const unsigned char *bytes)
{
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

void put_u16(unsigned char *bytes, uint16_t value)
{
    bytes[0] = static_cast<unsigned char>(value >> 8);
    bytes[1] = static_cast<unsigned char>(value);
}

// A pair's length is one byte below 128, or four bytes with the top bit of
// the first one set; the top bit is not part of the length.
bool read_length(const unsigned char *data, size_t size, size_t *position, size_t *length)
{
    if (*position >= size)
        return false;
    const unsigned char *at = data + *position;
    if (at[0] < 0x80) {
        *length = at[0];
        *position += 1;
        return true;
    }
    // The first test left *position below size, so this subtraction cannot wrap around.
    if (size - *position < 4)
        return false;
    *length = static_cast<size_t>(at[0] & 0x7f) << 24 | static_cast<size_t>(at[1]) << 16 |
              static_cast<size_t>(at[2]) << 8 | at[3];
    *position += 4;
    return true;
}

size_t put_length(unsigned char *bytes, size_t length)
{
    if (length < 0x80) {
        bytes[0] = static_cast<unsigned char>(length);
        return 1;
    }
    // The marker bit leaves 31 bits for the length, so it must stay below 2^31. A length of 127 is
    // the single byte 7f; 300 becomes 80 00 01 2c.
    bytes[0] = static_cast<unsigned char>(length >> 24 | 0x80);
    bytes[1] = static_cast<unsigned char>(length >> 16);
    bytes[2] = static_cast<unsigned char>(length >> 8);
    bytes[3] = static_cast<unsigned char>(length);
    return 4;
}

} // namespace

record_header parse_header(const unsigned char *bytes)
{
    record_header header;
    header.version = bytes[0];
    header.type = bytes[1];
    header.request_id = read_u16(bytes + 2);
    header.content_length = read_u16(bytes + 4);
    header.padding_length = bytes[6];
    return header;
}

void put_header(unsigned char *bytes, unsigned char type, uint16_t request_id,
                uint16_t content_length)
{
    bytes[0] = protocol_version;
    bytes[1] = type;
    put_u16(bytes + 2, request_id);
    put_u16(bytes + 4, content_length);
    // With no padding announced, the next record starts right after the content.
    bytes[6] = 0;
    bytes[7] = 0;
}

bool is_known_type(unsigned char type)
{
    // The range test works because the enumerators run from 1 to 11 without a gap; 0 and 12 are
    // unknown.
    return type >= begin_request && type <= unknown_type;
}

bool parse_begin_body(const unsigned char *content, size_t length, begin_body *body)
{
    if (length < 8)
        return false;
    body->role = read_u16(content);
    body->flags = content[2];
    return true;
}

void put_end_request(unsigned char *bytes, uint16_t request_id, uint32_t app_status,
                     protocol_status status)
{
    put_header(bytes, end_request, request_id, 8);
    unsigned char *body = bytes + header_size;
    body[0] = static_cast<unsigned char>(app_status >> 24);
    body[1] = static_cast<unsigned char>(app_status >> 16);
    body[2] = static_cast<unsigned char>(app_status >> 8);
    body[3] = static_cast<unsigned char>(app_status);
    body[4] = status;
    memset(body + 5, 0, 3);
}

void put_unknown_type(unsigned char *bytes, unsigned char type)
{
    // The record concerns the connection rather than a request, so its request id is 0.
    put_header(bytes, unknown_type, 0, 8);
    memset(bytes + header_size, 0, 8);
    bytes[header_size] = type;
}

bool next_pair(const unsigned char *data, size_t size, size_t *position, pair_view *pair)
{
    // Working on a copy leaves the caller's position alone on every failing path.
    size_t at = *position;
    size_t name_length;
    size_t value_length;
    if (!read_length(data, size, &at, &name_length) ||
        !read_length(data, size, &at, &value_length))
        return false;
    // Compared one at a time, so that no sum can overflow.
    if (name_length > size - at || value_length > size - at - name_length)
        return false;
    // Nothing is copied or terminated: the view lasts only as long as the buffer, and its lengths
    // must be used.
    pair->name = data + at;
    pair->name_length = name_length;
    pair->value = data + at + name_length;
    pair->value_length = value_length;
    *position = at + name_length + value_length;
    return true;
}

size_t put_pair(unsigned char *bytes, size_t room, const unsigned char *name,
                size_t name_length, const char *value, size_t value_length)
{
    size_t needed = (name_length < 0x80 ? 1 : 4) + (value_length < 0x80 ? 1 : 4) +
                    name_length + value_length;
    // Returning 0 is unambiguous, since even an empty name and value take two length bytes. A
    // 14-byte name with a 1-byte value needs 1 + 1 + 14 + 1 = 17.
    if (needed > room)
        return 0;
    size_t at = put_length(bytes, name_length);
    at += put_length(bytes + at, value_length);
    memcpy(bytes + at, name, name_length);
    memcpy(bytes + at + name_length, value, value_length);
    return needed;
}

} // namespace fastcgi
} // namespace norvel
