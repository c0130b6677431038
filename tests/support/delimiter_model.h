// SPDX-License-Identifier: MIT
// What the delimiter scan and the multipart parser must give, for the tests
// and the fuzz target that reach into the library's internals: the
// delimiter lines found the plain way, and what the parser makes of a body.
#ifndef NORVEL_TESTS_DELIMITER_MODEL_H
#define NORVEL_TESTS_DELIMITER_MODEL_H

#include <stdlib.h>

#include <string>
#include <vector>

#include "intake/multipart.h"

namespace norvel_test {

// The delimiter lines of BODY that begin with a CR LF, up to the first
// closing one: "\r\n--BOUNDARY", "--" for the closing one, blanks, then
// CR LF (or the body's end, for the closing one).
inline std::vector<size_t> delimiter_lines(const std::string &body, const std::string &boundary)
{
    const std::string delimiter = "\r\n--" + boundary;
    std::vector<size_t> lines;
    for (size_t at = body.find(delimiter); at != std::string::npos;
         at = body.find(delimiter, at + 1)) {
        size_t rest = at + delimiter.size();
        bool closing = body.compare(rest, 2, "--") == 0;
        if (closing)
            rest += 2;
        while (rest < body.size() && (body[rest] == ' ' || body[rest] == '\t'))
            rest++;
        if (body.compare(rest, 2, "\r\n") != 0 && !(closing && rest == body.size()))
            continue;
        lines.push_back(at);
        if (closing)
            break;
    }
    return lines;
}

// The status and the parts the parser makes of a copy of BODY, with the
// delimiter lines KNOWN or without, as one text.
inline std::string parsed_parts(std::string body, const std::string &boundary,
                                const norvel::delimiter_index *known)
{
    norvel::part_list parts;
    int status = norvel::parse_multipart(&body[0], body.size(), {boundary.data(), boundary.size()},
                                         &parts, known);
    std::string text = std::to_string(status);
    for (size_t i = 0; i < parts.count; i++) {
        const norvel::form_part &part = parts.parts[i];
        text += '\0' + std::string(part.name) + '\0' + (part.filename ? part.filename : "-") +
                '\0' + (part.content_type ? part.content_type : "-") + '\0' +
                std::string(part.data, part.size);
    }
    free(parts.parts);
    return text;
}

} // namespace norvel_test

#endif
