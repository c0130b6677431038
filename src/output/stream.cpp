// SPDX-License-Identifier: MIT
#include "output/stream.h"

#include <stdio.h>
#include <string.h>

namespace norvel {

bool write_bytes(const char *bytes, size_t length)
{
    return fwrite(bytes, 1, length, stdout) == length;
}

bool write_text(const char *text)
{
    // The null test must come first: strlen() cannot take null.
    return text == nullptr || write_bytes(text, strlen(text));
}

int flush_output(bool written)
{
    // Runs even when WRITTEN is false, so bytes already buffered are not held back.
    int flushed = fflush(stdout);
    return written && flushed == 0 ? 0 : EOF;
}

} // namespace norvel
