// SPDX-License-Identifier: MIT
// HTTP dates read and written with our own calendar arithmetic: gmtime()
// and strftime() would read the time zone and the locale, and every libc
// function the library imports costs each program that loads it a binding.
//
// The calendar is the proleptic Gregorian one; days are counted from
// 1970-01-01 with the days-from-civil method (an era of 400 years holds
// 146097 days, and a year is counted from March, so that the leap day is
// last).
#include "files/http_date.h"

#include <string.h>

#include "intake/text.h"

namespace norvel {
namespace {

constexpr char day_names[] = "SunMonTueWedThuFriSat";
constexpr char month_names[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr const char *long_day_names[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

constexpr long long seconds_per_day = 86400;
// 0000-01-01 and 9999-12-31 23:59:59, the dates a four-digit year holds.
constexpr long long earliest = -62167219200LL;
constexpr long long latest = 253402300799LL;

struct civil {
    long long year;
    int month; // 1 to 12
    int day;   // 1 to 31
};

long long days_from_civil(civil date)
{
    long long year = date.month <= 2 ? date.year - 1 : date.year;
    long long era = (year >= 0 ? year : year - 399) / 400;
    long long year_of_era = year - era * 400;
    int month_from_march = date.month > 2 ? date.month - 3 : date.month + 9;
    long long day_of_year = (153 * month_from_march + 2) / 5 + date.day - 1;
    long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

civil civil_from_days(long long days)
{
    days += 719468;
    long long era = (days >= 0 ? days : days - 146096) / 146097;
    long long day_of_era = days - era * 146097;
    long long year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    long long month_from_march = (5 * day_of_year + 2) / 153;
    civil date;
    date.day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    date.month =
        static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
    date.year = year_of_era + era * 400 + (date.month <= 2 ? 1 : 0);
    return date;
}

bool is_leap(long long year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int days_in_month(long long year, int month)
{
    static const unsigned char lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : lengths[month - 1];
}

// Whether TEXT begins with the LENGTH bytes at PREFIX; a loop of our own,
// as strncmp() would be one more import for every program.
bool starts_with(const char *text, const char *prefix, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        if (text[i] != prefix[i])
            return false;
    }
    return true;
}

// A reader over the date's text: each step consumes what it matched, or
// fails and leaves the reader failed, so that a form is read as one chain.
struct reader {
    const char *at;
    bool ok;

    bool literal(const char *text)
    {
        size_t length = strlen(text);
        ok = ok && starts_with(at, text, length);
        if (ok)
            at += length;
        return ok;
    }

    // COUNT decimal digits, as a number.
    int digits(int count)
    {
        int value = 0;
        for (int i = 0; ok && i < count; i++) {
            ok = at[0] >= '0' && at[0] <= '9';
            if (ok)
                value = value * 10 + (*at++ - '0');
        }
        return value;
    }

    // One of the three-letter names in NAMES, as its index from 0.
    int name(const char *names, int count)
    {
        for (int i = 0; ok && i < count; i++) {
            if (starts_with(at, names + 3 * i, 3)) {
                at += 3;
                return i;
            }
        }
        ok = false;
        return 0;
    }
};

struct fields {
    long long year;
    int month; // 1 to 12
    int day;
    int hour;
    int minute;
    int second;
};

// "08:49:37"
void read_time_of_day(reader &r, fields &f)
{
    f.hour = r.digits(2);
    r.literal(":");
    f.minute = r.digits(2);
    r.literal(":");
    f.second = r.digits(2);
}

// IMF-fixdate after the day name and ", ": "06 Nov 1994 08:49:37 GMT".
void read_imf_fixdate(reader &r, fields &f)
{
    f.day = r.digits(2);
    r.literal(" ");
    f.month = r.name(month_names, 12) + 1;
    r.literal(" ");
    f.year = r.digits(4);
    r.literal(" ");
    read_time_of_day(r, f);
    r.literal(" GMT");
}

// RFC 850 after the day name and ", ": "06-Nov-94 08:49:37 GMT".
void read_rfc850_date(reader &r, fields &f)
{
    f.day = r.digits(2);
    r.literal("-");
    f.month = r.name(month_names, 12) + 1;
    r.literal("-");
    f.year = r.digits(2);
    r.literal(" ");
    read_time_of_day(r, f);
    r.literal(" GMT");
}

// asctime after the day name and " ": "Nov  6 08:49:37 1994", the day one
// digit after a blank or two digits.
void read_asctime_date(reader &r, fields &f)
{
    f.month = r.name(month_names, 12) + 1;
    r.literal(" ");
    if (r.ok && *r.at == ' ') {
        r.at++;
        f.day = r.digits(1);
    } else {
        f.day = r.digits(2);
    }
    r.literal(" ");
    read_time_of_day(r, f);
    r.literal(" ");
    f.year = r.digits(4);
}

// The long day name at TEXT, "Sunday" to "Saturday", and the byte after it.
const char *after_long_day_name(const char *text)
{
    for (const char *name : long_day_names) {
        size_t length = strlen(name);
        if (starts_with(text, name, length))
            return text + length;
    }
    return nullptr;
}

// Reads one of the three forms at TEXT into F; the byte after the date,
// or null.  Which form it is shows after the day name: a comma after a
// short name, a comma after a long name, or a blank.
const char *read_date(const char *text, fields &f, bool *two_digit_year)
{
    reader r{text, true};
    *two_digit_year = false;
    const char *after_long = after_long_day_name(text);
    if (after_long != nullptr && starts_with(after_long, ", ", 2)) {
        r.at = after_long + 2;
        read_rfc850_date(r, f);
        *two_digit_year = true;
        return r.ok ? r.at : nullptr;
    }
    r.name(day_names, 7);
    if (r.ok && r.at[0] == ',') {
        r.literal(", ");
        read_imf_fixdate(r, f);
    } else {
        r.literal(" ");
        read_asctime_date(r, f);
    }
    return r.ok ? r.at : nullptr;
}

// The latest year ending in the two digits YY that is not more than 50
// years after the year of NOW.
long long place_two_digit_year(int yy, long long now)
{
    long long this_year = civil_from_days(now / seconds_per_day).year;
    long long year = this_year - this_year % 100 + yy;
    if (year > this_year + 50)
        year -= 100;
    else if (year + 100 <= this_year + 50)
        year += 100;
    return year;
}

bool fields_valid(const fields &f)
{
    // A second of 60 is a leap second: the grammar admits it, and it
    // counts as the first second of the next minute.
    return f.day >= 1 && f.day <= days_in_month(f.year, f.month) && f.hour <= 23 &&
           f.minute <= 59 && f.second <= 60;
}

void write_digits(char *target, long long value, int count)
{
    for (int i = count - 1; i >= 0; i--) {
        target[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

long long clamp(long long seconds)
{
    return seconds < earliest ? earliest : seconds > latest ? latest : seconds;
}

} // namespace

bool parse_http_date(const char *text, long long now, long long *seconds)
{
    fields f{};
    bool two_digit_year;
    const char *end = read_date(skip_blanks(text), f, &two_digit_year);
    if (end == nullptr || *skip_blanks(end) != '\0')
        return false;
    if (two_digit_year)
        f.year = place_two_digit_year(static_cast<int>(f.year), clamp(now));
    if (!fields_valid(f))
        return false;
    long long days = days_from_civil(civil{f.year, f.month, f.day});
    *seconds = days * seconds_per_day + f.hour * 3600 + f.minute * 60 + f.second;
    return true;
}

void format_imf_fixdate(long long seconds, char *target)
{
    seconds = clamp(seconds);
    long long days = seconds / seconds_per_day;
    long long in_day = seconds % seconds_per_day;
    if (in_day < 0) {
        in_day += seconds_per_day;
        days--;
    }
    civil date = civil_from_days(days);
    // 1970-01-01 was a Thursday.
    long long weekday = (days % 7 + 11) % 7;
    memcpy(target, day_names + 3 * weekday, 3);
    memcpy(target + 3, ", ", 2);
    write_digits(target + 5, date.day, 2);
    target[7] = ' ';
    memcpy(target + 8, month_names + 3 * (date.month - 1), 3);
    target[11] = ' ';
    write_digits(target + 12, date.year, 4);
    target[16] = ' ';
    write_digits(target + 17, in_day / 3600, 2);
    target[19] = ':';
    write_digits(target + 20, in_day / 60 % 60, 2);
    target[22] = ':';
    write_digits(target + 23, in_day % 60, 2);
    memcpy(target + 25, " GMT", 5);
}

} // namespace norvel
