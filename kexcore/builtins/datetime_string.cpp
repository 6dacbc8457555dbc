// kexcore/builtins/datetime_string.cpp - parsing, writing and calendar arithmetic of the script's
// date-time strings, on the proleptic Gregorian calendar (year 0 is a leap year).
#include "datetime_string.h"

#include <cstdio>

namespace kex::builtins {

namespace {

constexpr int64_t kMaxField = 0x7FFFFFFF;
constexpr int64_t kMaxYear = 9999;

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

// Splits a well-formed string into its fields; false for any other form.
bool splitFields(const char* text, int64_t fields[6], int* yearDigits) {
    if (!text) return false;
    int count = 0;
    int digits = 0;
    int64_t value = 0;
    for (const char* p = text;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value > kMaxField) return false;
            ++digits;
            continue;
        }
        if (c != ':' && c != '\0') return false;
        if (digits == 0 || count == 6) return false; // an empty field, or too many
        if (count == 0) *yearDigits = digits;
        fields[count++] = value;
        value = 0;
        digits = 0;
        if (c == '\0') break;
    }
    if (count == 3) {
        fields[3] = fields[4] = fields[5] = 0;
        return true;
    }
    return count == 6;
}

// The month and the year after carrying a month outside 1..12 into the year.
void normaliseMonth(int64_t* year, int64_t* month) {
    *year += floorDiv(*month - 1, 12);
    *month = floorMod(*month - 1, 12) + 1;
}

// Days of the month before `month` (January borrows from December).
int daysOfPreviousMonth(int64_t year, int64_t month) {
    return month == 1 ? 31 : daysInMonth(year, month - 1);
}

DateTime fromFields(int64_t y, int64_t mo, int64_t d, int64_t h, int64_t mi, int64_t s) {
    return DateTime{static_cast<int32_t>(y),  static_cast<int32_t>(mo), static_cast<int32_t>(d),
                    static_cast<int32_t>(h),  static_cast<int32_t>(mi), static_cast<int32_t>(s),
                    4};
}

// Days from 1970-01-01 to a proleptic Gregorian date (valid for any year).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = floorDiv(y, 400);
    const int64_t yearOfEra = y - era * 400;
    const int64_t dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

bool isLeapYear(int64_t year) {
    return (floorMod(year, 4) == 0 && floorMod(year, 100) != 0) || floorMod(year, 400) == 0;
}

int daysInMonth(int64_t year, int64_t month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool parseDateTime(const char* text, DateLevel level, bool expandYear, DateTime* out) {
    int64_t f[6];
    int yearDigits = 0;
    if (!splitFields(text, f, &yearDigits)) return false;
    if (level == DateLevel::DayNumber) {
        if (f[3] == 24) f[3] = 0;
    } else if (level != DateLevel::Syntax) {
        if (f[3] > 23 || f[4] > 59 || f[5] > 59) return false;
    }
    if (level == DateLevel::DateTime || level == DateLevel::DayNumber) {
        if (f[2] == 0 || f[1] < 1 || f[1] > 12 || yearDigits > 4) return false;
        if (expandYear && yearDigits <= 2) f[0] += f[0] < 50 ? 2000 : 1900;
        if (f[2] > daysInMonth(f[0], f[1])) return false;
    }
    *out = fromFields(f[0], f[1], f[2], f[3], f[4], f[5]);
    out->yearDigits = yearDigits;
    return true;
}

int64_t dayNumber(int64_t year, int64_t month, int64_t day) {
    const int64_t m = month + 9;
    const int64_t y = year + m / 12 + 399;
    return (m % 12 * 153 + 2) / 5 - y / 100 + y / 4 + 365 * y + day + y / 400 - 146037;
}

DateTime dateOfDayNumber(int64_t number) {
    int64_t z = number - 1 + daysFromCivil(0, 1, 1) + 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2);
    return fromFields(year, month, day, 0, 0, 0);
}

bool addDateTime(const DateTime& base, const DateTime& duration, DateTime* out) {
    // Whole days of the duration's seconds count as days.
    const int64_t extraSeconds = duration.second % 86400;
    const int64_t extraDays = duration.day + duration.second / 86400;

    // The day is limited to the length of the month that the years and months lead to, so
    // that Jan 31 plus one month is the end of February.
    int64_t year = int64_t{base.year} + duration.year;
    int64_t month = int64_t{base.month} + duration.month;
    normaliseMonth(&year, &month);
    if (year > kMaxYear) return false;
    int64_t day = base.day;
    if (day > daysInMonth(year, month)) day = daysInMonth(year, month);

    int64_t second = int64_t{base.second} + extraSeconds;
    int64_t minute = int64_t{base.minute} + duration.minute + second / 60;
    second %= 60;
    int64_t hour = int64_t{base.hour} + duration.hour + minute / 60;
    minute %= 60;
    day += extraDays + hour / 24;
    hour %= 24;

    // Whole months of days, one month at a time; the year limit also bounds the loop.
    for (;;) {
        normaliseMonth(&year, &month);
        if (year > kMaxYear) return false;
        const int length = daysInMonth(year, month);
        if (day <= length) break;
        day -= length;
        ++month;
    }
    *out = fromFields(year, month, day, hour, minute, second);
    return true;
}

