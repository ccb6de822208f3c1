// Periodic appointments: the occurrences a saved date makes, the horizon,
// the old occurrences removed, a full shared index and the start-up
// re-check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards/card_file.h"
#include "cards/card_index.h"
#include "core/screen.h"
#include "dates/date_parse.h"
#include "dates/date_value.h"
#include "dates/periodic.h"
#include "tests/harness.h"

namespace {
constexpr std::int32_t kKey1 = 0x41424344;
// Wednesday 15 May 1985 10:00 is the harness's clock.

struct Calendar {
  Harness harness;
  CardFile* file = nullptr;

  // Single appointments of records 1.. at the given dates, then the card
  // (record 0) in front with key2 `card_date`.
  Calendar(std::vector<DateTime> others, DateTime card_date = 0, int year = 1985, int month = 5, int day = 15)
      : harness(false, year, month, day) {
    index_reset();
    card_files_reset();
    file = &card_file_of(kCalendar);
    for (std::size_t i = 0; i < others.size(); ++i) {
      int pos = card_count(kCalendar);
      EXPECT_EQ(index_insert(kCalendar, pos), 0);
      entry_set_record(index_at(kCalendar, pos), static_cast<int>(i) + 1);
      index_at(kCalendar, pos).key2 = others[i];
    }
    EXPECT_EQ(index_insert(kCalendar, 0), 0);
    IndexEntry& card = index_at(kCalendar, 0);
    card.key1 = kKey1;
    card.key2 = card_date;
    entry_set_record(card, 0);
    entry_set_speech(card, true);
    file->front = 0;
    file->loaded = 0;
  }
};

std::vector<DateTime> occurrences_of(int record) {
  std::vector<DateTime> out;
  for (int i = 0; i < card_count(kCalendar); ++i) {
    if (entry_record(index_at(kCalendar, i)) == record) out.push_back(index_at(kCalendar, i).key2);
  }
  return out;
}

bool sorted_by_date() {
  for (int i = 1; i < card_count(kCalendar); ++i) {
    if (date_compare(index_at(kCalendar, i - 1).key2, index_at(kCalendar, i).key2) > 0) return false;
  }
  return true;
}

std::string message() { return screen_row(kRowMessage).substr(0, 60); }

std::string pad(const char* text) {
  std::string s(text);
  s.resize(60, ' ');
  return s;
}
}  // namespace

