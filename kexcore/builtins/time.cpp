// kexcore/builtins/time.cpp - the date and time built-ins: the clock in date-time strings and
// display text, calendar arithmetic, day numbers, and the waits (TimeWait, TimeDelay, Delay,
// Yields), which pump messages and end early on the terminate request.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "builtin.h"
#include "datetime_string.h"
#include "families.h"
#include "time_format.h"
#include "core/keyword_ids.h"
#include "frame/messages.h"
#include "frame/pump.h"

namespace kex::builtins {

namespace {

constexpr uint16_t kErrDiffBadValue = 1017;     // TimeDiff: Time parameter error - bad value
constexpr uint16_t kErrDiffOutOfRange = 1018;   // TimeDiff: Out of Range (over 60 years)
constexpr uint16_t kErrAddFailed = 1019;        // TimeAdd: Cannot add supplied times
constexpr uint16_t kErrBadValue = 1020;         // Time functions: Time parameter error
constexpr uint16_t kErrDelayFailed = 1021;      // WaitLong: Could not properly compute time
constexpr uint16_t kErrWaitFormat = 1022;       // WaitUntil: Passed time not in proper format
constexpr uint16_t kErrBadDayNumber = 1461;     // TimeJulToYmd: Invalid Julian date
constexpr uint16_t kErrSubtractFailed = 1462;   // TimeSubtract: Cannot subtract supplied times
constexpr uint16_t kErrSubtractBadValue = 1463; // TimeSubtract: Time parameter error
constexpr unsigned kMsgWeekdays = 735;          // "SunMonTueWedThuFriSat"

constexpr int64_t kMaxSecondsDiffDays = 22000; // TimeDiffSecs refuses longer spans
constexpr double kMaxDelaySeconds = 2147483647.0;
constexpr uint32_t kWaitPoll = 100; // ms between clock readings of TimeWait and TimeDelay

DateTime fromSystemTime(const SYSTEMTIME& st) {
    return DateTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, 4};
}

DateTime now(bool utc) {
    SYSTEMTIME st;
    if (utc) GetSystemTime(&st);
    else GetLocalTime(&st);
    return fromSystemTime(st);
}

bool returnDateTime(Call& c, const DateTime& value) {
    char text[kDateTimeTextSize];
    formatDateTime(value, c.bds->settings.fourDigitYear != 0, text);
    return c.returnText(text);
}

bool parseArgument(Call& c, int n, DateLevel level, DateTime* out) {
    return parseDateTime(c.text(n), level, true, out);
}

// Waits `milliseconds` with the timed wait, in slices it can take, until the terminate request.
void waitMilliseconds(BDS* bds, int64_t milliseconds) {
    while (milliseconds > 0 && !bds->terminate) {
        const uint32_t slice = milliseconds > 0x7FFFFFFF ? 0x7FFFFFFFu
                                                         : static_cast<uint32_t>(milliseconds);
        frame::timedWait(bds, slice);
        milliseconds -= slice;
    }
}

// Polls the clock every 100 ms until it reaches `target` or the terminate request is set.
void waitForMoment(BDS* bds, const DateTime& target, bool utc) {
    for (;;) {
        frame::timedWait(bds, kWaitPoll);
        if (bds->terminate) return;
        if (compareDateTime(now(utc), target) >= 0) return;
    }
}

// ---- the clock ---------------------------------------------------------------------------------

bool timeYmdHms(Call& c) { return returnDateTime(c, now(false)); }

bool timeDate(Call& c) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    char names[64];
    const int length = frame::loadMessage(c.bds, kMsgWeekdays, names, sizeof names);
    const int at = 3 * st.wDayOfWeek;
    const std::string weekday = length >= at + 3 ? std::string(names + at, 3) : std::string();
    return c.returnText((weekday + " " + localeDateTime(st)).c_str());
}

bool getExactTime(Call& c) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return c.returnText(exactTimeText(readLegacyIntl(), st).c_str());
}

