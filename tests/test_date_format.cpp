// The canonical date text in every period and mode.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/system_error.h"
#include "dates/date_format.h"
#include "tests/harness.h"

namespace {
// Checks the fixed-width text that date_format writes for a date value. Cases from a table, and
// some built in loops, pass through one helper that sets up a buffer, formats into it and returns
// the field's characters. Expected texts are padded with blanks to the same width, so the tests
// check the filling of the field as well as the words. The byte behind the field is set before the
// call and compared afterwards, which catches a write past the width. The last test covers period
// values that must end in an exception instead of a text.
constexpr char kMark = static_cast<char>(0xB1);

// Formats into a field of `width` followed by a mark byte and a guard.
std::string formatted(DateTime value, int width, DateFormatMode mode, bool* tail_intact = nullptr) {
  std::array<char, 64> bytes{};
  // No expected text contains '#', so a column left unwritten shows up in the comparison instead
  // of passing as a blank.
  bytes.fill('#');
  bytes[static_cast<std::size_t>(width)] = kMark;
  date_format(value, bytes.data(), width, mode);
  if (tail_intact != nullptr) {
    *tail_intact = bytes[static_cast<std::size_t>(width)] == kMark;
    // Starts one past the mark and runs to the end of the buffer; the &= keeps an earlier failure,
    // so one changed byte anywhere makes the result false.
    for (std::size_t i = static_cast<std::size_t>(width) + 1; i < bytes.size(); ++i) *tail_intact &= bytes[i] == '#';
  }
  return std::string(bytes.data(), static_cast<std::size_t>(width));
}

// The text must not be longer than the width: the subtraction is unsigned and would wrap to a huge
// count.
std::string padded(const std::string& text, int width) {
  return text + std::string(static_cast<std::size_t>(width) - text.size(), ' ');
}

DateTime with(DateTime value, std::uint32_t period) { return date_with_period(value, period); }

struct FormatCase {
  DateTime value;
  int width;
  DateFormatMode mode;
  const char* text;
};

// The 14th is the second Tuesday of its month, (14 - 1) / 7 + 1 = 2, hence "2nd Tue" below. It
// stands before kCases, whose initializers read it.
const DateTime kTue = date_make(1985, 5, 14, 17, 27);  // Tuesday 14 May 1985 17:27

// The alarm flag adds nothing to the text. "Monthly 2nd Tue 5:27pm" has 22 characters, yet
// "Monthly " is already dropped at width 23, so there the field width decides and not the text
// length. The weekday of "Tue 12-31-2080 12:59pm", also 22 characters, stays at 22 and goes at 21.
const FormatCase kCases[] = {
    {kTue, 30, FormatFull, "Tue 5-14-85 5:27pm"},
    {kTue, 30, FormatNoWeekdayYear, "5-14 5:27pm"},
    {kTue, 30, FormatTimeOnly, "5:27pm"},
    {kTue | kNoTimeFlag, 30, FormatFull, "Tue 5-14-85"},
    {kTue | kNoTimeFlag | kAlarmFlag, 30, FormatFull, "Tue 5-14-85"},
    {kTue | kAlarmFlag, 30, FormatFull, "Tue 5-14-85 5:27pm"},
    {with(kTue, PeriodDaily), 30, FormatFull, "Daily 5:27pm"},
    {with(kTue, PeriodWeekly), 30, FormatFull, "Weekly Tue 5:27pm"},
    {with(kTue, PeriodWeekly), 30, FormatNoWeekdayYear, "Weekly 5:27pm"},
    {with(kTue, PeriodMonthly), 30, FormatFull, "Monthly 14th 5:27pm"},
    {with(kTue, PeriodYearly), 30, FormatFull, "Yearly 5-14 5:27pm"},
    {with(kTue, PeriodMonthlyWeekday), 30, FormatFull, "Monthly 2nd Tue 5:27pm"},
    {with(kTue, PeriodMonthlyWeekday), 24, FormatFull, "Monthly 2nd Tue 5:27pm"},
    {with(kTue, PeriodMonthlyWeekday), 23, FormatFull, "2nd Tue 5:27pm"},
    {with(kTue, PeriodMonthlyWeekday), 20, FormatFull, "2nd Tue 5:27pm"},
    {with(kTue, PeriodMonthlyWeekday) | kNoTimeFlag, 30, FormatFull, "Monthly 2nd Tue"},
    {with(kTue, PeriodDaily), 30, FormatTimeOnly, "Daily 5:27pm"},
    {with(kTue, PeriodDaily) | kNoTimeFlag, 30, FormatFull, "Daily"},
    {with(kTue, PeriodYearly) | kNoTimeFlag, 30, FormatFull, "Yearly 5-14"},
    {with(kTue, PeriodMonthly), 30, FormatNoWeekdayYear, "Monthly 14th 5:27pm"},
    // The 12-hour clock and leading zeros.
    {date_make(1985, 1, 5, 0, 0), 20, FormatFull, "Sat 1-05-85 12:00am"},
    {date_make(1985, 1, 5, 12, 0), 20, FormatFull, "Sat 1-05-85 12:00pm"},
    {date_make(1985, 1, 5, 11, 59), 20, FormatFull, "Sat 1-05-85 11:59am"},
    {date_make(1985, 1, 5, 23, 5), 20, FormatFull, "Sat 1-05-85 11:05pm"},
    {date_make(2003, 7, 9, 9, 5), 20, FormatFull, "Wed 7-09-03 9:05am"},
    {date_make(1984, 12, 31, 12, 59), 20, FormatFull, "Mon 12-31-84 12:59pm"},
    {date_make(2000, 2, 29, 0, 0) | kNoTimeFlag, 20, FormatFull, "Tue 2-29-00"},
    // Two-digit years up to 2079; from 2080 on a single date has four
    // digits, and drops its weekday only where the field is too narrow.
    {date_make(2079, 12, 31, 23, 59), 20, FormatFull, "Sun 12-31-79 11:59pm"},
    {date_make(2080, 1, 1, 0, 0), 30, FormatFull, "Mon 1-01-2080 12:00am"},
    {date_make(2080, 1, 1, 0, 0), 20, FormatFull, "1-01-2080 12:00am"},
    {date_make(2080, 1, 6, 13, 0), 20, FormatFull, "Sat 1-06-2080 1:00pm"},
    {date_make(2080, 12, 31, 12, 59), 22, FormatFull, "Tue 12-31-2080 12:59pm"},
    {date_make(2080, 12, 31, 12, 59), 21, FormatFull, "12-31-2080 12:59pm"},
    {date_make(2080, 12, 31, 0, 0) | kNoTimeFlag, 20, FormatFull, "Tue 12-31-2080"},
    {date_make(2100, 2, 29, 0, 0) | kNoTimeFlag, 20, FormatFull, "Mon 2-29-2100"},
    {kMinutesMask, 20, FormatFull, "Sat 8-05-2107 9:03am"},  // the last minute
    {date_make(2085, 5, 15, 10, 0), 20, FormatNoWeekdayYear, "5-15 10:00am"},
    {with(date_make(2090, 5, 14, 17, 27), PeriodYearly), 20, FormatFull, "Yearly 5-14 5:27pm"},
    // The status-line clock: full, and short during a call.
    {date_make(1985, 5, 15, 10, 0), 20, FormatFull, "Wed 5-15-85 10:00am"},
    {date_make(1985, 5, 15, 10, 0), 20, FormatNoWeekdayYear, "5-15 10:00am"},
    {date_make(1985, 12, 31, 12, 59), 20, FormatNoWeekdayYear, "12-31 12:59pm"},
};

TEST(DateFormat, WritesEachPeriodAndMode) {
  for (const FormatCase& c : kCases) {
    SCOPED_TRACE(c.text);
    bool intact = false;
    EXPECT_EQ(formatted(c.value, c.width, c.mode, &intact), padded(c.text, c.width));
    EXPECT_TRUE(intact);
  }
}

TEST(DateFormat, MonthlyDaySuffixes) {
  // 11 to 13 take "th" although they end in 1 to 3, while 21 to 23 follow their last digit again.
  const std::pair<int, const char*> kDays[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},
                                               {11, "11th"}, {12, "12th"}, {13, "13th"}, {21, "21st"},
                                               {22, "22nd"}, {23, "23rd"}, {30, "30th"}, {31, "31st"}};
  for (const auto& [day, word] : kDays) {
    // May has 31 days, so each day in the list exists in the month.
    const DateTime value = with(date_make(1985, 5, day, 0, 0), PeriodMonthly) | kNoTimeFlag;
    EXPECT_EQ(formatted(value, 20, FormatFull), padded(std::string("Monthly ") + word, 20));
  }
}

