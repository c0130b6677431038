// SPDX-License-Identifier: MIT
// The one place where a load reads a body.
#include "intake/body_block.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "export.h"

namespace norvel {

int read_body_block(const char *query, size_t query_length, size_t body_length, body_block *block)
{
    *block = body_block();
    // The query is in memory, so its room cannot wrap; the body's length can
    // be any size_t when the body limit allows it, and its room is checked
    // before the NUL is added to it.
    size_t query_room = query_length + 1;
    if (body_length >= SIZE_MAX - query_room)
        return CGI_ERR_NO_MEMORY;
    size_t body_room = body_length > 0 ? body_length + 1 : 0;
    char *memory = static_cast<char *>(malloc(query_room + body_room));
    if (memory == nullptr)
        return CGI_ERR_NO_MEMORY;
    memcpy(memory, query, query_length);
    memory[query_length] = '\0';
    if (body_room == 0) {
        block->memory = memory;
        return CGI_SUCCESS;
    }
    char *body = memory + query_room;
    if (fread(body, 1, body_length, stdin) < body_length) {
        free(memory);
        return CGI_ERR_SHORT_BODY;
    }
    body[body_length] = '\0';
    *block = {memory, body};
    return CGI_SUCCESS;
}

} // namespace norvel