bool getTickCount(Call& c) { return c.returnInt(static_cast<int32_t>(GetTickCount())); }

// ---- arithmetic --------------------------------------------------------------------------------

bool timeAdd(Call& c) {
    DateTime base, duration, sum;
    if (!parseArgument(c, 1, DateLevel::DateTime, &base) ||
        !parseArgument(c, 2, DateLevel::Syntax, &duration))
        return c.fail(kErrBadValue);
    if (!addDateTime(base, duration, &sum)) return c.fail(kErrAddFailed);
    return returnDateTime(c, sum);
}

bool timeSubtract(Call& c) {
    DateTime base, duration, difference;
    if (!parseArgument(c, 1, DateLevel::DateTime, &base) ||
        !parseArgument(c, 2, DateLevel::Syntax, &duration))
        return c.fail(kErrSubtractBadValue);
    if (!subtractDateTime(base, duration, &difference)) return c.fail(kErrSubtractFailed);
    return returnDateTime(c, difference);
}

// TimeDiff reports under TimeSubtract's numbers.
bool timeDiff(Call& c) {
    DateTime later, earlier, difference;
    if (!parseArgument(c, 1, DateLevel::DateTime, &later) ||
        !parseArgument(c, 2, DateLevel::DateTime, &earlier))
        return c.fail(kErrSubtractBadValue);
    if (!diffDateTime(later, earlier, &difference)) return c.fail(kErrSubtractFailed);
    return returnDateTime(c, difference);
}

// TimeDiffDays and TimeDiffSecs: day numbers of the first less the second; the seconds form
// adds the times of day and refuses spans over 22000 days.
bool timeDiffDaysOrSecs(Call& c) {
    DateTime first, second;
    if (!parseArgument(c, 1, DateLevel::DateTime, &first) ||
        !parseArgument(c, 2, DateLevel::DateTime, &second))
        return c.fail(kErrDiffBadValue);
    const int64_t days = dayNumber(first.year, first.month, first.day) -
                         dayNumber(second.year, second.month, second.day);
    if (c.id == core::kwTimeDiffDays) return c.returnInt(static_cast<int32_t>(days));
    if (days > kMaxSecondsDiffDays || days < -kMaxSecondsDiffDays)
        return c.fail(kErrDiffOutOfRange);
    const int64_t seconds =
        ((days * 24 + first.hour - second.hour) * 60 + first.minute - second.minute) * 60 +
        first.second - second.second;
    return c.returnInt(static_cast<int32_t>(seconds));
}

bool timeJulianDay(Call& c) {
    DateTime date;
    if (!parseArgument(c, 1, DateLevel::DayNumber, &date)) return c.fail(kErrBadValue);
    return c.returnInt(static_cast<int32_t>(dayNumber(date.year, date.month, date.day)));
}

bool timeJulToYmd(Call& c) {
    const int32_t number = c.integer(1);
    if (number < 1) return c.fail(kErrBadDayNumber);
    DateTime date = dateOfDayNumber(number);
    date.year %= 10000;
    return returnDateTime(c, date);
}

// ---- waits -------------------------------------------------------------------------------------

// TimeWait(moment): a full date-time string, or a time of day as 00:00:00:HH:MM:SS (today, or
// tomorrow when that time has passed).
bool timeWait(Call& c) {
    const char* text = c.text(1);
    if (std::strstr(text, "::") || std::strspn(text, "0123456789:") != std::strlen(text))
        return c.fail(kErrWaitFormat);
    int colons = 0;
    for (const char* p = text; *p; ++p) colons += *p == ':';
    DateTime target;
    if (colons != 5 || !parseDateTime(text, DateLevel::Syntax, false, &target))
        return c.fail(kErrWaitFormat);

    if (target.year == 0 && target.month == 0 && target.day == 0) {
        if (!parseDateTime(text, DateLevel::TimeOfDay, false, &target))
            return c.fail(kErrWaitFormat);
        const DateTime current = now(false);
        target.year = current.year;
        target.month = current.month;
        target.day = current.day;
        const int32_t wanted[3] = {target.hour, target.minute, target.second};
        const int32_t clock[3] = {current.hour, current.minute, current.second};
        if (std::lexicographical_compare(wanted, wanted + 3, clock, clock + 3)) {
            const DateTime oneDay{0, 0, 1, 0, 0, 0, 4};
            if (!addDateTime(target, oneDay, &target)) return c.fail(kErrWaitFormat);
        }
    } else if (!parseDateTime(text, DateLevel::DateTime, true, &target)) {
        return c.fail(kErrWaitFormat);
    }
    waitForMoment(c.bds, target, false);
    return c.returnInt(1);
}

