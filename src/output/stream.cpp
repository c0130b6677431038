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
    // Null text counts as success, so it leaves a caller's chain of &= results true.
    return text == nullptr || write_bytes(text, strlen(text));
}

namespace {

int (*held_output_check)() = nullptr;

} // namespace

int end_writer_output()
{
    return held_output_check != nullptr ? held_output_check() : fflush(stdout);
}

int flush_output(bool written)
{
    // Called even when WRITTEN is false, so a failed write does not keep the rest from being
    // flushed.
    int flushed = end_writer_output();
    return written && flushed == 0 ? 0 : EOF;
}

void hold_writer_flushes(int (*still_answerable)())
{
    held_output_check = still_answerable;
}

} // namespace norvel
