// The next occurrence of repeating appointments.
#include <gtest/gtest.h>

#include "core/system_error.h"
#include "dates/date_repeat.h"
#include "tests/harness.h"

namespace {
// Checks date_next_occurrence, which takes a moment and an appointment and gives the appointment's
// next repetition after that moment. The repeat period travels inside the packed DateTime, so each
// appointment is built with date_make and then given its period by this helper. A table pins
// chosen dates and carries, a sweep over three years checks rules that hold for all results, and
// the last test covers periods that have no next occurrence.
DateTime with(DateTime value, std::uint32_t period) { return date_with_period(value, period); }

// expected is compared as a whole value, so it must be written without period or flag bits even
// when the arguments carry them.
struct Case {
  DateTime after;
  DateTime appointment;
  DateTime expected;
};

TEST(DateRepeat, NextOccurrenceOfEachPeriod) {
  const DateTime daily9 = with(date_make(1985, 1, 1, 9, 0), PeriodDaily);
  const DateTime weekly_tue10 = with(date_make(1985, 5, 7, 10, 0), PeriodWeekly);
  const DateTime monthly31 = with(date_make(1985, 1, 31, 8, 0), PeriodMonthly);
  const DateTime monthly15 = with(date_make(1984, 3, 15, 9, 0), PeriodMonthly);
  const DateTime yearly_jan5 = with(date_make(1984, 1, 5, 9, 0), PeriodYearly);
  // 11 June 1985 is a second Tuesday. The appointment's own date is no lower limit: asked from 14
  // May 18:00, the answer is 14 May 19:00, four weeks before it.
  const DateTime second_tue = with(date_make(1985, 6, 11, 19, 0), PeriodMonthlyWeekday);
  // 30 April 1985 is a fifth Tuesday. May's Tuesdays are 7, 14, 21 and 28, so a fifth lands one
  // week past the 28th, on 4 June.
  const DateTime fifth_tue = with(date_make(1985, 4, 30, 8, 0), PeriodMonthlyWeekday);
  const Case kCases[] = {
      {date_make(1985, 5, 15, 9, 0), daily9, date_make(1985, 5, 16, 9, 0)},  // strictly later
      {date_make(1985, 5, 15, 8, 59), daily9, date_make(1985, 5, 15, 9, 0)},
      {date_make(1985, 12, 31, 23, 0), daily9, date_make(1986, 1, 1, 9, 0)},
      {date_make(1985, 5, 14, 9, 59), weekly_tue10, date_make(1985, 5, 14, 10, 0)},
      {date_make(1985, 5, 14, 10, 0), weekly_tue10, date_make(1985, 5, 21, 10, 0)},
      {date_make(1985, 5, 15, 10, 0), weekly_tue10, date_make(1985, 5, 21, 10, 0)},
      {date_make(1985, 4, 10, 0, 0), monthly31, date_make(1985, 5, 1, 8, 0)},  // carries
      {date_make(1985, 5, 15, 9, 0), monthly15, date_make(1985, 6, 15, 9, 0)},
      {date_make(1985, 5, 15, 8, 0), monthly15, date_make(1985, 5, 15, 9, 0)},
      {date_make(1985, 12, 20, 0, 0), monthly15, date_make(1986, 1, 15, 9, 0)},
      {date_make(1985, 5, 15, 10, 0), yearly_jan5, date_make(1986, 1, 5, 9, 0)},
      {date_make(1985, 1, 5, 8, 0), yearly_jan5, date_make(1985, 1, 5, 9, 0)},
      {date_make(1985, 5, 15, 10, 0), second_tue, date_make(1985, 6, 11, 19, 0)},
      {date_make(1985, 5, 14, 18, 0), second_tue, date_make(1985, 5, 14, 19, 0)},
      {date_make(1985, 12, 20, 0, 0), second_tue, date_make(1986, 1, 14, 19, 0)},
      {date_make(1985, 5, 1, 0, 0), fifth_tue, date_make(1985, 6, 4, 8, 0)},  // May has four
      // Flags of either argument do not matter.
      {date_make(1985, 5, 15, 9, 0) | kAlarmFlag | kNoTimeFlag, daily9 | kAlarmFlag, date_make(1985, 5, 16, 9, 0)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.after << " " << c.appointment);
    EXPECT_EQ(date_next_occurrence(c.after, c.appointment), c.expected);
  }
}

TEST(DateRepeat, IsStrictlyLaterAndOnTheAppointmentsDay) {
  // Moments every 7 h 13 min over three years against appointments on
  // every day of one month (days up to 28 exist in every month).
  for (int day = 1; day <= 28; ++day) {
    // The time varies with the day: day 1 gives 05:11, day 28 gives 20:08.
    const DateTime base = date_make(1984, 2, day, (day * 5) % 24, (day * 11) % 60);
    const DateParts b = date_split(base);
    const int weekday = date_weekday(base);
    for (DateTime after = date_make(1985, 1, 1, 0, 0); after < date_make(1988, 1, 1, 0, 0); after += 433) {
      for (const std::uint32_t period : {PeriodDaily, PeriodWeekly, PeriodMonthly, PeriodYearly, PeriodMonthlyWeekday}) {
        const DateTime next = date_next_occurrence(after, with(base, period));
        const DateParts n = date_split(next);
        ASSERT_GT(next, after);
        // The period put into the appointment must not leak into the result.
        ASSERT_EQ(next & ~kMinutesMask, 0u);
        ASSERT_EQ(n.hour * 60 + n.minute, b.hour * 60 + b.minute);
        DateTime bound = 0;
        switch (period) {
          case PeriodDaily: bound = kMinutesPerDay; break;
          case PeriodWeekly:
            ASSERT_EQ(date_weekday(next), weekday);
            bound = kMinutesPerWeek;
            break;
          case PeriodMonthly:
            ASSERT_EQ(n.day, b.day);
            bound = 31 * kMinutesPerDay;
            break;
          case PeriodYearly:
            ASSERT_EQ(n.month * 100 + n.day, b.month * 100 + b.day);
            // From a February date in 1988 to the same date in 1989 is 366 days, as 29 February
            // 1988 lies between.
            bound = 366 * kMinutesPerDay;
            break;
          default:
            ASSERT_EQ(date_weekday(next), weekday);
            // Days 1 to 7 give 0, days 22 to 28 give 3. Base days stop at 28, so the value stays
            // below 4 and exists in every month; no carry disturbs the check.
            ASSERT_EQ((n.day - 1) / 7, (b.day - 1) / 7);
            bound = 35 * kMinutesPerDay;
            break;
        }
        // No occurrence is skipped: the next one lies within one period.
        ASSERT_LE(next - after, bound);
      }
    }
  }
}

TEST(DateRepeat, SingleDatesAndUnknownPeriodsAreSystemError171) {
  for (const std::uint32_t period : {0u, 6u, 7u}) {
    Harness harness;
    EXPECT_THROW(date_next_occurrence(date_make(1985, 5, 15, 10, 0), with(date_make(1985, 5, 1, 9, 0), period)),
                 ProgramExit);
    EXPECT_EQ(g_system_error.code, 171);
  }
}
}  // namespace