// TimeDelay(seconds): by the UTC clock to the whole second, then the fraction, then by the tick
// counter whatever the clock's resolution left (at most a second). A negative value waits its
// magnitude with the timed wait alone.
bool timeDelay(Call& c) {
    const double seconds = c.real(1);
    if (!(std::fabs(seconds) <= kMaxDelaySeconds)) return c.fail(kErrDelayFailed); // NaN too
    const double magnitude = std::fabs(seconds);
    const int64_t whole = static_cast<int64_t>(magnitude);
    const int64_t fraction = static_cast<int64_t>((magnitude - static_cast<double>(whole)) * 1000);
    if (seconds < 0) {
        waitMilliseconds(c.bds, whole * 1000 + fraction);
        return c.returnInt(1);
    }

    const DWORD start = GetTickCount();
    DateTime target;
    const DateTime delay{0, 0, 0, 0, 0, static_cast<int32_t>(whole), 2};
    if (!addDateTime(now(true), delay, &target)) return c.fail(kErrDelayFailed);
    waitForMoment(c.bds, target, true);
    if (fraction >= 100) waitMilliseconds(c.bds, fraction);

    const DWORD tick = GetTickCount();
    const int64_t requested = whole * 1000 + fraction;
    if (!c.bds->terminate && tick >= start && static_cast<int64_t>(tick - start) < requested) {
        const int64_t rest = requested - static_cast<int64_t>(tick - start);
        waitMilliseconds(c.bds, rest < 1000 ? rest : 1000);
    }
    return c.returnInt(1);
}

// Delay(seconds): waits that long (to the millisecond) with the timed wait; 0 or less waits
// nothing.
bool delay(Call& c) {
    const double seconds = c.real(1);
    if (!(seconds <= kMaxDelaySeconds)) return c.fail(kErrDelayFailed);
    if (seconds > 0) waitMilliseconds(c.bds, static_cast<int64_t>(seconds * 1000));
    return c.returnInt(1);
}

// Yields(count): lets other programs run `count` times, pumping the script's messages each time.
bool yields(Call& c) {
    for (int32_t i = 0; i < c.integer(1) && !c.bds->terminate; ++i) {
        frame::pumpMessages(c.bds);
        frame::timedWait(c.bds, 0);
    }
    return c.returnInt(1);
}

} // namespace

const Entry timeBuiltins[] = {
    {core::kwDateTime, timeDate},
    {core::kwDelay, delay},
    {core::kwGetExactTime, getExactTime},
    {core::kwGetTickCount, getTickCount},
    {core::kwTimeAdd, timeAdd},
    {core::kwTimeDate, timeDate},
    {core::kwTimeDelay, timeDelay},
    {core::kwTimeDiff, timeDiff},
    {core::kwTimeDiffDays, timeDiffDaysOrSecs},
    {core::kwTimeDiffSecs, timeDiffDaysOrSecs},
    {core::kwTimeJulianDay, timeJulianDay},
    {core::kwTimeJulToYmd, timeJulToYmd},
    {core::kwTimeSubtract, timeSubtract},
    {core::kwTimeWait, timeWait},
    {core::kwTimeYmdHms, timeYmdHms},
    {core::kwYields, yields},
};
const std::size_t timeBuiltinCount = sizeof timeBuiltins / sizeof timeBuiltins[0];

} // namespace kex::builtins
