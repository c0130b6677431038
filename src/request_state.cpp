// SPDX-License-Identifier: MIT
#include "request_state.h"

namespace norvel {
namespace {

forgetter *first = nullptr;
forgetter *last = nullptr;

} // namespace

void forget_at_cleanup(forgetter &f, void (*forget)())
{
    // Relinking would cut off the entries after F, or point the last entry at itself.
    if (f.linked)
        return;
    f.linked = true;
    f.forget = forget;
    f.next = nullptr;
    if (last != nullptr)
        last->next = &f;
    else
        first = &f;
    last = &f;
}

void forget_request_state()
{
    // Entries stay linked, so each FORGET must bear repeated calls.
    for (forgetter *f = first; f != nullptr; f = f->next)
        f->forget();
}

} // namespace norvel