// A new appointment saved now: how many occurrences it makes, the first
// and the last, each sorted among the other appointments and sharing the
// card's record, key1, speech bit and flags.
TEST(Periodic, NewAppointmentMakesItsOccurrences) {
  struct Case {
    const char* text;
    int count;
    DateTime first;
    DateTime last;
  };
  const Case cases[] = {
      {"weekly tue 9am", 27, date_make(1985, 5, 21, 9, 0), date_make(1985, 11, 19, 9, 0)},
      {"daily 9am", 184, date_make(1985, 5, 16, 9, 0), date_make(1985, 11, 15, 9, 0)},
      {"monthly 14th", 12, date_make(1985, 6, 14, 0, 0), date_make(1986, 5, 14, 0, 0)},
      {"yearly 1-05", 12, date_make(1986, 1, 5, 0, 0), date_make(1997, 1, 5, 0, 0)},
      {"Monthly 2nd Tue", 12, date_make(1985, 6, 11, 0, 0), date_make(1986, 5, 13, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Calendar cal({date_make(1985, 5, 10, 8, 0), date_make(1985, 5, 28, 8, 0), date_make(1985, 9, 1, 8, 0)});
    DateTime date = date_parse(c.text);
    ASSERT_TRUE(date_valid(date));
    ASSERT_NE(date_period(date), PeriodNone);
    int pos = periodic_occurrences(*cal.file, 0, date, kLeaveInteractive);

    std::vector<DateTime> got = occurrences_of(0);
    ASSERT_EQ(static_cast<int>(got.size()), c.count);
    EXPECT_EQ(date_minutes(got.front()), c.first);
    EXPECT_EQ(date_minutes(got.back()), c.last);
    EXPECT_EQ(card_count(kCalendar), c.count + 3);
    EXPECT_TRUE(sorted_by_date());
    for (int i = 0; i < card_count(kCalendar); ++i) {
      const IndexEntry& e = index_at(kCalendar, i);
      if (entry_record(e) != 0) continue;
      EXPECT_EQ(e.key1, kKey1);
      EXPECT_TRUE(entry_speech(e));
      EXPECT_EQ(e.key2 & 0xFC000000, date & 0xFC000000);
    }
    // The entry that stands for the card is the first occurrence.
    EXPECT_EQ(index_at(kCalendar, pos).key2, got.front());
    EXPECT_EQ(cal.file->loaded, pos);
    EXPECT_EQ(cal.file->front, pos);
    EXPECT_EQ(message(), pad(kPeriodicNotice));
    EXPECT_EQ(g_screen.wait_level, 0);
  }
}

// The horizon is counted from today, whatever the card's old date: a card
// dated five years ahead made daily gets the occurrences of a new
// appointment, not five years of them (which would fill the shared index),
// and saving again ten days later moves the horizon ten days on.
TEST(Periodic, HorizonIsCountedFromToday) {
  {
    Calendar cal({}, date_make(1990, 12, 1, 9, 0));
    periodic_occurrences(*cal.file, 0, date_parse("daily 9am"), kLeaveInteractive);
    std::vector<DateTime> got = occurrences_of(0);
    ASSERT_EQ(got.size(), 184u);
    EXPECT_EQ(date_minutes(got.back()), date_make(1985, 11, 15, 9, 0));
    EXPECT_EQ(message(), pad(kPeriodicNotice));
  }
  Calendar cal({});
  DateTime date = date_parse("weekly tue 9am");
  int pos = periodic_occurrences(*cal.file, 0, date, kLeaveInteractive);
  advance_us(10LL * 24 * 3600 * 1000000);  // Saturday 25 May
  pos = periodic_occurrences(*cal.file, pos, date, kLeaveInteractive);
  std::vector<DateTime> got = occurrences_of(0);
  ASSERT_EQ(got.size(), 27u);
  EXPECT_EQ(date_minutes(got.front()), date_make(1985, 5, 28, 9, 0));
  EXPECT_EQ(date_minutes(got.back()), date_make(1985, 11, 26, 9, 0));
  EXPECT_EQ(index_at(kCalendar, pos).key2, got.front());
}

// Near the end of the date range (5 August 2107, 09:03) the occurrences
// stop at the last one in the range: none wraps round to 1980, none has a
// flag the card's date lacks.
TEST(Periodic, OccurrencesStopAtTheEndOfTheDateRange) {
  struct Case {
    int month;
    int day;
    DateTime first;
  };
  const Case cases[] = {
      {8, 4, date_make(2107, 8, 5, 9, 0)},
      {5, 1, date_make(2107, 5, 2, 9, 0)},
  };
  const DateTime last = date_make(2107, 8, 5, 9, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.month);
    Calendar cal({}, 0, 2107, c.month, c.day);
    DateTime date = date_parse("daily 9am");
    ASSERT_TRUE(date_valid(date));
    periodic_occurrences(*cal.file, 0, date, kLeaveInteractive);
    std::vector<DateTime> got = occurrences_of(0);
    ASSERT_EQ(got.size(), (last - c.first) / kMinutesPerDay + 1);
    EXPECT_EQ(date_minutes(got.front()), c.first);
    EXPECT_EQ(date_minutes(got.back()), last);
    for (DateTime e : got) EXPECT_EQ(e & 0xFC000000, date & 0xFC000000);
    EXPECT_TRUE(sorted_by_date());
    EXPECT_EQ(message(), pad(kPeriodicNotice));
  }
}

// A weekly appointment typed with a start two weeks ahead: occurrences
// from the next matching weekday up to that date only.
TEST(Periodic, StartAheadGivesOccurrencesUpToIt) {
  Calendar cal({});
  DateTime date = date_with_period(date_make(1985, 5, 29, 9, 0), PeriodWeekly);
  periodic_occurrences(*cal.file, 0, date, kLeaveInteractive);
  std::vector<DateTime> got = occurrences_of(0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(date_minutes(got[0]), date_make(1985, 5, 22, 9, 0));
  EXPECT_EQ(date_minutes(got[1]), date_make(1985, 5, 29, 9, 0));
}

// A periodic card changed to a single date keeps one entry, with that date;
// the undo and clipboard references that named a removed occurrence go to
// it.
TEST(Periodic, SingleDateRemovesTheOtherOccurrences) {
  Calendar cal({date_make(1985, 6, 1, 8, 0)});
  int pos = periodic_occurrences(*cal.file, 0, date_parse("daily 9am"), kLeaveInteractive);
  ASSERT_EQ(occurrences_of(0).size(), 184u);
  g_index.undo = index_position(kCalendar, card_count(kCalendar) - 1);  // the last occurrence
  g_index.clipboard = index_position(kCalendar, pos + 3);

  DateTime single = date_make(1985, 7, 4, 12, 0);
  int at = periodic_occurrences(*cal.file, pos + 5, single, kLeaveInteractive);
  ASSERT_EQ(occurrences_of(0), std::vector<DateTime>{single});
  ASSERT_EQ(card_count(kCalendar), 2);
  EXPECT_EQ(entry_record(index_at(kCalendar, at)), 0);
  EXPECT_EQ(g_index.undo, index_position(kCalendar, at));
  EXPECT_EQ(g_index.clipboard, index_position(kCalendar, at));
  EXPECT_EQ(cal.file->loaded, at);
}

// The shared index fills up: the message with the beep, the occurrences
// made so far stay, and nothing else of the index changes.
TEST(Periodic, FullIndexKeepsTheOccurrencesMadeSoFar) {
  Calendar cal({date_make(1985, 5, 20, 8, 0)});
  while (g_index.count < kIndexCapacity - 5) ASSERT_EQ(index_insert(kPhoneBook, 0), 0);
  periodic_occurrences(*cal.file, 0, date_parse("daily 9am"), kLeaveInteractive);
  EXPECT_EQ(g_index.count, kIndexCapacity);
  std::vector<DateTime> got = occurrences_of(0);
  ASSERT_EQ(got.size(), 6u);  // the card's own entry and five more
  EXPECT_EQ(date_minutes(got.back()), date_make(1985, 5, 21, 9, 0));
  EXPECT_TRUE(sorted_by_date());
  EXPECT_EQ(card_count(kPhoneBook), kIndexCapacity - 7);
  EXPECT_EQ(message(), pad(kPeriodicNoSpace));
  EXPECT_EQ(g_screen.wait_level, 0);
}

// The start-up re-check makes exactly one occurrence and shows nothing.
TEST(Periodic, RecheckMakesOneOccurrenceSilently) {
  Calendar cal({date_make(1985, 5, 10, 8, 0)}, date_make(1985, 5, 1, 9, 0));
  int pos = periodic_occurrences(*cal.file, 0, date_parse("daily 9am"), kLeaveRecheck);
  ASSERT_EQ(occurrences_of(0).size(), 1u);
  EXPECT_EQ(date_minutes(index_at(kCalendar, pos).key2), date_make(1985, 5, 16, 9, 0));
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(screen_row(kRowMessage), std::string(80, ' '));
  EXPECT_EQ(screen_text(kRowStatus, 0, 5), "     ");
}
