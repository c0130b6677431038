/* SPDX-License-Identifier: MIT */
// The FastCGI wire format: record headers, the bodies of the fixed-size
// records, and the length-prefixed name-value pairs of PARAMS and
// GET_VALUES.  Nothing here does any input or output.
#ifndef NORVEL_FASTCGI_RECORDS_H
#define NORVEL_FASTCGI_RECORDS_H

#include <stddef.h>
#include <stdint.h>

namespace norvel {
namespace fastcgi {

constexpr unsigned char protocol_version = 1;

enum record_type : unsigned char {
    begin_request = 1,
    abort_request = 2,
    end_request = 3,
    params = 4,
    stdin_stream = 5,
    stdout_stream = 6,
    stderr_stream = 7,
    data_stream = 8,
    get_values = 9,
    get_values_result = 10,
    unknown_type = 11,
};

constexpr uint16_t responder_role = 1;
constexpr unsigned char keep_connection_flag = 1;

enum protocol_status : unsigned char {
    request_complete = 0,
    cannot_multiplex = 1,
    overloaded = 2,
    unknown_role = 3,
};

constexpr size_t header_size = 8;
constexpr size_t max_content_length = 65535;
constexpr size_t max_padding_length = 255;
// The largest record there can be, header and padding included.
constexpr size_t max_record_size = header_size + max_content_length + max_padding_length;

struct record_header {
    unsigned char version;
    unsigned char type;
    uint16_t request_id;
    uint16_t content_length;
    unsigned char padding_length;
};

record_header parse_header(const unsigned char *bytes);
void put_header(unsigned char *bytes, unsigned char type, uint16_t request_id,
                uint16_t content_length);

// A known record type: one that this side reads or writes.
bool is_known_type(unsigned char type);

// The body of BEGIN_REQUEST.  False when CONTENT is shorter than the eight
// bytes it must have.
struct begin_body {
    uint16_t role;
    unsigned char flags;
};
bool parse_begin_body(const unsigned char *content, size_t length, begin_body *body);

// A whole END_REQUEST record, 16 bytes, at BYTES.
constexpr size_t end_request_size = header_size + 8;
void put_end_request(unsigned char *bytes, uint16_t request_id, uint32_t app_status,
                     protocol_status status);

// A whole UNKNOWN_TYPE record, 16 bytes, at BYTES.
constexpr size_t unknown_type_size = header_size + 8;
void put_unknown_type(unsigned char *bytes, unsigned char type);

// One name-value pair, pointing into the buffer it was read from.
struct pair_view {
    const unsigned char *name;
    size_t name_length;
    const unsigned char *value;
    size_t value_length;
};

// Reads the pair that starts at *POSITION in the SIZE bytes at DATA and
// moves *POSITION past it.  False when the lengths are cut short or claim
// more bytes than are left; *POSITION is then not moved.
bool next_pair(const unsigned char *data, size_t size, size_t *position, pair_view *pair);

// Writes a pair with a value of VALUE_LENGTH bytes into BYTES, which has
// room for ROOM bytes; returns the bytes written, 0 when it does not fit.
size_t put_pair(unsigned char *bytes, size_t room, const unsigned char *name,
                size_t name_length, const char *value, size_t value_length);

} // namespace fastcgi
} // namespace norvel

#endif
