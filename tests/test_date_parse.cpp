// The date parser against the fixed moment Wednesday 15 May 1985 10:00.
// Each text is parsed in a 30-character Calendar-sized field followed by
// its field mark and a guard region, with the rewrite on, as the card field
// check does it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "dates/date_format.h"
#include "dates/date_parse.h"
#include "pc/clock.h"
#include "tests/harness.h"

namespace {
constexpr int kField = 30;
constexpr char kGuard = 0x5A;

struct Field {
  std::array<char, kField + 1 + 16> bytes{};

  explicit Field(const std::string& text, int field_width = kField) : width(field_width) {
    bytes.fill(kGuard);
    for (int i = 0; i < width; ++i) {
      bytes[static_cast<std::size_t>(i)] = i < static_cast<int>(text.size()) ? text[static_cast<std::size_t>(i)] : ' ';
    }
    bytes[static_cast<std::size_t>(width)] = static_cast<char>(kFieldMark);
  }
  std::string text() const { return std::string(bytes.data(), static_cast<std::size_t>(width)); }
  bool tail_intact() const {
    if (bytes[static_cast<std::size_t>(width)] != static_cast<char>(kFieldMark)) return false;
    for (std::size_t i = static_cast<std::size_t>(width) + 1; i < bytes.size(); ++i) {
      if (bytes[i] != kGuard) return false;
    }
    return true;
  }
  int width;
};

std::string padded(const std::string& text, int width = kField) {
  return text + std::string(static_cast<std::size_t>(width) - text.size(), ' ');
}

class DateParse : public ::testing::Test {
 protected:
  Harness harness;  // now = Wednesday 15 May 1985 10:00
};

struct TextCase {
  const char* input;
  const char* written;  // the canonical text written back
};

// Inputs that parse, and the text written back in a 30-character field.
constexpr TextCase kWrittenBack[] = {
    {"5pm", "Wed 5-15-85 5:00pm"},
    {"9am", "Thu 5-16-85 9:00am"},  // 9:00 today is past: tomorrow
    {"wed", "Wed 5-22-85"},         // today's midnight is past
    {"wed 11am", "Wed 5-15-85 11:00am"},
    {"tue", "Tue 5-21-85"},
    {"next tue", "Tue 5-21-85"},
    {"fri", "Fri 5-17-85"},
    {"next fri", "Fri 5-24-85"},
    {"next next fri 3:30pm", "Fri 5-31-85 3:30pm"},
    {"may 15", "Thu 5-15-86"},
    {"may 15 3pm", "Wed 5-15-85 3:00pm"},
    {"5-14", "Wed 5-14-86"},
    {"5/14/1985 5:27pm", "Tue 5-14-85 5:27pm"},
    {"jan 5th, 1985 3pm", "Sat 1-05-85 3:00pm"},
    {"2-30-85", "Sat 3-02-85"},
    {"5-14-79", "Sun 5-14-79"},  // 2079
    {"jan 6th, 2100", "Wed 1-06-2100"},  // from 2080 on the year keeps four digits
    {"jan 6, 2080", "Sat 1-06-2080"},
    {"1-6-2085", "Sat 1-06-2085"},
    {"monthly 14", "Monthly 14th"},
    {"monthly 5 pm", "Monthly 15th 5:00pm"},
    {"monthly 3pm", "Monthly 15th 3:00pm"},
    {"2nd tue 7pm", "Monthly 2nd Tue 7:00pm"},
    {"daily", "Daily"},
    {"daily 9am", "Daily 9:00am"},
    {"weekly tue 5pm", "Weekly Tue 5:00pm"},
    {"yearly jan 5 9am", "Yearly 1-05 9:00am"},
    {"Tue 5-14-85 5:27pm", "Tue 5-14-85 5:27pm"},
    {"weekly wed 5-15-85 9am", "Weekly Wed 9:00am"},
    {"#500#", "Wed 5-15-85 5:00pm"},
    {"#50026#", "Thu 5-16-85 5:00am"},
    {"93#1000#", "Wed 5-22-85 10:00am"},
    {"8#900#", "Daily 9:00am"},
    {"0514#1230#", "Wed 5-14-86 12:30pm"},
    // Beyond the table of the design: spellings the grammar allows.
    {"MAY 15 3PM", "Wed 5-15-85 3:00pm"},
    {"Thursday", "Thu 5-16-85"},
    {"5p", "Wed 5-15-85 5:00pm"},
    {"5:30A", "Thu 5-16-85 5:30am"},
    {"daily at 9am", "Daily 9:00am"},
    {"weeks on mon 9am", "Weekly Mon 9:00am"},
    {"mnt 20th 8am", "Monthly 20th 8:00am"},
    {"monthly 1st 9am", "Monthly 1st 9:00am"},
    {"yearly 2nd tue", "Monthly 2nd Tue"},
    {"5/14 1986", "Wed 5-14-86"},
    {"5-14-00 9am", "Sun 5-14-00 9:00am"},  // "00" is 2000
    {"may 15, 1990, 9:15 am", "Tue 5-15-90 9:15am"},
    {"  , 5pm ,  ", "Wed 5-15-85 5:00pm"},
    {"90#1200#", "Sun 5-19-85 12:00pm"},  // weekday 0 after a 9: Sunday of the week
    {"1#700#", "Mon 5-20-85 7:00am"},
    {"915#900#", "Sun 9-15-85 9:00am"},  // a leading 9 of a full date is September
    {"10100#830#", "Sat 1-01-00 8:30am"},  // year "00" of the digit form is 2000
};

TEST_F(DateParse, RewritesEachAcceptedTextInCanonicalForm) {
  for (const TextCase& c : kWrittenBack) {
    SCOPED_TRACE(c.input);
    Field field(c.input);
    const DateTime result = date_parse(field.bytes.data(), true);
    EXPECT_TRUE(date_valid(result));
    EXPECT_EQ(field.text(), padded(c.written));
    EXPECT_TRUE(field.tail_intact());
  }
}

struct ErrorCase {
  const char* input;
  DateTime result;
};

constexpr ErrorCase kRejected[] = {
    {"jan 5th, 1985 at 3pm", kTimeBad},  // a word before the time
    {"14th", kDateBad},                  // no month
    {"yearly", kDateBad},
    {"monthly", kDateBad},
    {"next", kDateBad},
    {"next 5pm", kDateBad},
    {"13pm", kTimeBad},
    {"25", kTimeBad},
    {"5:60", kTimeBad},
    {"jan 5 alarm", kTimeBad},  // an alarm needs a time
    {"Wed 5-14-85 5:27pm", kWeekdayMismatch},
    {"5 14", kTimeBad},
    {"1#2#", kTimeBad},
    {"12#", kDateBad},
    // The other sources of each error.
    {"1#2#3#", kDateBad},       // more than two '#'
    {"9#900#", kDateBad},       // all 9s
    {"98#900#", kDateBad},      // 8 only alone
    {"12#900#", kDateBad},      // two characters
    {"1234567#900#", kDateBad}, // seven characters
    {"5a4#900#", kDateBad},     // not a digit
    {"#50#", kTimeBad},         // time too short
    {"#123456789#", kTimeBad},  // time too long
    {"#5a0#", kTimeBad},
    {"#50099#", kTimeBad},      // unknown keypad code
    {"#5002525#", kTimeBad},    // alarm twice
    {"#5002626#", kTimeBad},    // second code not the alarm
    {"#500#x", kTimeBad},       // text after the digit form
    {"next,fri", kDateBad},     // "next" must end with a blank
    {"next 5-14", kDateBad},    // "next" without a weekday
    {"weekly 2nd tue", kDateBad},
    {"daily 2nd tue", kDateBad},
    {"6th tue", kDateBad},      // N above 5
    {"may", kDateBad},          // month without day
    {"5-", kDateBad},
    {"5-0-85", kDateBad},       // day 0
    {"2nd tue jan", kDateBad},  // day 0 after the month
    {"5-14-1979", kDateBad},    // before 1980
    {"5/14/1900", kDateBad},
    {"13-5-85", kDateBad},      // month above 12
    {"5-32-85", kDateBad},      // day above 31
    {"5-14-2108", kDateBad},    // past the end of the 26-bit range (2107)
    {"3pm xyz", kTimeBad},
    {"0pm 5", kTimeBad},
    {"24", kTimeBad},
    {"3pm al al", kTimeBad},
};

TEST_F(DateParse, RejectsWithTheRightErrorAndLeavesTheTextAlone) {
  for (const ErrorCase& c : kRejected) {
    SCOPED_TRACE(c.input);
    Field field(c.input);
    const std::string before = field.text();
    EXPECT_EQ(date_parse(field.bytes.data(), true), c.result);
    EXPECT_EQ(field.text(), before);
    EXPECT_TRUE(field.tail_intact());
  }
}

struct ValueCase {
  const char* input;
  DateParts when;
  DateTime flags;  // period, no-time and alarm bits
};

constexpr DateTime kDaily = static_cast<DateTime>(PeriodDaily) << kPeriodShift;
constexpr DateTime kWeekly = static_cast<DateTime>(PeriodWeekly) << kPeriodShift;
constexpr DateTime kMonthly = static_cast<DateTime>(PeriodMonthly) << kPeriodShift;
constexpr DateTime kMonthlyWeekday = static_cast<DateTime>(PeriodMonthlyWeekday) << kPeriodShift;
constexpr DateTime kYearly = static_cast<DateTime>(PeriodYearly) << kPeriodShift;

constexpr ValueCase kValues[] = {
    {"5:30", {1985, 5, 15, 17, 30}, 0},
    {"6", {1985, 5, 15, 18, 0}, 0},
    {"7", {1985, 5, 16, 7, 0}, 0},
    {"12", {1985, 5, 15, 12, 0}, 0},
    {"0:30", {1985, 5, 16, 0, 30}, 0},
    {"12am", {1985, 5, 16, 0, 0}, 0},
    {"12pm", {1985, 5, 15, 12, 0}, 0},
    {"3pm alarm", {1985, 5, 15, 15, 0}, kAlarmFlag},
    {"3pm al", {1985, 5, 15, 15, 0}, kAlarmFlag},
    {"#5002625#", {1985, 5, 16, 5, 0}, kAlarmFlag},
    {"#5007625#", {1985, 5, 15, 17, 0}, kAlarmFlag},
    {"#10307625#", {1985, 5, 15, 22, 30}, kAlarmFlag},
    {"5-14-79", {2079, 5, 14, 0, 0}, kNoTimeFlag},
    {"monthly 14", {1985, 6, 14, 0, 0}, kMonthly | kNoTimeFlag},
    {"monthly 20", {1985, 5, 20, 0, 0}, kMonthly | kNoTimeFlag},
    {"2nd tue 7pm", {1985, 6, 11, 19, 0}, kMonthlyWeekday},
    {"3rd wed 11am", {1985, 5, 15, 11, 0}, kMonthlyWeekday},  // today, still ahead
    {"2nd tue jan 1 7pm", {1986, 1, 14, 19, 0}, kMonthlyWeekday},  // from January
    {"5th tue", {1985, 6, 4, 0, 0}, kMonthlyWeekday | kNoTimeFlag},  // May has 4: carries
    {"daily", {1985, 5, 16, 0, 0}, kDaily | kNoTimeFlag},
    {"daily 11am", {1985, 5, 15, 11, 0}, kDaily},
    {"weekly tue 5pm", {1985, 5, 21, 17, 0}, kWeekly},
    {"yearly jan 5 9am", {1986, 1, 5, 9, 0}, kYearly},
    {"weekly wed 5-15-85 9am", {1985, 5, 15, 9, 0}, kWeekly},  // a given year stays
    {"8#900#", {1985, 5, 16, 9, 0}, kDaily},
    {"wed 10am", {1985, 5, 15, 10, 0}, 0},  // now itself is not past
};

TEST_F(DateParse, ComputesTheMomentAndFlags) {
  for (const ValueCase& c : kValues) {
    SCOPED_TRACE(c.input);
    const DateTime expected = date_make(c.when.year, c.when.month, c.when.day, c.when.hour, c.when.minute) | c.flags;
    EXPECT_EQ(date_parse(c.input), expected);
  }
}

TEST_F(DateParse, EmptyFieldsGiveEmptyAndStayUntouched) {
  for (const char* input : {"", " ", "  - / : ,  "}) {
    SCOPED_TRACE(input);
    Field field(input);
    const std::string before = field.text();
    EXPECT_EQ(date_parse(field.bytes.data(), true), kDateEmpty);
    EXPECT_EQ(field.text(), before);
  }
  EXPECT_EQ(date_parse(static_cast<const char*>(nullptr)), kDateEmpty);
}

TEST_F(DateParse, ReadsOnlyUpToTheFieldMarkOrNul) {
  const char marked[] = "5pm\xB1garbage";
  EXPECT_EQ(date_parse(marked), date_make(1985, 5, 15, 17, 0));
  const char ended[] = {'5', 'p', 'm', '\0', 'x', 'y', '\0'};
  EXPECT_EQ(date_parse(ended), date_make(1985, 5, 15, 17, 0));
}

TEST_F(DateParse, RewritesOnlyWhenAskedAndTheFieldHoldsTwenty) {
  // Rewrite off: the value, text untouched.
  Field off("tue 5pm");
  EXPECT_EQ(date_parse(off.bytes.data(), false), date_make(1985, 5, 21, 17, 0));
  EXPECT_EQ(off.text(), padded("tue 5pm"));

  // 19 characters: too short for the canonical text, left alone.
  Field short_field("tue 5pm", 19);
  EXPECT_EQ(date_parse(short_field.bytes.data(), true), date_make(1985, 5, 21, 17, 0));
  EXPECT_EQ(short_field.text(), padded("tue 5pm", 19));

  // Exactly 20: the longest full text fills it and the mark survives.
  Field twenty("dec 31 1984 12:59pm", 20);
  EXPECT_TRUE(date_valid(date_parse(twenty.bytes.data(), true)));
  EXPECT_EQ(twenty.text(), "Mon 12-31-84 12:59pm");
  EXPECT_TRUE(twenty.tail_intact());

  // Nor does a date after 2079 with its four-digit year: the weekday goes.
  Field late("dec 31 2080 12:59pm", 20);
  EXPECT_EQ(date_parse(late.bytes.data(), true), date_make(2080, 12, 31, 12, 59));
  EXPECT_EQ(late.text(), padded("12-31-2080 12:59pm", 20));
  EXPECT_EQ(date_parse(late.bytes.data()), date_make(2080, 12, 31, 12, 59));
  EXPECT_TRUE(late.tail_intact());

  // A 20-character field cannot hold "Monthly " of the Nth-weekday form.
  Field nth("2nd tue 7pm", 20);
  EXPECT_TRUE(date_valid(date_parse(nth.bytes.data(), true)));
  EXPECT_EQ(nth.text(), padded("2nd Tue 7:00pm", 20));
}

TEST_F(DateParse, TextLongerThanTheParserTakesIsRejected) {
  std::string longest = "5pm" + std::string(76, ' ');  // 79 characters
  EXPECT_EQ(date_parse(longest.c_str()), date_make(1985, 5, 15, 17, 0));
  std::string too_long = longest + " ";
  EXPECT_EQ(date_parse(too_long.c_str()), kDateBad);
  // A rejected long field is not written either.
  std::string copy = too_long;
  EXPECT_EQ(date_parse(copy.data(), true), kDateBad);
  EXPECT_EQ(copy, too_long);
}

TEST_F(DateParse, FollowsTheClock) {
  // Sunday 30 December 1984 23:00. Weeks run Monday to Sunday, so on the
  // last day of a week "mon" and "next mon" are both tomorrow; a date
  // before now rolls into the next year.
  clock_use_virtual(1984, 12, 30, 23, 0, 0);
  EXPECT_EQ(date_parse("mon"), date_make(1984, 12, 31, 0, 0) | kNoTimeFlag);
  EXPECT_EQ(date_parse("next mon"), date_make(1984, 12, 31, 0, 0) | kNoTimeFlag);
  EXPECT_EQ(date_parse("next next mon"), date_make(1985, 1, 7, 0, 0) | kNoTimeFlag);
  EXPECT_EQ(date_parse("10pm"), date_make(1984, 12, 31, 22, 0));
  EXPECT_EQ(date_parse("dec 30 9pm"), date_make(1985, 12, 30, 21, 0));
  // Monthly with a day before today's: the next month, across the year.
  EXPECT_EQ(date_parse("monthly 5 9am"), date_make(1985, 1, 5, 9, 0) | kMonthly);
  EXPECT_EQ(date_parse("2nd tue"), date_make(1985, 1, 8, 0, 0) | kMonthlyWeekday | kNoTimeFlag);
}

// The clock at the moment of `value` (bits 0-25). False for 29 February
// 2100, a day of the stored calendar that the DOS clock, which counts
// Gregorian days, never shows.
bool clock_at(DateTime value) {
  const DateParts p = date_split(value);
  if (p.year == 2100 && p.month == 2 && p.day == 29) return false;
  clock_use_virtual(p.year, p.month, p.day, p.hour, p.minute, 0);
  return true;
}

TEST_F(DateParse, FormattedDatesParseBackOverTheWholeRange) {
  // Every day from 1 January 1980 to the last one the 26-bit minute count
  // holds, each kind of date text, at a time of day that moves through the
  // day, at 12:59 (the longest time text) and without a time, in the two
  // field sizes of the cards: 20 columns (Phone Book, Out and In Messages)
  // and the Calendar's 30, whose columns 24-29 hold " Alarm" or blanks
  // after the check. The clock stands at the value's own moment, where a
  // periodic text names exactly that occurrence; a single date needs no
  // clock. Parsed back, every text must give the value it was written from
  // (the alarm only where the Calendar's " Alarm" says so).
  constexpr std::uint32_t kPeriods[] = {PeriodNone,           PeriodDaily,   PeriodWeekly,
                                        PeriodMonthlyWeekday, PeriodMonthly, PeriodYearly};
  const DateTime last_day = kMinutesMask / kMinutesPerDay * kMinutesPerDay;
  int checked = 0;
  for (DateTime day = 0; day <= last_day; day += kMinutesPerDay) {
    const DateTime moving = day + (day / kMinutesPerDay * 37) % kMinutesPerDay;
    for (const DateTime minute : {moving, day + 12 * 60 + 59, day | kNoTimeFlag}) {
      if (minute != (day | kNoTimeFlag) && minute > kMinutesMask) continue;  // the last day ends at 09:03
      if (minute == 0) continue;  // minute 0 without flags is the empty field
      for (const std::uint32_t period : kPeriods) {
        const DateTime value = date_with_period(minute, period);
        if (period != PeriodNone && !clock_at(value)) continue;
        for (const int width : {20, 30}) {
          const bool calendar = width == 30;
          const bool alarm = calendar && (minute & kNoTimeFlag) == 0 && day / kMinutesPerDay % 2 == 0;
          std::array<char, 31> text{};
          date_format(alarm ? value | kAlarmFlag : value, text.data(), width, FormatFull);
          if (calendar) std::memcpy(text.data() + 24, alarm ? " Alarm" : "      ", 6);
          text[static_cast<std::size_t>(width)] = static_cast<char>(kFieldMark);
          const DateTime parsed = date_parse(text.data());
          const DateTime wanted = alarm ? value | kAlarmFlag : value;
          if (parsed != wanted) {
            ADD_FAILURE() << "'" << std::string(text.data(), static_cast<std::size_t>(width)) << "' gives "
                          << parsed << ", wanted " << wanted;
            return;
          }
          ++checked;
        }
      }
    }
  }
  // 46,600 days, three times, six periods, two fields.
  EXPECT_GT(checked, 1600000);
}

TEST_F(DateParse, FormattedPeriodicFormsKeepPeriodDayAndTime) {
  const DateTime today = date_now() / kMinutesPerDay * kMinutesPerDay;
  for (DateTime day = today - 400 * kMinutesPerDay; day < today + 800 * kMinutesPerDay; day += kMinutesPerDay) {
    const DateParts p = date_split(day);
    // Yearly 29 February becomes 1 March in a common year: the stored
    // occurrence carries, by design.
    const bool feb29 = p.month == 2 && p.day == 29;
    for (const std::uint32_t period : {PeriodDaily, PeriodWeekly, PeriodMonthly, PeriodYearly, PeriodMonthlyWeekday}) {
      if (period == PeriodYearly && feb29) continue;
      for (const bool timed : {true, false}) {
        const DateTime minute = timed ? day + (day / kMinutesPerDay * 53) % kMinutesPerDay : day;
        const DateTime value = date_with_period(minute, period) | (timed ? 0 : kNoTimeFlag);
        std::array<char, kField + 1> text{};
        date_format(value, text.data(), kField, FormatFull);
        text[kField] = static_cast<char>(kFieldMark);
        const std::string shown(text.data(), kField);
        const DateTime parsed = date_parse(text.data());
        ASSERT_TRUE(date_valid(parsed)) << shown;
        const DateParts a = date_split(value);
        const DateParts b = date_split(parsed);
        ASSERT_EQ(date_period(parsed), period) << shown;
        ASSERT_EQ(parsed & kNoTimeFlag, value & kNoTimeFlag) << shown;
        ASSERT_EQ(b.hour * 60 + b.minute, a.hour * 60 + a.minute) << shown;
        if (period == PeriodWeekly || period == PeriodMonthlyWeekday) {
          ASSERT_EQ(date_weekday(parsed), date_weekday(value)) << shown;
        }
        if (period == PeriodMonthly) {
          ASSERT_EQ(b.day, a.day) << shown;
        }
        if (period == PeriodYearly) {
          ASSERT_EQ(b.month * 100 + b.day, a.month * 100 + a.day) << shown;
        }
        // A fifth weekday may carry into the next month, where it is a first.
        if (period == PeriodMonthlyWeekday && a.day <= 28) {
          ASSERT_EQ((b.day - 1) / 7, (a.day - 1) / 7) << shown;
        }
      }
    }
  }
}
}  // namespace
