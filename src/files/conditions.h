// SPDX-License-Identifier: MIT
// What a request's conditions make of the answer for a file: RFC 9110's
// preconditions in their order, then whether Range applies.
#ifndef NORVEL_FILES_CONDITIONS_H
#define NORVEL_FILES_CONDITIONS_H

#include "intake/etag_list.h"

namespace norvel {

// The request's condition headers; null where one is absent.
struct request_conditions {
    const char *if_match;
    const char *if_unmodified_since;
    const char *if_none_match;
    const char *if_modified_since;
    const char *if_range;
};

// What the server knows of the file: its entity tag (null when the
// program gave none), its modification time in seconds and nanoseconds,
// and the time now, in the same two parts.
struct file_validators {
    const entity_tag *etag;
    long long modified;
    long modified_nanoseconds;
    long long now;
    long now_nanoseconds;
};

enum class precondition { proceed, not_modified, failed };

// The preconditions, in RFC 9110's order: If-Match (strong), else
// If-Unmodified-Since; then If-None-Match (weak), else If-Modified-Since.
// A header that does not parse counts as absent.
precondition evaluate_preconditions(const request_conditions &request, const file_validators &file);

// Whether If-Range, when present, lets Range apply: an entity tag equal
// to the file's by strong comparison, or a date equal to the file's time
// in whole seconds while that time is at least a second before now.
bool range_applies(const char *if_range, const file_validators &file);

} // namespace norvel

#endif
