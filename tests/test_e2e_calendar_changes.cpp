// Calendar changes on the real program in tmux under faketime, read back
// from its files: a removed appointment does not ring and one brought back
// by Alt-F1 does; a Calendar card copied with Alt-C into another directory
// is keyed there from its date; a weekly appointment's occurrences are
// carried on at a later start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cards/card_text.h"
#include "dates/date_value.h"
#include "tests/harness.h"
#include "tests/phone_book_cards.h"
#include "tests/program_pty.h"
#include "tests/test_card_cards.h"
#include "tests/tmux_pane.h"

namespace fs = std::filesystem;

namespace {
constexpr int kWaitMs = 60000;

// A fresh directory for one test, removed at its end.
struct TestDir {
  fs::path path;
  explicit TestDir(const std::string& name)
      : path(fs::temp_directory_path() / ("ombrel-" + name + "-" + std::to_string(getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TestDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// One program run in a session of the tmux server.
struct Session {
  const TmuxServer& tmux;
  std::string name;
  bool seen(const std::string& what, int timeout_ms = kWaitMs) const {
    return tmux.wait(
        name, [&](const std::vector<std::string>& r) { return shows(r, what); }, timeout_ms);
  }
  std::vector<std::string> rows() const { return tmux.capture(name); }
  std::string dump() const { return screen_dump(rows()); }
  // Esc, the exit question answered yes, and the program's end.
  bool exit() const {
    tmux.keys(name, "Escape");
    if (!seen("Exit to DOS:  Are you sure?")) return false;
    tmux.literal(name, "y");
    return seen(std::string(kProgramEnded) + "0");
  }
};

// The front card's description (screen row 9).
std::string front_description(const std::vector<std::string>& rows) {
  return trim(pane_text(rows[9], 1 + kCalendarDescription, 20));
}

// The Calendar file's cards and entries as the program left them.
struct CalendarFile {
  int slots = -1;
  std::vector<std::string> descriptions;  // by slot
  std::vector<IndexEntry> entries;        // in list order
};

CalendarFile read_calendar(const fs::path& file) {
  CalendarFile out;
  Bytes b = read_file(file);
  if (b.size() < 32) return out;
  const int slots = get16(b, 0);
  const int entries = get16(b, 2);
  if (b.size() < 32u + 304u * static_cast<std::size_t>(slots) + 10u * static_cast<std::size_t>(entries)) return out;
  out.slots = slots;
  for (int r = 0; r < slots; ++r) {
    out.descriptions.push_back(
        trim(std::string(reinterpret_cast<const char*>(b.data()) + 32 + 304 * r + kCalendarDescription, 20)));
  }
  for (int i = 0; i < entries; ++i) {
    out.entries.push_back(index_entry_decode(b.data() + 32 + 304 * slots + 10 * i));
  }
  return out;
}

// The dates of the entries of the card described as `description`.
std::vector<DateTime> dates_of(const CalendarFile& f, const std::string& description) {
  std::vector<DateTime> out;
  for (const IndexEntry& e : f.entries) {
    const int record = entry_record(e);
    if (record >= 0 && record < f.slots && f.descriptions[static_cast<std::size_t>(record)] == description) {
      out.push_back(e.key2);
    }
  }
  return out;
}

// Each date a week after the one before it, all with the weekly period.
bool weekly_series(const std::vector<DateTime>& dates) {
  for (std::size_t i = 0; i < dates.size(); ++i) {
    if (date_period(dates[i]) != PeriodWeekly) return false;
    if (i > 0 && date_minutes(dates[i]) != date_minutes(dates[i - 1]) + kMinutesPerWeek) return false;
  }
  return !dates.empty();
}

bool tools_missing() { return program_binary().empty() || !have_tool("tmux") || !fs::exists(kLibFaketime); }
}  // namespace

// A clock that runs five times as fast from 10:00; appointments at 10:01
// and 10:03, both with alarms, are removed at once. 10:01 passes without
// a ring or a bell; Alt-F1 brings back 10:03, the last one removed, and it
// rings at its minute with one bell.
TEST(CalendarChangesEndToEnd, RemovedAppointmentDoesNotRingAndOneBroughtBackDoes) {
  if (tools_missing()) GTEST_SKIP() << "OMBREL_BINARY, tmux and libfaketime are needed";
  TestDir dir("removed-alarm");
  write_calendar_cards(dir.path, {{"5-15-85 10:01am alarm", "One"}, {"5-15-85 10:03am alarm", "Three"}});
  const fs::path transcript = dir.path / "transcript";
  TmuxServer tmux;
  Session run{tmux, "removed"};
  // Without o.msg, no spoken prompt takes the keys typed after a ring.
  tmux.start(run.name, dir.path, program_copy_without_omsg(dir.path), "1985-05-15 10:00:00 x5");
  tmux.tmux("pipe-pane -o -t " + run.name + " 'cat >> " + transcript.string() + "'");
  ASSERT_TRUE(run.seen("Phone Book")) << run.dump();
  tmux.keys(run.name, "F2");
  tmux.literal(run.name, "c");
  ASSERT_TRUE(run.seen("One")) << run.dump();
  ASSERT_EQ(front_description(run.rows()), "One") << run.dump();
  tmux.keys(run.name, "F8");
  ASSERT_TRUE(run.seen("Remove front card:")) << run.dump();
  tmux.literal(run.name, "y");
  ASSERT_TRUE(tmux.wait(
      run.name, [](const std::vector<std::string>& r) { return front_description(r) == "Three"; }, kWaitMs))
      << run.dump();
  tmux.keys(run.name, "F8");
  ASSERT_TRUE(run.seen("Remove front card:")) << run.dump();
  tmux.literal(run.name, "y");
  ASSERT_TRUE(run.seen("No Calendar Entries")) << run.dump();
  std::vector<std::string> rows = run.rows();
  ASSERT_NE(rows[14].find("10:00am"), std::string::npos) << "both removed only after 10:01: " << rows[14];
  // 10:01 has come and gone.
  ASSERT_TRUE(run.seen("10:02am")) << run.dump();
  rows = run.rows();
  EXPECT_FALSE(shows(rows, "Calendar Alarm.")) << screen_dump(rows);
  EXPECT_EQ(bells(slurp(transcript)), 0u);
  tmux.keys(run.name, "M-F1");
  ASSERT_TRUE(tmux.wait(
      run.name, [](const std::vector<std::string>& r) { return front_description(r) == "Three"; }, kWaitMs))
      << run.dump();
  rows = run.rows();
  ASSERT_NE(rows[14].find("10:02am"), std::string::npos) << "brought back only at 10:03: " << rows[14];
  ASSERT_TRUE(run.seen("Calendar Alarm.")) << run.dump();
  rows = run.rows();
  EXPECT_NE(rows[14].find("10:03am"), std::string::npos) << rows[14];
  ASSERT_TRUE(wait_until([&] { return bells(slurp(transcript)) >= 1; }, kWaitMs));
  ASSERT_TRUE(run.exit()) << run.dump();
  EXPECT_EQ(bells(slurp(transcript)), 1u);
  // On disk: the appointment brought back, the other one gone.
  CalendarFile saved = read_calendar(dir.path / "calndr.cds");
  ASSERT_EQ(saved.entries.size(), 1u);
  EXPECT_EQ(dates_of(saved, "Three"), std::vector<DateTime>{date_make(1985, 5, 15, 10, 3) | kAlarmFlag});
}

// Alt-C of a dated card with an alarm and of a weekly one into OTHER: that
// directory's Calendar, read after the exit, has the dated copy keyed at
// its date and alarm, and the weekly copy with its occurrences from the
// next Tuesday to half a year ahead.
TEST(CalendarChangesEndToEnd, CalendarCardsCopiedWithAltCAreKeyedFromTheirDates) {
  if (tools_missing()) GTEST_SKIP() << "OMBREL_BINARY, tmux and libfaketime are needed";
  TestDir dir("copied-calendar");
  write_calendar_cards(dir.path, {{"5-20-85 9:00am alarm", "Dated"}, {"weekly tue 9am", "Weekly"}});
  fs::create_directory(dir.path / "OTHER");
  TmuxServer tmux;
  Session run{tmux, "copy"};
  tmux.start(run.name, dir.path, program_copy_without_omsg(dir.path), "1985-05-15 10:00:00");
  ASSERT_TRUE(run.seen("Phone Book")) << run.dump();
  tmux.keys(run.name, "F2");
  tmux.literal(run.name, "c");
  ASSERT_TRUE(tmux.wait(
      run.name,
      [](const std::vector<std::string>& r) {
        return front_description(r) == "Dated" || front_description(r) == "Weekly";
      },
      kWaitMs))
      << run.dump();
  for (const char* description : {"Dated", "Weekly"}) {
    SCOPED_TRACE(description);
    // The card in front, one way or the other round the stack.
    for (int i = 0; i < 3 && front_description(run.rows()) != description; ++i) {
      tmux.keys(run.name, "PageDown");
      tmux.wait(
          run.name, [&](const std::vector<std::string>& r) { return front_description(r) == description; }, 3000);
    }
    ASSERT_EQ(front_description(run.rows()), description) << run.dump();
    tmux.keys(run.name, "M-c");
    ASSERT_TRUE(run.seen("Copy front card where?")) << run.dump();
    tmux.literal(run.name, "OTHER");
    tmux.keys(run.name, "Enter");
    ASSERT_TRUE(tmux.wait(
        run.name,
        [&](const std::vector<std::string>& r) {
          return !shows(r, "Copy front card where?") && front_description(r) == description;
        },
        kWaitMs))
        << run.dump();
    EXPECT_FALSE(shows(run.rows(), "Cannot copy card.")) << run.dump();
  }
  ASSERT_TRUE(run.exit()) << run.dump();

  CalendarFile other = read_calendar(dir.path / "OTHER" / "calndr.cds");
  ASSERT_EQ(other.slots, 2);
  EXPECT_EQ(dates_of(other, "Dated"), std::vector<DateTime>{date_make(1985, 5, 20, 9, 0) | kAlarmFlag});
  const std::vector<DateTime> weekly = dates_of(other, "Weekly");
  ASSERT_TRUE(weekly_series(weekly)) << weekly.size() << " entries";
  EXPECT_EQ(date_minutes(weekly.front()), date_minutes(date_make(1985, 5, 21, 9, 0)));
  EXPECT_EQ(weekly.size(), 27u);
  // And the card directory's own Calendar is as it was: two cards.
  EXPECT_EQ(read_calendar(dir.path / "calndr.cds").slots, 2);
}

// A weekly appointment typed on 15 May 1985 has its occurrences to about
// half a year ahead; started again 60 days later, the program carries them on to
// half a year past that day, and the exit writes them.
TEST(CalendarChangesEndToEnd, WeeklyAppointmentIsCarriedOnAtALaterStart) {
  if (tools_missing()) GTEST_SKIP() << "OMBREL_BINARY, tmux and libfaketime are needed";
  TestDir dir("weekly-start");
  write_calendar_cards(dir.path, {{"", "Weekly"}});
  TmuxServer tmux;
  {
    Session run{tmux, "typed"};
    tmux.start(run.name, dir.path, program_copy_without_omsg(dir.path), "1985-05-15 10:00:00");
    ASSERT_TRUE(run.seen("Phone Book")) << run.dump();
    tmux.keys(run.name, "F2");
    tmux.literal(run.name, "c");
    ASSERT_TRUE(run.seen("Weekly")) << run.dump();
    tmux.keys(run.name, "Home Home");
    tmux.literal(run.name, "weekly tue 9am");
    tmux.keys(run.name, "Down");
    ASSERT_TRUE(run.exit()) << run.dump();
  }
  const std::vector<DateTime> typed = dates_of(read_calendar(dir.path / "calndr.cds"), "Weekly");
  ASSERT_TRUE(weekly_series(typed)) << typed.size() << " entries";
  EXPECT_EQ(date_minutes(typed.front()), date_minutes(date_make(1985, 5, 21, 9, 0)));
  // About half a year ahead: short of where the later start carries it.
  EXPECT_GE(date_minutes(typed.back()), date_minutes(date_make(1985, 11, 7, 10, 0)));
  EXPECT_LE(date_minutes(typed.back()), date_minutes(date_make(1985, 11, 21, 10, 0)));

  {
    Session run{tmux, "later"};
    tmux.start(run.name, dir.path, program_copy_without_omsg(dir.path), "1985-07-14 10:00:00");
    ASSERT_TRUE(run.seen("Phone Book")) << run.dump();
    ASSERT_TRUE(run.exit()) << run.dump();
  }
  const std::vector<DateTime> later = dates_of(read_calendar(dir.path / "calndr.cds"), "Weekly");
  ASSERT_TRUE(weekly_series(later)) << later.size() << " entries";
  // The earlier occurrences stay; the last is within the week before half
  // a year (183 days) past 14 July.
  EXPECT_EQ(later.front(), typed.front());
  const DateTime horizon = date_make(1986, 1, 13, 10, 0);
  EXPECT_LE(date_minutes(later.back()), date_minutes(horizon));
  EXPECT_GT(date_minutes(later.back()), date_minutes(horizon) - kMinutesPerWeek);
}
