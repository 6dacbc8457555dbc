// kexcore/builtins/time_format.h - display text of the date and time as TimeDate and
// GetExactTime write it: the system's locale formats, and the user's legacy "intl" settings
// when those fail. Private to kexcore/builtins.
#pragma once

#include <windows.h>

#include <string>

namespace kex::builtins {

// The user's regional settings of the legacy profile section "intl".
struct LegacyIntl {
    int dateOrder = 0;        // iDate: 0 month-day-year, 1 day-month-year, other year-month-day
    bool twelveHour = true;   // iTime 0
    char dateSeparator = '/'; // sDate
    std::string timeSeparator = ":"; // sTime
    std::string am = "AM", pm = "PM"; // s1159, s2359
    bool fourDigitYear = false; // sShortDate contains "yyy"
};
LegacyIntl readLegacyIntl();

// "date time" from the legacy settings, with the AM or PM word after it on the 12-hour clock.
std::string legacyDateTime(const LegacyIntl& intl, const SYSTEMTIME& when);

// "date time" as the system formats them for the user's locale (short date); falls back to
// legacyDateTime(readLegacyIntl(), when) when the system cannot format either.
std::string localeDateTime(const SYSTEMTIME& when);

// HH:MM:SS:cc (hundredths) with the legacy time separator.
std::string exactTimeText(const LegacyIntl& intl, const SYSTEMTIME& when);

} // namespace kex::builtins
