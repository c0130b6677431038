// SPDX-License-Identifier: MIT
// Where a load's body lives: in a malloc() block, or in a spool file that
// is mapped.  Either way the parsers see the same thing, the body's bytes
// followed by a NUL, which they may write into.
#ifndef NORVEL_INTAKE_BODY_BLOCK_H
#define NORVEL_INTAKE_BODY_BLOCK_H

#include <stddef.h>

#include "intake/multipart.h"
#include "spool/spool.h"

namespace norvel {

struct body_block {
    // From malloc(): the HEAD bytes the caller asked for, then the body
    // when it is held in memory.
    char *block = nullptr;
    // The body's LENGTH bytes and a NUL: in the block, or the mapping.
    char *body = nullptr;
    size_t length = 0;
    // A spooled body's file and mapping.
    spool_map spool;
    // For a spooled multipart body, its delimiter lines, found on the way.
    delimiter_index delimiters;
    bool indexed = false;

    // Whether the body went to the spool.
    bool spooled() const { return spool.at != nullptr; }
};

// Reads the LENGTH bytes of the body from standard input into BLOCK: into
// memory after HEAD bytes of room for the caller, or, when the spool takes
// a body of that length, into a spool file, which is then mapped (the block
// then holds the HEAD bytes alone).  With BOUNDARY (a multipart body) the
// delimiter lines of a spooled body are found on the way.  A LENGTH of 0
// reads nothing and makes a block of HEAD bytes.  Returns CGI_SUCCESS, or
// CGI_ERR_NO_MEMORY, CGI_ERR_SHORT_BODY or CGI_ERR_SPOOL with nothing kept.
int read_body(size_t head, size_t length, const text_span *boundary, body_block *block);

// Releases what a body block holds that the store does not take over: the
// delimiter index.
void release_delimiters(body_block *block);

// Releases everything a body block holds.
void release_body(body_block *block);

} // namespace norvel

#endif
