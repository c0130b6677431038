// SPDX-License-Identifier: MIT
// HTTP dates: the three forms read, what is refused, the two-digit year
// placed, and IMF-fixdate written, against the C library's calendar; and
// when a date in If-Range is a strong validator, on a clock of the test's
// own.
#include <gtest/gtest.h>

#include <stdio.h>
#include <time.h>

#include <string>
#include <vector>

#include "files/conditions.h"
#include "files/http_date.h"

namespace {

using norvel::format_imf_fixdate;
using norvel::parse_http_date;

// 2027-01-02 00:00:00 UTC.
constexpr long long now = 1798848000LL;

TEST(HttpDate, ReadsTheThreeFormsAndRefusesTheRest)
{
    struct Case {
        const char *text;
        bool valid;
        long long seconds;
    };
    const std::vector<Case> cases = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", true, 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", true, 784111777},
        {"Sun Nov  6 08:49:37 1994", true, 784111777},
        {"Sun Nov 16 08:49:37 1994", true, 784111777 + 10 * 86400},
        {"  Sun, 06 Nov 1994 08:49:37 GMT\t", true, 784111777},
        {"Thu, 01 Jan 1970 00:00:00 GMT", true, 0},
        {"Wed, 31 Dec 1969 23:59:59 GMT", true, -1},
        {"Tue, 29 Feb 2000 12:00:00 GMT", true, 951825600},
        {"Fri, 31 Dec 9999 23:59:59 GMT", true, 253402300799LL},
        {"Sat, 31 Dec 2016 23:59:60 GMT", true, 1483228800},
        // The day's name is not checked against the date.
        {"Mon, 06 Nov 1994 08:49:37 GMT", true, 784111777},
        {"Sun, 29 Feb 1900 00:00:00 GMT", false, 0},
        {"Sun, 31 Apr 1994 00:00:00 GMT", false, 0},
        {"Sun, 00 Nov 1994 08:49:37 GMT", false, 0},
        {"Sun, 06 Nov 1994 24:00:00 GMT", false, 0},
        {"Sun, 06 Nov 1994 08:60:00 GMT", false, 0},
        {"Sun, 06 Nov 1994 08:49:61 GMT", false, 0},
        {"Sun, 06 nov 1994 08:49:37 GMT", false, 0},
        {"Sun, 06 Nov 1994 08:49:37 gmt", false, 0},
        {"Sun, 06 Nov 1994 08:49:37 UTC", false, 0},
        {"Sun, 06 Nov 1994 08:49:37", false, 0},
        {"Sun, 6 Nov 1994 08:49:37 GMT", false, 0},
        {"Sun, 06 Nov 94 08:49:37 GMT", false, 0},
        {"Sun,06 Nov 1994 08:49:37 GMT", false, 0},
        {"Sun, 06 Nov 1994 08:49:37 GMT; length=12", false, 0},
        {"Sunday, 06-Nov-1994 08:49:37 GMT", false, 0},
        {"Sun, 06-Nov-94 08:49:37 GMT", false, 0},
        {"Sun Nov 6 08:49:37 1994", false, 0},
        {"Sun Nov  6 08:49:37 94", false, 0},
        {"Xyz, 06 Nov 1994 08:49:37 GMT", false, 0},
        {"784111777", false, 0},
        {"", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        long long seconds = 12345;
        EXPECT_EQ(parse_http_date(c.text, now, &seconds), c.valid);
        if (c.valid) {
            EXPECT_EQ(seconds, c.seconds);
        }
    }
}

TEST(HttpDate, ATwoDigitYearIsNoMoreThanFiftyYearsAhead)
{
    // Seen from 2027: 77 is 2077, 78 is 1978, 27 is 2027.
    const std::vector<std::pair<const char *, int>> cases = {
        {"Sunday, 01-Jan-77 00:00:00 GMT", 2077},
        {"Sunday, 01-Jan-78 00:00:00 GMT", 1978},
        {"Sunday, 01-Jan-27 00:00:00 GMT", 2027},
        {"Sunday, 01-Jan-00 00:00:00 GMT", 2000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        long long seconds = 0;
        ASSERT_TRUE(parse_http_date(c.first, now, &seconds));
        time_t t = static_cast<time_t>(seconds);
        struct tm parts;
        gmtime_r(&t, &parts);
        EXPECT_EQ(parts.tm_year + 1900, c.second);
    }
}

std::string formatted(long long seconds)
{
    char date[norvel::imf_fixdate_size];
    format_imf_fixdate(seconds, date);
    return date;
}

TEST(HttpDate, WritesWhatTheCLibrarysCalendarSays)
{
    // Times across the centuries, leap days and the ends of days included,
    // against gmtime_r() and strftime() in the "C" locale; each reads back.
    std::vector<long long> times = {0,         -1,           784111777,     951782400,
                                    951868799, 4107542399LL, -2208988800LL, 253402300799LL};
    for (long long t = -62135596800LL; t < 253402300799LL; t += 7777777 + t % 13)
        times.push_back(t);
    for (long long t : times) {
        SCOPED_TRACE(t);
        time_t value = static_cast<time_t>(t);
        struct tm parts;
        ASSERT_NE(gmtime_r(&value, &parts), nullptr);
        char expected[64];
        strftime(expected, sizeof expected, "%a, %d %b %Y %H:%M:%S GMT", &parts);
        // strftime pads the year to four digits only from 1000 on.
        if (parts.tm_year + 1900 < 1000)
            continue;
        EXPECT_EQ(formatted(t), expected);
        long long back = 0;
        EXPECT_TRUE(parse_http_date(expected, now, &back));
        EXPECT_EQ(back, t);
    }
}

TEST(HttpDate, TimesBeyondFourDigitYearsAreWrittenAsTheNearestEnd)
{
    EXPECT_EQ(formatted(253402300800LL), "Fri, 31 Dec 9999 23:59:59 GMT");
    EXPECT_EQ(formatted(-62167219201LL), "Sat, 01 Jan 0000 00:00:00 GMT");
    EXPECT_EQ(formatted(-9223372036854775807LL - 1), "Sat, 01 Jan 0000 00:00:00 GMT");
}

TEST(IfRange, AFilesDateIsStrongOnceItIsASecondOld)
{
    // The file changed at 784111777.5 s; If-Range names its second.
    const char *date = "Sun, 06 Nov 1994 08:49:37 GMT";
    norvel::file_validators file{nullptr, 784111777, 500000000, 0, 0};
    struct Case {
        long long now;
        long now_nanoseconds;
        bool applies;
    };
    const std::vector<Case> cases = {
        {784111777, 600000000, false}, // a tenth of a second later
        {784111778, 499999999, false}, // a nanosecond short of a second
        {784111778, 500000000, true},  // a second exactly
        {784111790, 0, true},
        {784111700, 0, false}, // a time ahead of the clock
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.now_nanoseconds);
        file.now = c.now;
        file.now_nanoseconds = c.now_nanoseconds;
        EXPECT_EQ(norvel::range_applies(date, file), c.applies);
    }
    file.now = 784111790;
    EXPECT_FALSE(norvel::range_applies("Sun, 06 Nov 1994 08:49:38 GMT", file));
    EXPECT_TRUE(norvel::range_applies(nullptr, file));
}

} // namespace