TEST(DateFormat, LongestTextsNeverTouchTheMark) {
  // 'Yearly 12-31 12:59pm ' and 'Monthly 31st 12:59pm ' are 21 characters
  // with their blank; the blank is dropped, the mark stays.
  const DateTime end_of_year = date_make(1985, 12, 31, 12, 59);
  for (const std::uint32_t period : {PeriodNone, PeriodYearly, PeriodMonthly}) {
    bool intact = false;
    const std::string text = formatted(with(end_of_year, period), 20, FormatFull, &intact);
    EXPECT_TRUE(intact);
    EXPECT_EQ(text.size(), 20u);
    // Ending in 'm' shows that the time is whole and reaches the last column: "Tue 12-31-85
    // 12:59pm" is exactly 20 characters.
    EXPECT_EQ(text.back(), 'm');
  }
  // A field narrower than the text is cut at its width.
  bool intact = false;
  EXPECT_EQ(formatted(end_of_year, 8, FormatFull, &intact), "Tue 12-3");
  EXPECT_TRUE(intact);
}

TEST(DateFormat, PeriodSixOrSevenIsSystemError169) {
  for (const std::uint32_t period : {6u, 7u}) {
    Harness harness;
    // Twenty columns plus one byte for the position behind the field.
    std::array<char, 21> text{};
    EXPECT_THROW(date_format(date_with_period(kTue, period), text.data(), 20, FormatFull), ProgramExit);
    EXPECT_EQ(g_system_error.code, 169);
  }
}
}  // namespace