bool subtractDateTime(const DateTime& base, const DateTime& duration, DateTime* out) {
    const int64_t extraSeconds = duration.second % 86400;
    const int64_t extraDays = duration.day + duration.second / 86400;

    int64_t year = int64_t{base.year} - duration.year;
    int64_t month = int64_t{base.month} - duration.month;
    // The day is limited only when the month stays in the year: a month that went below 1
    // is not used for limiting (Jan 31 less two months is Dec 1 of the year before).
    int64_t day = base.day;
    if (month >= 2 && month <= 11 && day > daysInMonth(year, month))
        day = daysInMonth(year, month);

    int64_t second = int64_t{base.second} - extraSeconds;
    int64_t minute = int64_t{base.minute} - duration.minute + floorDiv(second, 60);
    second = floorMod(second, 60);
    int64_t hour = int64_t{base.hour} - duration.hour + floorDiv(minute, 60);
    minute = floorMod(minute, 60);
    day += -extraDays + floorDiv(hour, 24);
    hour = floorMod(hour, 24);

    // A month at a time; a negative year ends it (and bounds the loop).
    for (;;) {
        normaliseMonth(&year, &month);
        if (year < 0) return false;
        const int length = daysInMonth(year, month);
        if (day > length) {
            day -= length;
            ++month;
        } else if (day < 1) {
            day += daysOfPreviousMonth(year, month);
            --month;
        } else {
            break;
        }
    }
    *out = fromFields(year, month, day, hour, minute, second);
    return true;
}

bool diffDateTime(const DateTime& later, const DateTime& earlier, DateTime* out) {
    int64_t year = int64_t{later.year} - earlier.year;
    int64_t month = int64_t{later.month} - earlier.month;
    int64_t day = int64_t{later.day} - earlier.day;
    int64_t hour = int64_t{later.hour} - earlier.hour;
    int64_t minute = int64_t{later.minute} - earlier.minute;
    int64_t second = int64_t{later.second} - earlier.second;
    if (second < 0) second += 60, --minute;
    if (minute < 0) minute += 60, --hour;
    if (hour < 0) hour += 24, --day;

    // Days below 0 borrow the month before the later date's month. A borrowed February or
    // 30-day month also counts the days by which the earlier date overshoots its end, so
    // that Jan 31 to Mar 1 is one month and one day.
    const int64_t borrowed = later.month == 1 ? 12 : later.month - 1;
    for (;;) {
        while (month < 0) month += 12, --year;
        if (day >= 0) break;
        int64_t length = daysInMonth(borrowed == 2 ? earlier.year : later.year, borrowed);
        if (borrowed == 2 && earlier.day > length) length = earlier.day;
        else if (length == 30 && earlier.day == 31) length = 31;
        day += length;
        --month;
    }
    if (year < 0) return false;
    *out = fromFields(year, month, day, hour, minute, second);
    return true;
}

void formatDateTime(const DateTime& v, bool fourDigitYear, char* out) {
    std::snprintf(out, kDateTimeTextSize, fourDigitYear ? "%04d:%02d:%02d:%02d:%02d:%02d"
                                                        : "%02d:%02d:%02d:%02d:%02d:%02d",
                  static_cast<int>(fourDigitYear ? v.year : v.year % 100),
                  static_cast<int>(v.month), static_cast<int>(v.day), static_cast<int>(v.hour),
                  static_cast<int>(v.minute), static_cast<int>(v.second));
}

long parseYmdHmsExport(const char* text, long* fields, long level, long expandYear) {
    if (!text || !fields || level < 0 || level > static_cast<long>(DateLevel::DayNumber)) return 0;
    DateTime v;
    if (!parseDateTime(text, static_cast<DateLevel>(level), expandYear != 0, &v)) return 0;
    const int32_t values[7] = {v.year, v.month, v.day, v.hour, v.minute, v.second, v.yearDigits};
    for (int i = 0; i < 7; ++i) fields[i] = values[i];
    return 1;
}

int compareDateTime(const DateTime& a, const DateTime& b) {
    const int32_t left[6] = {a.year, a.month, a.day, a.hour, a.minute, a.second};
    const int32_t right[6] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
    for (int i = 0; i < 6; ++i)
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    return 0;
}

} // namespace kex::builtins
