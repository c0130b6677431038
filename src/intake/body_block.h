// SPDX-License-Identifier: MIT
// Where a load's request text lives: one block that holds a copy of the
// query and the body, each followed by a NUL.  Both form-reading loads get
// it here, and nowhere else is a body read.
#ifndef NORVEL_INTAKE_BODY_BLOCK_H
#define NORVEL_INTAKE_BODY_BLOCK_H

#include <stddef.h>

namespace norvel {

// A block from read_body_block(), released with free().
struct body_block {
    char *memory = nullptr; // the block, and the query's copy at its start
    char *body = nullptr;   // BODY_LENGTH bytes and a NUL; null without a body
};

// Allocates the block for the QUERY_LENGTH bytes at QUERY and BODY_LENGTH
// bytes of body, copies the query into it and reads the body from standard
// input (under FastCGI, the request's body stream).  Returns CGI_SUCCESS,
// CGI_ERR_NO_MEMORY or CGI_ERR_SHORT_BODY; after a failure nothing is
// allocated and *BLOCK is empty.
int read_body_block(const char *query, size_t query_length, size_t body_length, body_block *block);

} // namespace norvel

#endif
