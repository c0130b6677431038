// SPDX-License-Identifier: MIT
// CGI_split_namval: cutting a form-encoded string into decoded records.
//
// Every call here runs on a string whose NUL is the last readable byte
// before an inaccessible page, and on a table whose records are pre-filled
// with marker values (including the records past COUNT), so each case also
// shows that nothing is read past the string, that `reserved` is never
// written and that no record beyond COUNT is touched.
#include "support/cgi_fixture.h"
#include "support/decode_model.h"
#include "support/guarded_area.h"
#include "support/random_text.h"

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace norvel_test {
namespace {

char untouched_name[] = "<untouched name>";
char untouched_value[] = "<untouched value>";

const Pair untouched{Text(untouched_name), Text(untouched_value)};
const Pair null_record{Text(), Text()};

// A table of RECORDS records holding marker values, with a `reserved` field
// of its own in each.  Releases the names and values the splitter stored.
class PrefilledTable {
public:
    explicit PrefilledTable(int records, uint32_t seed = 0x5eed)
        : records_(static_cast<size_t>(records)), reserved_(records_.size())
    {
        for (size_t i = 0; i < records_.size(); i++) {
            reserved_[i] = static_cast<int32_t>(seed * 2654435761u + i * 40503u) | 1;
            records_[i].reserved = reserved_[i];
            records_[i].name = untouched_name;
            records_[i].value = untouched_value;
        }
    }
    ~PrefilledTable()
    {
        for (CGI_namval &record : records_) {
            if (record.name != untouched_name)
                free(record.name);
            if (record.value != untouched_value)
                free(record.value);
        }
    }
    PrefilledTable(const PrefilledTable &) = delete;
    PrefilledTable &operator=(const PrefilledTable &) = delete;

    CGI_namval *data() { return records_.data(); }

    std::vector<Pair> pairs() const
    {
        std::vector<Pair> pairs;
        for (const CGI_namval &record : records_)
            pairs.push_back({text(record.name), text(record.value)});
        return pairs;
    }

    // The index of the first record whose `reserved` changed, or -1.
    int changed_reserved() const
    {
        for (size_t i = 0; i < records_.size(); i++)
            if (records_[i].reserved != reserved_[i])
                return static_cast<int>(i);
        return -1;
    }

private:
    std::vector<CGI_namval> records_;
    std::vector<int32_t> reserved_;
};

// The count the loader passes for STRING: one more than its "&" bytes.
int loader_count(const std::string &string)
{
    int count = 1;
    for (char c : string)
        count += c == '&';
    return count;
}

struct SplitResult {
    int status;
    std::vector<Pair> records; // COUNT records and two more after them
};

// Splits STRING into COUNT records of a pre-filled table with two spare
// records after them, on a copy placed right before an inaccessible page.
SplitResult guarded_split(GuardedArea &area, const std::string &string, int count,
                          uint32_t seed = 0x5eed)
{
    char *copy = area.place(string);
    PrefilledTable table(std::max(count, 0) + 2, seed);
    int status = CGI_split_namval(copy, table.data(), count);
    EXPECT_EQ(std::string(copy), string) << "the string was changed";
    EXPECT_EQ(table.changed_reserved(), -1) << "a reserved field was written";
    return {status, table.pairs()};
}

// The splitting as documented, written the plain way: each name and value
// is first gathered in a work buffer, then copied and decoded.  Past the
// NUL every further record is null.
SplitResult model_split(const std::string &s, int count)
{
    SplitResult result{CGI_SUCCESS, {}};
    if (s.empty()) {
        // The table is not touched.
        result.status = CGI_ERR_EMPTY;
        result.records.assign(static_cast<size_t>(std::max(count, 0)) + 2, untouched);
        return result;
    }
    size_t pos = 0;
    const size_t end = s.size(); // the NUL's position
    for (int i = 0; i < count; i++) {
        if (pos > end) {
            result.records.push_back(null_record);
            continue;
        }
        std::string name;
        while (pos < end && s[pos] != '=' && s[pos] != '&')
            name += s[pos++];
        char stop = pos < end ? s[pos] : '\0';
        pos++;
        if (stop != '=') {
            result.records.push_back({model_decode(name), Text()});
            continue;
        }
        std::string value;
        while (pos < end && s[pos] != '&' && s[pos] != '\n')
            value += s[pos++];
        pos++;
        result.records.push_back({model_decode(name), model_decode(value)});
    }
    result.records.push_back(untouched);
    result.records.push_back(untouched);
    return result;
}

struct SplitCase {
    const char *what;
    std::string string;
    int count;
    std::vector<Pair> expected;
};

Pair pair(const char *name, const char *value)
{
    return {text(name), text(value)};
}

TEST(SplitNamval, SplitsAndDecodesEachRecord)
{
    const Pair N = null_record;
    const std::vector<SplitCase> cases = {
        {"two pairs", "a=1&b=2", 2, {pair("a", "1"), pair("b", "2")}},
        {"a name alone has a null value", "a", 1, {pair("a", nullptr)}},
        {"= followed by nothing is an empty value", "a=", 1, {pair("a", "")}},
        {"= first is an empty name", "=v", 1, {pair("", "v")}},
        {"a lone =", "=", 1, {pair("", "")}},
        {"only the first = separates", "a=b=c", 1, {pair("a", "b=c")}},
        {"a lone &", "&", 2, {pair("", nullptr), pair("", nullptr)}},
        {"an empty pair between two &", "a&&b", 3,
         {pair("a", nullptr), pair("", nullptr), pair("b", nullptr)}},
        {"a trailing &", "a=1&", 2, {pair("a", "1"), pair("", nullptr)}},
        {"fewer records than pairs", "a=1&b=2&c=3", 2, {pair("a", "1"), pair("b", "2")}},
        {"a LF ends a value and the text after it takes the next record", "a=1\nb=2&c=3", 2,
         {pair("a", "1"), pair("b", "2")}},
        {"an & right after a LF ends an empty record", "a=1\n&b=2", 2,
         {pair("a", "1"), pair("", nullptr)}},
        {"a LF is an ordinary byte in a name", "a\nb=1", 1, {pair("a\nb", "1")}},
        {"a LF after the last value", "a=1&b=2\n", 2, {pair("a", "1"), pair("b", "2")}},
        {"a CR stays in a value", "a=1\r\n", 1, {pair("a", "1\r")}},
        {"a CR stays in a name", "a\r=1", 1, {pair("a\r", "1")}},
        {"encoded & and = are data", "x=1%26y%3D2", 1, {pair("x", "1&y=2")}},
        {"an encoded = in a name", "a%3D=1", 1, {pair("a=", "1")}},
        {"+ and escapes in name and value", "first+name=J%20Smith", 1,
         {pair("first name", "J Smith")}},
        {"%00 ends the decoded value", "a=%00b", 1, {pair("a", "")}},
        {"bytes from 0x80 up pass through", "\xe9=\xff%e9", 1, {pair("\xe9", "\xff\xe9")}},
        // Each name and value is decoded on its own: an escape near its end
        // never reaches into the separator or the text after it.
        {"an escape cut off by =", "a%4=1", 1, {pair("a%4", "1")}},
        {"an escape cut off by &", "a=%4&b", 2, {pair("a", "%4"), pair("b", nullptr)}},
        {"an escape cut off by LF", "a=%4\nb=1", 1, {pair("a", "%4")}},
        {"a % and a blank cut off by &", "a=% &41", 2, {pair("a", "% "), pair("41", nullptr)}},
        {"a % at the end of name and value", "%=%", 1, {pair("%", "%")}},
        {"a white-space escape inside a value", "a=% 41&b", 2,
         {pair("a", "A1"), pair("b", nullptr)}},
        // A count larger than the records the string yields: the records
        // past its end are null, and nothing is read past the NUL.
        {"count 3 for one pair", "a=1", 3, {pair("a", "1"), N, N}},
        {"count 2 for a name alone", "a", 2, {pair("a", nullptr), N}},
        {"count 2 for a lone %", "%", 2, {pair("%", nullptr), N}},
        {"count 3 for a lone =", "=", 3, {pair("", ""), N, N}},
        {"count 4 for a lone &", "&", 4, {pair("", nullptr), pair("", nullptr), N, N}},
        {"count 4 for a pair and an empty value", "a&b=", 4,
         {pair("a", nullptr), pair("b", ""), N, N}},
        {"the NUL after a final LF ends an empty record", "a=1\n", 3,
         {pair("a", "1"), pair("", nullptr), N}},
        {"count 4 for two lines", "a=1\nb=2", 4, {pair("a", "1"), pair("b", "2"), N, N}},
        {"count 3 for an escape cut off by the NUL", "a=%4", 3, {pair("a", "%4"), N, N}},
    };
    GuardedArea area;
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Pair> expected = c.expected;
        expected.push_back(untouched);
        expected.push_back(untouched);
        SplitResult result = guarded_split(area, c.string, c.count);
        EXPECT_EQ(result.status, CGI_SUCCESS);
        EXPECT_EQ(result.records, expected);
    }
}

TEST(SplitNamval, EmptyStringIsStatus8AndLeavesTheTableUntouched)
{
    GuardedArea area;
    for (int count : {0, 1, 3}) {
        SCOPED_TRACE("count " + std::to_string(count));
        SplitResult result = guarded_split(area, "", count);
        EXPECT_EQ(result.status, CGI_ERR_EMPTY);
        EXPECT_EQ(result.records, std::vector<Pair>(static_cast<size_t>(count) + 2, untouched));
    }
}

TEST(SplitNamval, CountBelowOneWritesNothing)
{
    GuardedArea area;
    for (int count : {0, -1}) {
        SCOPED_TRACE("count " + std::to_string(count));
        SplitResult result = guarded_split(area, "a=1&b=2", count);
        EXPECT_EQ(result.status, CGI_SUCCESS);
        EXPECT_EQ(result.records, std::vector<Pair>(2, untouched));
    }
}

TEST(SplitNamval, EachNameAndValueIsABlockOfItsOwn)
{
    // Two equal names and two equal values still get four separate blocks,
    // none of them inside the string.
    std::string string = "a=1&a=1";
    PrefilledTable table(2);
    ASSERT_EQ(CGI_split_namval(string.c_str(), table.data(), 2), CGI_SUCCESS);
    CGI_namval *records = table.data();
    std::vector<const char *> blocks = {records[0].name, records[0].value, records[1].name,
                                        records[1].value};
    for (size_t i = 0; i < blocks.size(); i++) {
        EXPECT_FALSE(blocks[i] >= string.data() && blocks[i] <= string.data() + string.size());
        for (size_t j = i + 1; j < blocks.size(); j++)
            EXPECT_NE(blocks[i], blocks[j]);
    }
}

// Random strings rich in the bytes that steer the splitter and the decoder
// (some dense with them, some with long plain runs between them), split by
// the library and by the model, mostly with the loader's count and now and
// then with a larger one.
TEST(SplitNamval, MatchesTheModelOnRandomStrings)
{
    RandomText random("====&&&&\n\n\r%%%%%%++  \t\v-09afAFxX4g\xe9", "abcXYZ019+ .\x80", 64,
                      20240611);
    GuardedArea area;
    const int rounds = 60000;
    for (int round = 0; round < rounds; round++) {
        std::string string = random.next();
        int count = loader_count(string);
        if (random.rng()() % 4 == 0)
            count += static_cast<int>(random.rng()() % 3);
        SplitResult expected = model_split(string, count);
        SplitResult actual = guarded_split(area, string, count, static_cast<uint32_t>(round));
        if (actual.status != expected.status || actual.records != expected.records) {
            ADD_FAILURE() << "string " << ::testing::PrintToString(string) << ", count " << count
                          << "\n  expected status " << expected.status << ", records "
                          << ::testing::PrintToString(expected.records) << "\n  got status "
                          << actual.status << ", records "
                          << ::testing::PrintToString(actual.records);
            break;
        }
    }
}

// A load cuts and decodes its string in a pass of its own, into the load's
// block; on the same random strings (longer ones too, so that stops and
// escapes fall at every place in a chunk and near the end of the string)
// its table must be what the splitter gives.
TEST(SplitNamval, LoadTableMatchesTheModelOnRandomStrings)
{
    RandomText random("====&&&&\n\n\r%%%%%%++  \t\v-09afAFxX4g\xe9", "abcXYZ019+ .\x80", 160,
                      20261223);
    const int rounds = 20000;
    for (int round = 0; round < rounds; round++) {
        std::string string = random.next();
        if (string.empty())
            continue;
        std::vector<Pair> expected = model_split(string, loader_count(string)).records;
        expected.resize(expected.size() - 2); // the spare records of guarded_split
        CGI_set_query(string.c_str());
        int status = CGI_save_env();
        std::vector<Pair> actual = loaded_table();
        CGI_cleanup();
        if (status != CGI_SUCCESS || actual != expected) {
            ADD_FAILURE() << "string " << ::testing::PrintToString(string) << "\n  expected "
                          << ::testing::PrintToString(expected) << "\n  got status " << status
                          << ", records " << ::testing::PrintToString(actual);
            break;
        }
    }
}

} // namespace
} // namespace norvel_test
