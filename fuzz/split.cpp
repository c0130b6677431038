// SPDX-License-Identifier: MIT
// Fuzz target: the splitter, with a count taken from the input.
//
// Input: the first byte chooses the count, the rest up to its first NUL is
// the string.  A first byte from 0xF0 up gives a negative count (-1 to
// -16); any other byte B gives B modulo (the number of "&" + 4), so counts
// from 0 to three beyond "one more than the number of &" all occur.
//
// The table has exactly COUNT records, so a write beyond them is caught;
// every record holds marker values before the call.  Afterwards the first
// records hold what a plain model of the splitter gives, records beyond the
// end of the string hold NULL name and value, no `reserved` field has
// changed, and an empty string (status CGI_ERR_EMPTY) leaves the table
// untouched.
#include "norvel.h"
#include "support/check.h"
#include "support/split_model.h"

namespace {

char marker_text[] = "marker";
constexpr int32_t marker_reserved = 0x5eed;

int count_from(uint8_t choice, const std::string &string)
{
    if (choice >= 0xF0)
        return 0xEF - choice;
    int records = static_cast<int>(norvel_fuzz::count_byte(string.c_str(), '&')) + 1;
    return choice % (records + 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::string string = norvel_fuzz::leading_text(data + 1, size - 1);
    int count = count_from(data[0], string);

    // At least one record, so that a count below 1 can show it is untouched.
    size_t records = count > 0 ? static_cast<size_t>(count) : 1;
    CGI_namval *table = static_cast<CGI_namval *>(malloc(records * sizeof(CGI_namval)));
    FUZZ_CHECK(table != nullptr);
    for (size_t i = 0; i < records; i++)
        table[i] = CGI_namval{marker_reserved, marker_text, marker_text};

    char *copy = norvel_fuzz::exact_copy(string);
    int status = CGI_split_namval(copy, table, count);
    FUZZ_CHECK(strcmp(copy, string.c_str()) == 0); // read, not changed

    for (size_t i = 0; i < records; i++)
        FUZZ_CHECK(table[i].reserved == marker_reserved);
    if (string.empty() || count < 1) {
        FUZZ_CHECK(status == (string.empty() ? CGI_ERR_EMPTY : CGI_SUCCESS));
        FUZZ_CHECK(table[0].name == marker_text && table[0].value == marker_text);
    } else {
        FUZZ_CHECK(status == CGI_SUCCESS);
        norvel_fuzz::check_records(table, count, string);
        for (int i = 0; i < count; i++) {
            free(table[i].name);
            free(table[i].value);
        }
    }
    free(copy);
    free(table);
    return 0;
}
