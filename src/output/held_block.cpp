// SPDX-License-Identifier: MIT
// The held header lines: one fixed block in three regions, the Status line
// first, then the Allow line, then the other lines in the order given.
// The Status and Allow lines are replaced and grown in place, moving the
// lines after them; the other lines only ever grow at the end.
#include "output/held_block.h"

#include <stdio.h>
#include <string.h>

#include "output/status_reason.h"
#include "output/stream.h"
#include "request_state.h"
#include "token.h"

namespace norvel {
namespace {

char block[held_block_limit];
size_t status_end = 0; // [0, status_end): the Status line, or nothing
size_t allow_end = 0;  // [status_end, allow_end): the Allow line, or nothing
size_t used = 0;       // [allow_end, used): the other lines
int status_code = 0;

void forget_held_block()
{
    status_end = 0;
    allow_end = 0;
    used = 0;
    status_code = 0;
}

forgetter held_forgetter = {nullptr, nullptr, false};

// Where write_held_block() puts the Status line: last under FastCGI.
bool status_last = false;

// CODE's Status line with its standard reason when CODE is not 0, else the
// held one, if any.
bool write_status_line(int code)
{
    if (code == 0)
        return write_bytes(block, status_end);
    char line[48];
    int size = snprintf(line, sizeof line, "Status: %d %s\r\n", code, standard_reason(code));
    return write_bytes(line, static_cast<size_t>(size));
}

// Makes the ROOM bytes at AT, moving what follows; false when it does not
// fit.  A negative ROOM removes bytes instead.
bool make_room(size_t at, ptrdiff_t room)
{
    if (room > 0 && static_cast<size_t>(room) > held_block_limit - used)
        return false;
    memmove(block + at + room, block + at, used - at);
    used += static_cast<size_t>(room);
    forget_at_cleanup(held_forgetter, forget_held_block);
    return true;
}

// Whether the Allow line names METHOD, LENGTH bytes, already.
bool allows(const char *method, size_t length)
{
    if (allow_end == status_end)
        return false;
    const char *listed = block + status_end + strlen("Allow: ");
    const char *end = block + allow_end - 2;
    while (listed < end) {
        const char *comma = static_cast<const char *>(memchr(listed, ',', end - listed));
        const char *listed_end = comma != nullptr ? comma : end;
        if (static_cast<size_t>(listed_end - listed) == length && memcmp(listed, method, length) == 0)
            return true;
        listed = listed_end + 2;
    }
    return false;
}

} // namespace

held_line::held_line() : start_(used), end_(used), fits_(true) {}

void held_line::add(const char *bytes, size_t length)
{
    if (!fits_ || length > held_block_limit - end_) {
        fits_ = false;
        return;
    }
    memcpy(block + end_, bytes, length);
    end_ += length;
}

void held_line::add(const char *text)
{
    add(text, strlen(text));
}

bool held_line::keep()
{
    add_literal("\r\n");
    // A line is built past the end of the held lines, so a line that was
    // dropped left them as they were; this one is theirs only now.
    if (!fits_ || start_ != used)
        return false;
    used = end_;
    forget_at_cleanup(held_forgetter, forget_held_block);
    return true;
}

bool hold_status(int code, const char *reason)
{
    char head[24];
    size_t head_length = static_cast<size_t>(snprintf(head, sizeof head, "Status: %d ", code));
    size_t reason_length = strlen(reason);
    size_t length = head_length + reason_length + 2;
    if (reason_length > held_block_limit)
        return false;
    ptrdiff_t change = static_cast<ptrdiff_t>(length) - static_cast<ptrdiff_t>(status_end);
    if (!make_room(status_end, change))
        return false;
    memcpy(block, head, head_length);
    memcpy(block + head_length, reason, reason_length);
    memcpy(block + head_length + reason_length, "\r\n", 2);
    status_end = length;
    allow_end += static_cast<size_t>(change);
    status_code = code;
    return true;
}

int held_status_code()
{
    return status_code;
}

bool allow_method(const char *method)
{
    if (!is_token(method))
        return false;
    size_t method_length = strlen(method);
    if (allows(method, method_length))
        return true;
    if (allow_end == status_end) {
        static const char name[] = "Allow: ";
        if (!make_room(status_end, static_cast<ptrdiff_t>(sizeof name - 1 + method_length + 2)))
            return false;
        memcpy(block + status_end, name, sizeof name - 1);
        memcpy(block + status_end + sizeof name - 1, method, method_length);
        memcpy(block + status_end + sizeof name - 1 + method_length, "\r\n", 2);
        allow_end = status_end + sizeof name - 1 + method_length + 2;
        return true;
    }
    // ", METHOD" goes in before the line's CR LF.
    size_t at = allow_end - 2;
    if (!make_room(at, static_cast<ptrdiff_t>(method_length + 2)))
        return false;
    memcpy(block + at, ", ", 2);
    memcpy(block + at + 2, method, method_length);
    allow_end += method_length + 2;
    return true;
}

void forget_allow()
{
    if (allow_end == status_end)
        return;
    make_room(allow_end, -static_cast<ptrdiff_t>(allow_end - status_end));
    allow_end = status_end;
}

void status_after_locations(bool after)
{
    status_last = after;
}

bool write_held_block(int code, const char *location)
{
    if (used == 0 && code == 0 && location == nullptr)
        return true;
    bool written = true;
    if (!status_last)
        written &= write_status_line(code);
    written &= write_bytes(block + allow_end, used - allow_end);
    written &= write_bytes(block + status_end, allow_end - status_end);
    if (location != nullptr) {
        written &= write_literal("Location: ");
        written &= write_text(location);
        written &= write_literal("\r\n");
    }
    if (status_last)
        written &= write_status_line(code);
    forget_held_block();
    return written;
}

} // namespace norvel
