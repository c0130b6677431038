// SPDX-License-Identifier: MIT
// Reading a body into memory or into the spool.
#include "intake/body_block.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "export.h"
#include "intake/delimiter_scan.h"

namespace norvel {
namespace {

// The bytes that go through the process on their way to a spool file at a
// time: all the memory the body itself takes while it is read.
constexpr size_t spool_piece = 256 << 10;

int read_into_memory(size_t head, size_t length, body_block *block)
{
    size_t body_room = length > 0 ? length + 1 : 0;
    block->block = static_cast<char *>(malloc(head + body_room));
    if (block->block == nullptr)
        return CGI_ERR_NO_MEMORY;
    if (body_room == 0)
        return CGI_SUCCESS;
    char *body = block->block + head;
    if (fread(body, 1, length, stdin) < length)
        return CGI_ERR_SHORT_BODY;
    body[length] = '\0';
    block->body = body;
    block->length = length;
    return CGI_SUCCESS;
}

// Copies the body from standard input into FD, a piece at a time, scanning
// each piece when SCAN is not null; then the NUL the parsers expect.
int copy_to_spool(size_t length, int fd, delimiter_scan *scan)
{
    char *buffer = static_cast<char *>(malloc(delimiter_scan_room + spool_piece));
    if (buffer == nullptr)
        return CGI_ERR_NO_MEMORY;
    char *piece = buffer + delimiter_scan_room;
    int status = CGI_SUCCESS;
    for (size_t left = length; left > 0 && status == CGI_SUCCESS;) {
        size_t size = fread(piece, 1, left < spool_piece ? left : spool_piece, stdin);
        if (size == 0)
            status = CGI_ERR_SHORT_BODY;
        else if (scan != nullptr && !scan_piece(scan, piece, size))
            status = CGI_ERR_NO_MEMORY;
        else if (!write_all(fd, piece, size))
            status = CGI_ERR_SPOOL;
        left -= size;
    }
    free(buffer);
    if (status == CGI_SUCCESS && scan != nullptr && !finish_scan(scan))
        status = CGI_ERR_NO_MEMORY;
    if (status == CGI_SUCCESS && !write_all(fd, "", 1))
        status = CGI_ERR_SPOOL;
    return status;
}

int read_into_spool(size_t head, size_t length, const text_span *boundary, body_block *block)
{
    // The mapping holds the body and its NUL, in the address space.
    if (length >= SIZE_MAX)
        return CGI_ERR_NO_MEMORY;
    int fd = open_spool_file();
    if (fd < 0)
        return CGI_ERR_SPOOL;
    delimiter_scan *scan = nullptr;
    int status = CGI_SUCCESS;
    if (boundary != nullptr) {
        scan = static_cast<delimiter_scan *>(malloc(sizeof(delimiter_scan)));
        if (scan == nullptr)
            status = CGI_ERR_NO_MEMORY;
        else
            start_scan(scan, *boundary);
    }
    if (status == CGI_SUCCESS)
        status = copy_to_spool(length, fd, scan);
    if (scan != nullptr) {
        block->delimiters = scan->index;
        block->indexed = true;
        free(scan);
    }
    if (status == CGI_SUCCESS && !map_spool_file(fd, length + 1, &block->spool))
        status = CGI_ERR_SPOOL;
    if (status != CGI_SUCCESS) {
        close(fd);
        return status;
    }
    block->body = block->spool.at;
    block->length = length;
    block->block = static_cast<char *>(malloc(head > 0 ? head : 1));
    return block->block != nullptr ? CGI_SUCCESS : CGI_ERR_NO_MEMORY;
}

} // namespace

int read_body(size_t head, size_t length, const text_span *boundary, body_block *block)
{
    *block = body_block();
    // The head is in memory, so its room cannot wrap; the body's length can
    // be any size_t when the body limit allows it, and its room is checked
    // before the NUL is added to it.
    int status;
    if (length > 0 && spools(length))
        status = read_into_spool(head, length, boundary, block);
    else if (length >= SIZE_MAX - head)
        status = CGI_ERR_NO_MEMORY;
    else
        status = read_into_memory(head, length, block);
    if (status != CGI_SUCCESS)
        release_body(block);
    return status;
}

void release_delimiters(body_block *block)
{
    free(block->delimiters.starts);
    block->delimiters = delimiter_index();
    block->indexed = false;
}

void release_body(body_block *block)
{
    free(block->block);
    release_delimiters(block);
    close_spool_map(&block->spool);
    *block = body_block();
}

} // namespace norvel
