// SPDX-License-Identifier: MIT
// Preconditions and If-Range.  Dates are compared in whole seconds, the
// precision of an HTTP date: a file's time is cut down to its second.
#include "files/conditions.h"

#include "files/http_date.h"

namespace norvel {
namespace {

// Whether HEADER, a list of entity tags or "*", holds the file's tag by
// COMPARISON; *PARSED tells whether it parsed at all.
bool list_holds(const char *header, const entity_tag *etag, etag_comparison comparison,
                bool *parsed)
{
    etag_list found = match_etag_list(header, etag, comparison);
    *parsed = found != etag_list::unparsed;
    // The file exists, so that "*" matches it, with or without a tag.
    return found == etag_list::any || found == etag_list::matched;
}

bool read_date(const char *header, const file_validators &file, long long *seconds)
{
    return header != nullptr && parse_http_date(header, file.now, seconds);
}

// A time a whole second or more before now: a second change within the
// same second could not have gone unseen.
bool is_strong_time(const file_validators &file)
{
    long long gap = file.now - file.modified;
    return gap > 1 || (gap == 1 && file.now_nanoseconds >= file.modified_nanoseconds);
}

} // namespace

precondition evaluate_preconditions(const request_conditions &request, const file_validators &file)
{
    bool parsed = false;
    long long date;
    if (request.if_match != nullptr) {
        bool holds = list_holds(request.if_match, file.etag, etag_comparison::strong, &parsed);
        if (parsed && !holds)
            return precondition::failed;
    }
    if (!parsed && read_date(request.if_unmodified_since, file, &date) && file.modified > date)
        return precondition::failed;
    parsed = false;
    if (request.if_none_match != nullptr) {
        bool holds = list_holds(request.if_none_match, file.etag, etag_comparison::weak, &parsed);
        if (parsed && holds)
            return precondition::not_modified;
    }
    if (!parsed && read_date(request.if_modified_since, file, &date) && file.modified <= date)
        return precondition::not_modified;
    return precondition::proceed;
}

bool range_applies(const char *if_range, const file_validators &file)
{
    if (if_range == nullptr)
        return true;
    entity_tag tag;
    const char *start = skip_blanks(if_range);
    const char *end = read_etag(start, &tag);
    if (end != nullptr)
        return *skip_blanks(end) == '\0' && file.etag != nullptr &&
               etags_equal(tag, *file.etag, etag_comparison::strong);
    long long date;
    return read_date(if_range, file, &date) && date == file.modified && is_strong_time(file);
}

} // namespace norvel
