// kexcore/builtins/time_format.cpp - the display text of TimeDate and GetExactTime, from the
// system's locale formats or from the user's legacy regional settings.
#include "time_format.h"

#include <cstdio>

namespace kex::builtins {

namespace {

// Reads a value of the "intl" section of the user's profile, or `fallback` when it is not set; the
// 80-byte buffer truncates longer values.
std::string profileText(const char* key, const char* fallback) {
    char text[80] = {};
    GetProfileStringA("intl", key, fallback, text, sizeof text);
    return text;
}

// Four-digit years are zero-padded (123 gives "0123"); otherwise only the last two digits are
// shown (123 gives "23").
std::string yearText(int year, bool fourDigits) {
    char text[16];
    std::snprintf(text, sizeof text, fourDigits ? "%04d" : "%02d", fourDigits ? year : year % 100);
    return text;
}

} // namespace

// dateOrder is iDate as used below: 0 is month-day-year, 1 is day-month-year, anything else year
// first. An iTime of 0 means the twelve-hour clock, and an empty separator falls back to the
// default.
LegacyIntl readLegacyIntl() {
    LegacyIntl intl;
    intl.dateOrder = static_cast<int>(GetProfileIntA("intl", "iDate", 0));
    intl.twelveHour = GetProfileIntA("intl", "iTime", 0) == 0;
    const std::string dateSeparator = profileText("sDate", "/");
    intl.dateSeparator = dateSeparator.empty() ? '/' : dateSeparator[0];
    intl.timeSeparator = profileText("sTime", ":");
    if (intl.timeSeparator.empty()) intl.timeSeparator = ":";
    intl.am = profileText("s1159", "AM");
    intl.pm = profileText("s2359", "PM");
    intl.fourDigitYear = profileText("sShortDate", "M/d/yy").find("yyy") != std::string::npos;
    return intl;
}

std::string legacyDateTime(const LegacyIntl& intl, const SYSTEMTIME& when) {
    const std::string year = yearText(when.wYear, intl.fourDigitYear);
    const char sep = intl.dateSeparator;
    char date[64];
    if (intl.dateOrder == 0)
        std::snprintf(date, sizeof date, "%2d%c%02d%c%s", when.wMonth, sep, when.wDay, sep,
                      year.c_str());
    else if (intl.dateOrder == 1)
        std::snprintf(date, sizeof date, "%2d%c%02d%c%s", when.wDay, sep, when.wMonth, sep,
                      year.c_str());
    else
        std::snprintf(date, sizeof date, "%s%c%02d%c%02d", year.c_str(), sep, when.wMonth, sep,
                      when.wDay);

    int hour = when.wHour;
    if (intl.twelveHour) {
        // Midnight and noon both show as 12, and later hours drop 12, so 15 shows as 3.
        if (hour == 0 || hour == 12 || hour == 24) hour = 12;
        else if (hour > 12) hour -= 12;
    }
    // The time separator is one character in these formats: its first one.
    const char timeSep = intl.timeSeparator.empty() ? ':' : intl.timeSeparator[0];
    char time[32];
    std::snprintf(time, sizeof time, "%2d%c%02d%c%02d", hour, timeSep, when.wMinute, timeSep,
                  when.wSecond);

    std::string text = std::string(date) + " " + time;
    // The suffix is chosen from the unadjusted 24-hour value, so hour 0 gets the AM text and hour
    // 12 gets the PM text.
    if (intl.twelveHour) text += " " + (when.wHour < 12 ? intl.am : intl.pm);
    return text;
}

// The user's locale short date and time formats are tried first; if either call fails, the text
// comes from the legacy profile settings.
std::string localeDateTime(const SYSTEMTIME& when) {
    char date[128] = {}, time[128] = {};
    if (GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &when, nullptr, date, sizeof date) &&
        GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &when, nullptr, time, sizeof time))
        return std::string(date) + " " + time;
    return legacyDateTime(readLegacyIntl(), when);
}

// The time uses the 24-hour clock and the whole separator string; the last field is hundredths, so
// 457 ms gives "45".
std::string exactTimeText(const LegacyIntl& intl, const SYSTEMTIME& when) {
    const char* sep = intl.timeSeparator.c_str();
    char text[64];
    std::snprintf(text, sizeof text, "%02d%s%02d%s%02d%s%02d", when.wHour, sep, when.wMinute, sep,
                  when.wSecond, sep, when.wMilliseconds / 10);
    return text;
}

} // namespace kex::builtins
