// SPDX-License-Identifier: MIT
// What the targets of the body-reading loads share: the statuses those
// loads document, how many records a text splits into, a media type as the
// loads compare it, and CONTENT_LENGTH chosen from the input.
#ifndef NORVEL_FUZZ_LOAD_MODEL_H
#define NORVEL_FUZZ_LOAD_MODEL_H

#include <algorithm>
#include <optional>
#include <string>

#include "norvel.h"

namespace norvel_fuzz {

// Whether STATUS is one that CGI_save_form() and CGI_save_request() document.
inline bool documented_load_status(int status)
{
    switch (status) {
    case CGI_SUCCESS:
    case CGI_ERR_LENGTH_RANGE:
    case CGI_ERR_METHOD:
    case CGI_ERR_NO_MEMORY:
    case CGI_ERR_SHORT_BODY:
    case CGI_ERR_FORM:
    case CGI_ERR_TOO_LARGE: return true;
    default: return false;
    }
}

// The number of records that splitting TEXT gives.
inline size_t pair_count(const std::string &text)
{
    return text.empty() ? 0 : static_cast<size_t>(std::count(text.begin(), text.end(), '&')) + 1;
}

// The media type of TYPE: before any ";", without blanks, in lower case.
inline std::string media_type(const std::string &type)
{
    std::string media = type.substr(0, type.find(';'));
    while (!media.empty() && (media.back() == ' ' || media.back() == '\t'))
        media.pop_back();
    size_t start = media.find_first_not_of(" \t");
    media = start == std::string::npos ? "" : media.substr(start);
    for (char &c : media)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return media;
}

// CONTENT_LENGTH for a body of BODY_SIZE bytes, by CHOICE (0 to 3): the
// size, one less, one more, or FIELD as it is.
inline std::string chosen_length(unsigned choice, size_t body_size, const std::string &field)
{
    switch (choice) {
    case 0: return std::to_string(body_size);
    case 1: return std::to_string(body_size > 0 ? body_size - 1 : 0);
    case 2: return std::to_string(body_size + 1);
    default: return field;
    }
}

} // namespace norvel_fuzz

#endif
