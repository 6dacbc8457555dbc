// tests/unit/datetime_test.cpp - the date-time string: parsing at each level, day numbers
// against a day-by-day count of the calendar, the arithmetic against day numbers, the writer,
// the exported parser, and the display text built from legacy regional settings.
#include <gtest/gtest.h>

#include <string>

#include "builtins/datetime_string.h"
#include "builtins/time_format.h"

using namespace kex::builtins;

namespace {

// Writes into a fixed buffer of kDateTimeTextSize; passing false for fourDigits writes only the
// last two year digits.
std::string text(const DateTime& v, bool fourDigits = true) {
    char out[kDateTimeTextSize];
    formatDateTime(v, fourDigits, out);
    return out;
}

// Syntax checks only the form: three or six colon-separated digit fields, with no sign, blank or
// empty field, each at most 2147483647. TimeOfDay adds clock limits on hour, minute and second.
// DateTime adds the calendar and expands two-digit years: 99 becomes 1999 and 49 becomes 2049.
// "0049" stays year 49 and five digits fail. DayNumber rejects bad dates but takes hour 24 as
// midnight and leaves the other time fields unlimited.
TEST(DateTimeString, ParsesAtEachLevel) {
    struct Case {
        const char* text;
        DateLevel level;
        const char* expected; // written back with four-digit years; nullptr: fails
    };
    static const Case kCases[] = {
        // durations: the form alone
        {"0:0:0:0:0:90000", DateLevel::Syntax, "0000:00:00:00:00:90000"},
        {"1:2:3", DateLevel::Syntax, "0001:02:03:00:00:00"},
        {"0:0:0:99:99:99", DateLevel::Syntax, "0000:00:00:99:99:99"},
        {"2147483647:0:0", DateLevel::Syntax, "2147483647:00:00:00:00:00"},
        {"2147483648:0:0", DateLevel::Syntax, nullptr},
        {"1:2", DateLevel::Syntax, nullptr},
        {"1:2:3:4", DateLevel::Syntax, nullptr},
        {"1:2:3:4:5:6:7", DateLevel::Syntax, nullptr},
        {"1::3", DateLevel::Syntax, nullptr},
        {"1:2:", DateLevel::Syntax, nullptr},
        {"1:2:3 ", DateLevel::Syntax, nullptr},
        {"-1:2:3", DateLevel::Syntax, nullptr},
        {"", DateLevel::Syntax, nullptr},
        // time of day: no calendar checks
        {"0:0:0:23:59:59", DateLevel::TimeOfDay, "0000:00:00:23:59:59"},
        {"0:0:0:24:00:00", DateLevel::TimeOfDay, nullptr},
        {"0:0:0:00:60:00", DateLevel::TimeOfDay, nullptr},
        {"0:0:0:00:00:60", DateLevel::TimeOfDay, nullptr},
        // date and time
        {"2000:02:29:12:00:00", DateLevel::DateTime, "2000:02:29:12:00:00"},
        {"2001:02:29", DateLevel::DateTime, nullptr},
        {"1900:02:29", DateLevel::DateTime, nullptr},
        {"2000:02:29:24:00:00", DateLevel::DateTime, nullptr},
        {"99:12:31", DateLevel::DateTime, "1999:12:31:00:00:00"},
        {"49:01:01", DateLevel::DateTime, "2049:01:01:00:00:00"},
        {"00049:01:01", DateLevel::DateTime, nullptr},
        {"0049:01:01", DateLevel::DateTime, "0049:01:01:00:00:00"},
        {"2000:00:01", DateLevel::DateTime, nullptr},
        {"2000:01:00", DateLevel::DateTime, nullptr},
        {"2000:11:31", DateLevel::DateTime, nullptr},
        // day numbers: hour 24 is midnight, the other time fields are not limited
        {"2000:01:01:24:00:00", DateLevel::DayNumber, "2000:01:01:00:00:00"},
        {"2000:01:01:30:99:99", DateLevel::DayNumber, "2000:01:01:30:99:99"},
        {"2000:02:30", DateLevel::DayNumber, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        DateTime v{};
        const bool ok = parseDateTime(c.text, c.level, true, &v);
        // ASSERT stops at the first row whose outcome differs, since reading back a failed parse
        // would compare leftover fields.
        ASSERT_EQ(ok, c.expected != nullptr);
        if (ok) {
            EXPECT_EQ(text(v), c.expected);
        }
    }
    DateTime v{};
    EXPECT_FALSE(parseDateTime(nullptr, DateLevel::Syntax, true, &v));
    // With expansion off, the two-digit year stays 99 and yearDigits records that two digits were
    // written.
    ASSERT_TRUE(parseDateTime("99:12:31", DateLevel::DateTime, false, &v));
    EXPECT_EQ(v.year, 99) << "the caller decides whether short years are expanded";
    EXPECT_EQ(v.yearDigits, 2);
}

// Walks the calendar one day at a time from 0000-01-01 to 9999-12-31 and checks the day
// number of each date and its inverse.
TEST(DateTimeString, DayNumbersCountEveryDay) {
    // counted numbers the days from 0000-01-01 as day 1. Each date must get that number, and
    // dateOfDayNumber must give the date back. The year loop stops once five failures exist, so a
    // wrong formula reports a handful of dates rather than millions.
    int64_t counted = 0;
    int failures = 0;
    for (int year = 0; year <= 9999 && failures < 5; ++year)
        for (int month = 1; month <= 12; ++month)
            for (int day = 1; day <= daysInMonth(year, month); ++day) {
                ++counted;
                const int64_t number = dayNumber(year, month, day);
                const DateTime back = dateOfDayNumber(counted);
                if (number != counted || back.year != year || back.month != month ||
                    back.day != day) {
                    ADD_FAILURE() << year << "-" << month << "-" << day << ": " << number
                                  << " counted " << counted << ", back " << text(back);
                    ++failures;
                }
            }
    // This fixed point ties the count to a known date. Year 0 is divisible by 400, so it is a leap
    // year under the Gregorian rule the count uses.
    EXPECT_EQ(dayNumber(2000, 1, 1), 730486);
    EXPECT_EQ(daysInMonth(0, 2), 29) << "year 0 is a leap year";
}

// Adding or subtracting days and seconds moves the day number by exactly that much.
TEST(DateTimeString, ArithmeticAgreesWithDayNumbers) {
    struct Shift {
        int32_t days, seconds;
    };
    // The shifts cover a day, a month, a year and four years (1461 days, one leap day), seconds
    // spanning three days, and 86399 s. From the 23:00 base, the 86399 s shift carries into the
    // next day.
    static const Shift kShifts[] = {{1, 0}, {31, 0}, {365, 0}, {1461, 0}, {0, 86400 * 3 + 5},
                                     {40000, 59}, {0, 86399}};
    // The 37-day step lands on varied days of the month and crosses 1900, which is not a leap
    // year, as well as the 2000 leap year.
    for (int64_t start = dayNumber(1899, 12, 1); start < dayNumber(2101, 1, 1); start += 37) {
        DateTime base = dateOfDayNumber(start);
        base.hour = 23;
        for (const Shift& s : kShifts) {
            SCOPED_TRACE(text(base) + " by " + std::to_string(s.days) + " days " +
                         std::to_string(s.seconds) + " s");
            // The fields run year, month, day, hour, minute, second, year digits, so this duration
            // holds only days and an unnormalised seconds count.
            const DateTime duration{0, 0, s.days, 0, 0, s.seconds, 1};
            const int64_t secondsOfDay = 23 * 3600;
            // Kept in int64 because start times 86400 is around 6e10; int64_t{s.days} widens
            // before the multiply.
            const int64_t later = start * 86400 + secondsOfDay + int64_t{s.days} * 86400 + s.seconds;
            const int64_t earlier = start * 86400 + secondsOfDay - int64_t{s.days} * 86400 - s.seconds;
            DateTime sum{}, difference{};
            ASSERT_TRUE(addDateTime(base, duration, &sum));
            ASSERT_TRUE(subtractDateTime(base, duration, &difference));
            EXPECT_EQ(dayNumber(sum.year, sum.month, sum.day) * 86400 + sum.hour * 3600 +
                          sum.minute * 60 + sum.second,
                      later);
            EXPECT_EQ(dayNumber(difference.year, difference.month, difference.day) * 86400 +
                          difference.hour * 3600 + difference.minute * 60 + difference.second,
                      earlier);
        }
    }
}

// 9999-12-31 23:59:59 is the last instant. Adding one second, or huge month or time counts, fails
// rather than wrapping. Subtracting 9999 years, 11 months, 30 days and 23:59:59 lands exactly on
// 0000-01-01, and one more second fails. diffDateTime fails when its first argument is earlier
// than its second.
TEST(DateTimeString, ResultsOutsideTheYearsFail) {
    DateTime base{}, out{};
    ASSERT_TRUE(parseDateTime("9999:12:31:23:59:59", DateLevel::DateTime, true, &base));
    EXPECT_FALSE(addDateTime(base, DateTime{0, 0, 0, 0, 0, 1, 1}, &out));
    EXPECT_FALSE(addDateTime(base, DateTime{0, 2147483647, 0, 0, 0, 0, 1}, &out));
    EXPECT_FALSE(addDateTime(base, DateTime{0, 0, 0, 2147483647, 2147483647, 2147483647, 1}, &out));
    EXPECT_TRUE(subtractDateTime(base, DateTime{9999, 11, 30, 23, 59, 59, 1}, &out));
    EXPECT_EQ(text(out), "0000:01:01:00:00:00");
    EXPECT_FALSE(subtractDateTime(base, DateTime{9999, 11, 30, 23, 59, 60, 1}, &out));
    EXPECT_FALSE(subtractDateTime(base, DateTime{0, 2147483647, 2147483647, 0, 0, 0, 1}, &out));
    DateTime earlier{};
    ASSERT_TRUE(parseDateTime("2000:01:01:00:00:01", DateLevel::DateTime, true, &earlier));
    ASSERT_TRUE(parseDateTime("2000:01:01:00:00:00", DateLevel::DateTime, true, &base));
    EXPECT_FALSE(diffDateTime(base, earlier, &out));
}

// With two digits, 2005 becomes "05" and year 0 becomes "00".
TEST(DateTimeString, WritesTwoOrFourDigitYears) {
    const DateTime v{2005, 3, 4, 5, 6, 7, 4};
    EXPECT_EQ(text(v), "2005:03:04:05:06:07");
    EXPECT_EQ(text(v, false), "05:03:04:05:06:07");
    EXPECT_EQ(text(DateTime{0, 1, 1, 0, 0, 0, 4}, false), "00:01:01:00:00:00");
}

// Seven fields come back: year through second, then the year's written digit count (2 for "49").
// The return value is 1 on success and 0 on failure. The last argument expands two-digit years
// when 1. The third picks how strict the check is: 2 rejects 29 February 2001, 0 accepts it, and 4
// and -1 are refused. Null text or a null field array fails.
TEST(DateTimeString, ExportedParser) {
    // Seeded with -1 so that each compare shows the field was written.
    long fields[7] = {-1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(parseYmdHmsExport("49:2:3:4:5:6", fields, 2, 1), 1);
    const long expected[7] = {2049, 2, 3, 4, 5, 6, 2};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(fields[i], expected[i]) << "field " << i;
    EXPECT_EQ(parseYmdHmsExport("49:2:3:4:5:6", fields, 2, 0), 1);
    EXPECT_EQ(fields[0], 49);
    EXPECT_EQ(parseYmdHmsExport("2001:02:29", fields, 2, 1), 0);
    EXPECT_EQ(parseYmdHmsExport("2001:02:29", fields, 0, 1), 1);
    EXPECT_EQ(parseYmdHmsExport("2000:01:01", fields, 4, 1), 0);
    EXPECT_EQ(parseYmdHmsExport("2000:01:01", fields, -1, 1), 0);
    EXPECT_EQ(parseYmdHmsExport(nullptr, fields, 0, 1), 0);
    EXPECT_EQ(parseYmdHmsExport("2000:01:01", nullptr, 0, 1), 0);
}

// Month and hour get a leading space when a single digit (" 3/04/05", "  6:07:09"), while day,
// minute and second get a leading zero. The 12-hour clock shows hour 0 as 12 with the am or pm
// word from the settings. dateOrder 1 puts the day first and 2 the year first.
TEST(TimeFormat, LegacyRegionalSettings) {
    SYSTEMTIME morning{};
    morning.wYear = 2005;
    morning.wMonth = 3;
    morning.wDay = 4;
    morning.wHour = 0;
    morning.wMinute = 7;
    morning.wSecond = 9;
    morning.wMilliseconds = 987;
    SYSTEMTIME evening = morning;
    evening.wHour = 18;

    LegacyIntl us; // month-day-year, 12-hour clock, two-digit years
    LegacyIntl european;
    european.dateOrder = 1;
    european.twelveHour = false;
    european.dateSeparator = '.';
    european.timeSeparator = ":";
    european.fourDigitYear = true;
    LegacyIntl iso = european;
    iso.dateOrder = 2;
    iso.dateSeparator = '-';
    LegacyIntl noon = us;
    noon.am = "vorm";
    noon.pm = "nachm";

    struct Case {
        const char* name;
        const LegacyIntl* intl;
        const SYSTEMTIME* when;
        const char* expected;
    };
    const Case cases[] = {
        {"us morning", &us, &morning, " 3/04/05 12:07:09 AM"},
        {"us evening", &us, &evening, " 3/04/05  6:07:09 PM"},
        {"european", &european, &evening, " 4.03.2005 18:07:09"},
        {"year first", &iso, &morning, "2005-03-04  0:07:09"},
        {"own words", &noon, &evening, " 3/04/05  6:07:09 nachm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(legacyDateTime(*c.intl, *c.when), c.expected);
    }
    // exactTimeText uses a 24-hour clock with hundredths joined by the time separator. 987 ms
    // gives "98", so the digits are cut off, not rounded.
    EXPECT_EQ(exactTimeText(us, evening), "18:07:09:98");
    LegacyIntl dots = us;
    dots.timeSeparator = ".";
    EXPECT_EQ(exactTimeText(dots, morning), "00.07.09.98");
}

} // namespace
