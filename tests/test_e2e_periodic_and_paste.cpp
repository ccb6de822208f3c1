// The real program in tmux, its clock set with faketime: a cut recording
// pasted back after a 777 overwrite on the same card, and Calendar cards
// made daily (one dated years ahead, and one near the end of the date
// range), with the card files read back from disk after a clean exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cards/card_index.h"
#include "cards/card_text.h"
#include "dates/date_format.h"
#include "dates/date_value.h"
#include "tests/program_pty.h"
#include "tests/test_card_cards.h"
#include "tests/test_spc_files.h"
#include "tests/tmux_pane.h"

namespace fs = std::filesystem;

namespace {
constexpr char kWhen[] = "1985-05-15 10:00:00";
constexpr char kExitQuestion[] = "Exit to DOS:  Are you sure?   Yes   No";
constexpr char kNotice[] = "This date specifies a periodic appointment.";

class EndToEndPeriodicAndPaste : public ::testing::Test {
 protected:
  void SetUp() override {
    if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
    if (!have_tool("tmux") || !have_tool("faketime")) GTEST_SKIP() << "tmux and faketime are needed";
    dir = fresh_test_dir("ombrel-e2e-periodic");
    binary = program_copy_without_omsg(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::vector<std::string> screen() { return tmux.capture("run"); }
  // Row `row` from column `column` holds `text`.
  bool shows(int row, int column, const std::string& text, int timeout_ms = 10000) {
    return tmux.wait(
        "run",
        [&](const std::vector<std::string>& lines) {
          return pane_text(lines[static_cast<std::size_t>(row)], column, static_cast<int>(text.size())) == text;
        },
        timeout_ms);
  }
  std::string status() { return pane_text(screen()[14], 47, 33); }
  // The status line shows the clock: the program is ready for keys.
  bool started() {
    return tmux.wait(
        "run", [](const std::vector<std::string>& l) { return l[14].find("10:00am") != std::string::npos; }, 10000);
  }
  void exit_program() {
    tmux.keys("run", "Escape");
    // An Esc that came while a recording still played stopped it.
    if (!shows(15, 0, kExitQuestion, 3000) && status().compare(0, 10, "  Stopped:") == 0) tmux.keys("run", "Escape");
    ASSERT_TRUE(shows(15, 0, kExitQuestion)) << screen()[15] << "|" << status();
    tmux.keys("run", "y");
    ASSERT_TRUE(tmux.wait(
        "run",
        [](const std::vector<std::string>& lines) {
          for (const std::string& line : lines)
            if (line.find(std::string(kProgramEnded) + "0") != std::string::npos) return true;
          return false;
        },
        10000));
  }
  // F10 (or 777), `note` typed eight times a moment apart, Esc: the
  // recording is stored.
  void record(const std::string& start, char note) {
    tmux.keys("run", start);
    ASSERT_TRUE(shows(14, 47, "Recording:")) << status();
    const std::string notes(1, note);
    for (int i = 0; i < 8; ++i) {
      tmux.literal("run", notes);
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    ASSERT_TRUE(shows(24, 59, notes.substr(notes.size() - 1))) << screen()[24];
    tmux.keys("run", "Escape");
    ASSERT_TRUE(shows(14, 47, "  Stopped:")) << status();
  }
  // F2, then the card file's letter.
  void open_card_file(char letter) {
    tmux.keys("run", "F2");
    ASSERT_TRUE(shows(15, 0, "Card file?")) << screen()[15];
    tmux.keys("run", std::string(1, letter));
  }
  // The Calendar card in front gets `date` typed over its date field, and
  // is left with PgDn: its occurrences are made, and the periodic notice
  // shows.
  void type_date(const std::string& date) {
    for (int i = 0; i < 20; ++i) tmux.keys("run", "DC");
    ASSERT_TRUE(shows(9, 1, std::string(18, ' '))) << screen()[9];
    tmux.literal("run", date);
    ASSERT_TRUE(shows(9, 1, date)) << screen()[9];
    tmux.keys("run", "PageDown");
    EXPECT_TRUE(shows(15, 0, kNotice)) << screen()[15];
  }

  TmuxServer tmux;
  fs::path dir;
  std::string binary;
};

// The note letters of a recording's live entries in play order, each run
// of one letter given once ("xxxbbb" reads "xb").
std::string live_notes(const Bytes& spc) {
  std::vector<SpcEntry> entries;
  for (const SpcBlock& k : disk_blocks(spc))
    for (int i = 0; i < k.count; ++i) {
      const auto at = static_cast<std::size_t>(k.position + 12 * i);
      entries.push_back({get32(spc, at), get32(spc, at + 4), get32(spc, at + 8)});
    }
  const std::size_t erased = get16(spc, 2);
  std::string notes;
  for (std::size_t i = erased; i < entries.size(); ++i) {
    if (entries[i].position < 0) continue;
    for (std::int32_t at = entries[i].position; at < entries[i].position + entries[i].bytes; ++at) {
      const std::uint8_t v = spc.at(static_cast<std::size_t>(at));
      if (v <= 0x80) continue;  // a silence byte, a frame's zeros or its end mark
      const char note = static_cast<char>(v & 0x7F);
      if (notes.empty() || notes.back() != note) notes += note;
    }
  }
  return notes;
}

struct CalendarEntry {
  int record;
  DateTime date;
};

// The active index entries of a card file on disk.
std::vector<CalendarEntry> active_entries(const Bytes& cds) {
  const int slots = get16(cds, 0), active = get16(cds, 2);
  std::vector<CalendarEntry> out;
  for (int i = 0; i < active; ++i) {
    IndexEntry e = index_entry_decode(cds.data() + 32 + static_cast<std::size_t>(slots) * kCardTextSize +
                                      static_cast<std::size_t>(i) * kIndexEntryBytes);
    out.push_back({entry_record(e), e.key2});
  }
  return out;
}

// A Calendar file of one card dated `date` (none: an empty date field),
// "Dentist" its description.
Bytes one_appointment(DateTime date) {
  CardText t;
  card_text_new(kCalendar, t);
  if (date != 0) date_format(date, reinterpret_cast<char*>(t.data()), 20, FormatFull);
  std::memcpy(t.data() + kCalendarDescription, "Dentist", 7);
  return cds_of_cards(kCalendar, {t});
}
}  // namespace

// A card's recording b is cut whole; two recordings c and d follow, and
// 777 from the beginning records x over them; Alt-F8 then pastes the cut
// b behind x, not the c d that the overwrite erased.
TEST_F(EndToEndPeriodicAndPaste, PasteAfterAnOverwriteBringsTheCutRecording) {
  std::vector<CdsEntry> active;
  for (int r = 0; r < 2; ++r) active.push_back(CdsEntry{kCardNameKey, 0xAAAAAAAA, r, false});
  write_file(dir / "phbook.cds", cds_bytes(kPhoneBook, 2, active, {}, 0xFFFE));
  tmux.start("run", dir, binary, kWhen);
  ASSERT_TRUE(shows(9, 1, "Card 0")) << screen()[9];
  record("F10", 'b');
  tmux.keys("run", "M-4 M-4 M-4");
  ASSERT_TRUE(tmux.wait(
      "run", [](const std::vector<std::string>& l) { return pane_text(l[14], 47, 15) == "  Stopped:00000"; }, 10000))
      << status();
  tmux.keys("run", "M-F9 M-5 M-5 M-5");
  ASSERT_TRUE(tmux.wait(
      "run", [](const std::vector<std::string>& l) { return pane_text(l[14], 47, 15) != "  Stopped:00000"; }, 10000))
      << status();
  tmux.keys("run", "M-F10 M-F7");
  ASSERT_TRUE(shows(14, 47, "  Stopped:00000 Marks:00000-00000")) << status();
  record("F10", 'c');
  record("F10", 'd');
  tmux.keys("run", "M-4 M-4 M-4");
  ASSERT_TRUE(shows(14, 47, "  Stopped:00000")) << status();
  record("M-7 M-7 M-7", 'x');
  // The paste plays what it brought; Alt-8 stops that, so that the Esc
  // below is not taken as its Stop.
  tmux.keys("run", "M-F8 M-8");
  EXPECT_EQ(screen()[0].find("System Error"), std::string::npos) << screen()[0];
  exit_program();
  ASSERT_TRUE(fs::exists(dir / "phbook01.spc"));
  EXPECT_EQ(live_notes(read_file(dir / "phbook01.spc")), "xb");
}

// A Calendar card dated 1 December 1990 (five years ahead) typed over as
// "daily 9am": occurrences for the 183 days from today, not for five
// years that would fill the shared index; a Phone Book card inserted
// afterwards is saved.
TEST_F(EndToEndPeriodicAndPaste, FarDatedCardMadeDailyLeavesRoomForNewCards) {
  write_file(dir / "calndr.cds", one_appointment(date_make(1990, 12, 1, 9, 0)));
  tmux.start("run", dir, binary, kWhen);
  ASSERT_TRUE(started()) << screen()[14];
  open_card_file('c');
  ASSERT_TRUE(shows(9, 1, "Sat 12-01-90 9:00am")) << screen()[9];
  type_date("daily 9am");
  open_card_file('p');
  ASSERT_TRUE(shows(9, 1, "No Phone Book Entries")) << screen()[9];
  tmux.keys("run", "F7");
  tmux.literal("run", "Adams");
  EXPECT_TRUE(shows(9, 1, "Adams")) << screen()[9] << "|" << screen()[15];
  tmux.keys("run", "PageDown");
  exit_program();

  std::vector<CalendarEntry> entries = active_entries(read_file(dir / "calndr.cds"));
  ASSERT_EQ(entries.size(), 184u);
  for (const CalendarEntry& e : entries) EXPECT_EQ(e.record, 0);
  EXPECT_EQ(date_minutes(entries.front().date), date_make(1985, 5, 16, 9, 0));
  EXPECT_EQ(date_minutes(entries.back().date), date_make(1985, 11, 15, 9, 0));
  const Bytes phone = read_file(dir / "phbook.cds");
  ASSERT_EQ(active_entries(phone).size(), 1u);
  ASSERT_GE(phone.size(), 32u + 5u);
  EXPECT_EQ(std::string(phone.begin() + 32, phone.begin() + 37), "Adams");
}

// "daily 9am" typed on a Calendar card with the clock near the end of the
// date range (5 August 2107, 9:03am): the occurrences run up to its last
// 9am and stop; none wraps round to 1980, and each has the daily period
// and no other flag.
TEST_F(EndToEndPeriodicAndPaste, DailyCardNearTheEndOfTheDateRange) {
  struct Case {
    const char* when;
    DateTime first;
  };
  const Case cases[] = {
      {"2107-08-04 10:00:00", date_make(2107, 8, 5, 9, 0)},
      {"2107-05-01 10:00:00", date_make(2107, 5, 2, 9, 0)},
  };
  const DateTime last = date_make(2107, 8, 5, 9, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    tmux.end("run");
    write_file(dir / "calndr.cds", one_appointment(0));
    tmux.start("run", dir, binary, c.when);
    ASSERT_TRUE(started()) << screen()[14];
    open_card_file('c');
    ASSERT_TRUE(shows(9, 34, "Dentist")) << screen()[9];
    type_date("daily 9am");
    exit_program();

    std::vector<CalendarEntry> entries = active_entries(read_file(dir / "calndr.cds"));
    ASSERT_EQ(entries.size(), (last - c.first) / kMinutesPerDay + 1);
    for (const CalendarEntry& e : entries) {
      EXPECT_EQ(e.record, 0);
      EXPECT_EQ(date_split(e.date).year, 2107) << std::hex << e.date;
      EXPECT_EQ(e.date & 0xFC000000, static_cast<DateTime>(PeriodDaily) << kPeriodShift) << std::hex << e.date;
    }
    EXPECT_EQ(date_minutes(entries.front().date), c.first);
    EXPECT_EQ(date_minutes(entries.back().date), last);
  }
}
