// kexcore/builtins/datetime_string.h - the script's date-time string "YYYY:MM:DD:HH:MM:SS": its
// parser, its writer and the calendar arithmetic on its six fields. Shared by the date and time
// built-ins, the file family and the automation bridge; no Windows calls.
#pragma once

#include <cstdint>

namespace kex::builtins {

// The six fields of a date-time string and the digits written in its year field.
struct DateTime {
    int32_t year, month, day, hour, minute, second;
    int32_t yearDigits;
};

// How much a parse checks beyond the form of the string.
enum class DateLevel : int32_t {
    Syntax = 0,    // durations: well formed, nothing more
    TimeOfDay = 1, // hour 0..23, minute and second 0..59
    DateTime = 2,  // TimeOfDay plus a real calendar date (day, month, leap years)
    DayNumber = 3, // calendar date; hour 24 reads as 0 and the time fields are not limited
};

// Longest text that formatDateTime writes, with its NUL.
constexpr int kDateTimeTextSize = 48;

// Parses `text` at `level`. A string is well formed when it has exactly two colons (a date
// alone; the time fields are 0) or exactly five, every field is a run of digits, and no field
// is empty or exceeds the 32-bit range. With `expandYear`, a year written with one or two digits
// at the DateTime and DayNumber levels becomes 20xx below 50 and 19xx otherwise.
// False (and `out` unspecified) when the text fails.
bool parseDateTime(const char* text, DateLevel level, bool expandYear, DateTime* out);

bool isLeapYear(int64_t year);
// Days of `month` (1..12) in `year`.
int daysInMonth(int64_t year, int64_t month);

// Day number of a date: 0000-01-01 is day 1; for years from 1 on, the proleptic Gregorian
// ordinal plus 366 (2000-01-01 is day 730486).
int64_t dayNumber(int64_t year, int64_t month, int64_t day);
// The exact inverse of dayNumber for day numbers of 1 and more; the time fields are 0.
DateTime dateOfDayNumber(int64_t number);

// Calendar arithmetic on parsed values. Each returns false when no result can be formed:
// add and subtract when the year leaves 0..9999, diff when the difference is negative.
bool addDateTime(const DateTime& base, const DateTime& duration, DateTime* out);
bool subtractDateTime(const DateTime& base, const DateTime& duration, DateTime* out);
bool diffDateTime(const DateTime& later, const DateTime& earlier, DateTime* out);

// Writes "YYYY:MM:DD:HH:MM:SS" into `out` (kDateTimeTextSize bytes); without `fourDigitYear`
// the year is written as its last two digits.
void formatDateTime(const DateTime& value, bool fourDigitYear, char* out);

// -1, 0 or 1 as `a` is before, equal to or after `b`, comparing from the year down.
int compareDateTime(const DateTime& a, const DateTime& b);

// The exported parser ParseYMDHMS: `fields` receives year, month, day, hour, minute, second and
// the year's digit count; `level` is a DateLevel. 1 when the text parses, else 0.
long parseYmdHmsExport(const char* text, long* fields, long level, long expandYear);

} // namespace kex::builtins
