// SPDX-License-Identifier: MIT
// Fuzz target: the HTTP date reader and writer against the C library.
//
// Input: eight bytes of a time (little-endian), then a date's text up to
// its first NUL.
//
// The model matches the three forms with regular expressions and turns
// their fields into a time with timegm(); the reader must accept exactly
// what the model accepts, with the same time.  Any date read is written
// back as IMF-fixdate and reads back as the same time, and the time from
// the input's first bytes, within years 0 to 9999, is written as
// gmtime_r() and strftime() write it.
#include <stdint.h>
#include <string.h>
#include <time.h>

#include <regex>
#include <string>

#include "files/http_date.h"
#include "support/check.h"

namespace {

// 2027-01-02 00:00:00 UTC, the reader's "now" for two-digit years.
constexpr long long now = 1798848000LL;

const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

int month_number(const std::string &name)
{
    return static_cast<int>(strstr(months, name.c_str()) - months) / 3;
}

bool model(const std::string &text, long long *seconds)
{
    static const std::string month = "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)";
    static const std::string time = "([0-9]{2}):([0-9]{2}):([0-9]{2})";
    static const std::regex imf("[ \t]*(Mon|Tue|Wed|Thu|Fri|Sat|Sun), ([0-9]{2}) " + month +
                                " ([0-9]{4}) " + time + " GMT[ \t]*");
    static const std::regex rfc850(
        "[ \t]*(Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), ([0-9]{2})-" + month +
        "-([0-9]{2}) " + time + " GMT[ \t]*");
    static const std::regex asctime("[ \t]*(Mon|Tue|Wed|Thu|Fri|Sat|Sun) " + month +
                                    " ( [0-9]|[0-9]{2}) " + time + " ([0-9]{4})[ \t]*");
    std::smatch m;
    struct tm parts = {};
    if (std::regex_match(text, m, imf) || std::regex_match(text, m, rfc850)) {
        parts.tm_mday = std::stoi(m[2]);
        parts.tm_mon = month_number(m[3]);
        int year = std::stoi(m[4]);
        if (m[4].length() == 2)
            year = year + 2000 > 2077 ? year + 1900 : year + 2000;
        parts.tm_year = year - 1900;
        parts.tm_hour = std::stoi(m[5]);
        parts.tm_min = std::stoi(m[6]);
        parts.tm_sec = std::stoi(m[7]);
    } else if (std::regex_match(text, m, asctime)) {
        parts.tm_mon = month_number(m[2]);
        parts.tm_mday = std::stoi(m[3]);
        parts.tm_hour = std::stoi(m[4]);
        parts.tm_min = std::stoi(m[5]);
        parts.tm_sec = std::stoi(m[6]);
        parts.tm_year = std::stoi(m[7]) - 1900;
    } else {
        return false;
    }
    if (parts.tm_hour > 23 || parts.tm_min > 59 || parts.tm_sec > 60 || parts.tm_mday < 1)
        return false;
    // timegm() carries a day beyond the month into the next: such a date
    // is none.
    struct tm normal = parts;
    normal.tm_sec = 0;
    time_t day = timegm(&normal);
    if (normal.tm_mday != parts.tm_mday || normal.tm_mon != parts.tm_mon)
        return false;
    *seconds = static_cast<long long>(day) + parts.tm_sec;
    return true;
}

void check_written(long long seconds)
{
    char written[norvel::imf_fixdate_size];
    norvel::format_imf_fixdate(seconds, written);
    FUZZ_CHECK(strlen(written) == 29);
    if (seconds < -62135596800LL || seconds > 253402300799LL)
        return;
    time_t value = static_cast<time_t>(seconds);
    struct tm parts;
    FUZZ_CHECK(gmtime_r(&value, &parts) != nullptr);
    char expected[64];
    strftime(expected, sizeof expected, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    if (parts.tm_year + 1900 >= 1000)
        FUZZ_CHECK(strcmp(written, expected) == 0);
    long long back = 0;
    FUZZ_CHECK(norvel::parse_http_date(written, now, &back) && back == seconds);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    int64_t time;
    memcpy(&time, data, 8);
    check_written(time);
    std::string text = norvel_fuzz::leading_text(data + 8, size - 8);
    char *copy = norvel_fuzz::exact_copy(text);
    long long seconds = 0;
    bool read = norvel::parse_http_date(copy, now, &seconds);
    free(copy);
    long long expected = 0;
    bool expected_read = model(text, &expected);
    FUZZ_CHECK(read == expected_read);
    if (read) {
        FUZZ_CHECK(seconds == expected);
        check_written(seconds);
    }
    return 0;
}
