// SPDX-License-Identifier: MIT
// What each room that keeps state for one request forgets at CGI_cleanup().
//
// A room links its forgetter the first time it keeps something; the
// clean-up then calls every linked one.  So CGI_cleanup() needs to know no
// room, and a room the program never used costs it nothing.  The list is
// constant-initialised, and holds no address until a room links itself:
// loading the library runs no code and relocates nothing for it.
#ifndef NORVEL_SRC_REQUEST_STATE_H
#define NORVEL_SRC_REQUEST_STATE_H

namespace norvel {

struct forgetter {
    void (*forget)();
    forgetter *next;
    bool linked;
};

// Links F into the list, once, to call FORGET at every clean-up; later
// calls do nothing.
void forget_at_cleanup(forgetter &f, void (*forget)());

// Calls every linked forgetter, in the order they were linked.
void forget_request_state();

} // namespace norvel

#endif
