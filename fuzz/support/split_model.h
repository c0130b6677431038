/* SPDX-License-Identifier: MIT */
// A plain model of the splitter, byte by byte as its contract describes it,
// for targets that check records against the string they came from.
#ifndef NORVEL_FUZZ_SPLIT_MODEL_H
#define NORVEL_FUZZ_SPLIT_MODEL_H

#include <optional>
#include <string>
#include <vector>

#include "norvel.h"
#include "support/decode_model.h"
#include "support/check.h"

namespace norvel_fuzz {

using Text = std::optional<std::string>;

struct Record {
    Text name;
    Text value;
};

inline Text text_of(const char *s)
{
    return s == nullptr ? Text() : Text(s);
}

// The first COUNT records that splitting STRING gives.  A name ends at "=",
// "&" or the end; a value at "&", LF or the end; once the end has been
// consumed, the remaining records have neither name nor value.
inline std::vector<Record> model_split(const std::string &string, int count)
{
    std::vector<Record> records;
    size_t at = 0;
    bool ended = false;
    for (int i = 0; i < count; i++) {
        Record record;
        if (!ended) {
            size_t stop = string.find_first_of("=&", at);
            if (stop == std::string::npos)
                stop = string.size();
            record.name = norvel_test::model_decode(string.substr(at, stop - at));
            if (stop == string.size()) {
                ended = true;
            } else if (string[stop] == '&') {
                at = stop + 1;
            } else {
                at = stop + 1;
                stop = string.find_first_of("&\n", at);
                if (stop == std::string::npos)
                    stop = string.size();
                record.value = norvel_test::model_decode(string.substr(at, stop - at));
                ended = stop == string.size();
                at = stop + 1;
            }
        }
        records.push_back(record);
    }
    return records;
}

// Checks that the COUNT records at TABLE hold what splitting STRING gives.
inline void check_records(const CGI_namval *table, int count, const std::string &string)
{
    std::vector<Record> expected = model_split(string, count);
    for (int i = 0; i < count; i++) {
        FUZZ_CHECK(text_of(table[i].name) == expected[static_cast<size_t>(i)].name);
        FUZZ_CHECK(text_of(table[i].value) == expected[static_cast<size_t>(i)].value);
    }
}

} // namespace norvel_fuzz

#endif
