// Card operations through the command loop's keys: insert (F7), remove
// (F8, 333), undo (Alt-F1), copy (Alt-C), on real card files of a
// temporary drive C:, with the headless screen and the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cardui/card_operations.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/cds_format.h"
#include "cardui/card_display.h"
#include "core/card_commands.h"
#include "core/card_operation_commands.h"
#include "core/run.h"
#include "dates/periodic.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/main_loop.h"
#include "core/screen.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "dates/date_parse.h"
#include "dates/date_value.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "system/console_hooks.h"
#include "system/dos.h"
#include "system/tick_hook.h"
#include "tests/harness.h"
#include "tests/test_card_fixture.h"
#include "tests/test_card_cards.h"
#include "tests/private_tmpfs.h"
#include "tests/test_spc_files.h"
#include "speech/speech_file.h"
#include "system/shutdown.h"

namespace fs = std::filesystem;

namespace {
// Nothing to wait for in these runs: time passes and the input stays
// empty (a prompt left waiting is cancelled by its own time-out).
void headless_wait(std::int64_t timeout_us) {
  if (timeout_us > 0) clock_advance_us(timeout_us);
}

std::string message() {
  std::string row = screen_row(kRowMessage);
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

// The records of the active list and removed list of `code`.
std::vector<int> active(CardFileCode code) { return list_records(code); }
std::vector<int> removed(CardFileCode code) { return list_records(code + 1); }

std::string card_name(CardFileCode code, int pos) {
  char text[kCardTextSize];
  card_read(card_file_of(code), index_at(code, pos), 0, kCardTextSize, text);
  int column = (code == kOutMessages || code == kInMessages) ? 21 : (code == kCalendar ? 33 : 0);
  std::string s(text + column, 6);
  return s;
}

class CardOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override { c = harness.temp_drive_c(); }
  void TearDown() override {
    g_idle.headless_wait = nullptr;
    g_dos.disk_takes = nullptr;
    console_hooks_remove();
    tick_hook_remove();
    dos_reset();
    g_system_error = SystemErrorState{};
  }

  fs::path cds_path(CardFileCode code, const fs::path& dir = {}) const {
    return (dir.empty() ? c : dir) / kCardFileNames[static_cast<std::size_t>(code / 2)];
  }
  // A card file of `count` cards "Card 0" .. in record order, closed
  // cleanly; Calendar cards get the dates given.
  void write_cards(CardFileCode code, int count, const std::vector<std::uint32_t>& key2 = {},
                   const std::vector<CdsEntry>& removed_entries = {}, int slots = -1) {
    // The keys leaving each card would give it, so that the cards are in
    // order as they stand.
    std::vector<CdsEntry> list;
    for (int r = 0; r < count; ++r) {
      CardText t = test_card(code, r);
      std::int32_t k1 = -1;
      if (code != kOutMessages) {
        int column = code == kCalendar ? kCalendarLetter : (code == kInMessages ? kInName : 0);
        k1 = name_key(std::span<const std::uint8_t>(t).subspan(static_cast<std::size_t>(column)), nullptr);
      }
      std::uint32_t k2 = code == kCalendar ? 0 : kIdBlank;
      if (r < static_cast<int>(key2.size())) k2 = key2[static_cast<std::size_t>(r)];
      list.push_back(CdsEntry{k1, k2, r, false});
    }
    write_file(cds_path(code), cds_bytes(code, slots < 0 ? count : slots, list, removed_entries, kClosedCleanly));
  }
  // A fresh run's start (the card directory given, or the current one),
  // then `code` made the current card file.
  void start(CardFileCode code = kPhoneBook, const char* card_dir = nullptr) {
    tick_hook_remove();
    console_hooks_remove();
    dos_reset();
    program_reset(false);
    put_built_omsg(c);
    g_idle.headless_wait = headless_wait;
    char program[] = "ombrel";
    std::string dir = card_dir ? card_dir : "";
    char* argv[] = {program, dir.data(), nullptr};
    start_read_arguments(card_dir ? 2 : 1, argv, 1);
    main_loop_start();
    if (code != g_loop.current_code) card_file_switch(code);
  }
  // Ends a run of a table case: the files as a killed run leaves them
  // are removed, so that the next case starts on its own files.
  void end_run() {
    dos_reset();
    for (CardFileCode code : {kPhoneBook, kCalendar, kDictation, kOutMessages, kInMessages}) fs::remove(cds_path(code));
  }
  // Makes `pos` the front card and shows it, as rolling there would.
  void front(int pos) {
    file().front = static_cast<std::int16_t>(pos);
    card_display(file(), true);
  }
  CardFile& file() { return *g_command_loop.file; }
  // One key through the command loop, with the answers its prompts read
  // typed beforehand.
  void press(KeyCode key, const std::string& answers = "") {
    if (!answers.empty()) type_text(answers);
    main_loop_run_key(key);
  }
  // The card file's bytes as the next start reads them: header counts,
  // the slots and the index (bytes after the index are ignored).
  Bytes stored(CardFileCode code) {
    Bytes b = read_file(cds_path(code));
    std::size_t used = 32 + get16(b, 0) * 304u + (get16(b, 2) + get16(b, 4)) * 10u;
    b.resize(used);
    put16(b, 6, 0);  // the state word is the run's
    return b;
  }

  Harness harness;
  fs::path c;
};
}  // namespace

// F7 puts a blank card in front, before the card that was in front, in a
// new slot; it is on disk at once with its index. Out Messages keys a new
// card as undated.
TEST_F(CardOperationsTest, InsertPutsABlankCardInFront) {
  struct Case {
    CardFileCode code;
    int cards;
    int front;
    std::int32_t key1;
  };
  for (const Case& k : {Case{kPhoneBook, 0, 0, 0}, Case{kPhoneBook, 5, 2, 0}, Case{kOutMessages, 3, 1, -1}}) {
    SCOPED_TRACE(k.code * 100 + k.cards);
    write_cards(k.code, k.cards);
    start(k.code);
    front(k.front);
    press(kKeyF7);
    ASSERT_EQ(card_count(k.code), k.cards + 1);
    EXPECT_EQ(file().front, k.front);
    const IndexEntry& e = index_at(k.code, k.front);
    EXPECT_EQ(entry_record(e), k.cards);
    EXPECT_EQ(e.key1, k.key1);
    EXPECT_EQ(e.key2, 0u);
    if (k.cards > 0) {
      EXPECT_EQ(entry_record(index_at(k.code, k.front + 1)), k.front);
    }
    CardText blank;
    card_text_new(k.code, blank);
    EXPECT_EQ(file().text, blank);
    EXPECT_EQ(file().loaded, k.front);
    EXPECT_EQ(file().modified, 0);
    EXPECT_EQ(message(), "");
    // On disk: one more slot holding the blank card, the new index.
    Bytes b = read_file(cds_path(k.code));
    EXPECT_EQ(get16(b, 0), k.cards + 1);
    EXPECT_EQ(get16(b, 2), k.cards + 1);
    EXPECT_TRUE(std::equal(blank.begin(), blank.end(), b.begin() + 32 + k.cards * 304));
    IndexEntry on_disk = index_entry_decode(b.data() + 32 + (k.cards + 1) * 304 + k.front * 10);
    EXPECT_EQ(entry_record(on_disk), k.cards);
    end_run();
  }
}

// The insertions that cannot be made leave the card file as it was, in
// memory and on disk, and say why.
TEST_F(CardOperationsTest, RefusedInsertChangesNothing) {
  struct Case {
    const char* what;
    int slots;
    bool fill_index;
    bool disk_full;
    const char* text;
  };
  const Case cases[] = {
      {"499 slots", 499, false, false, kInsertNoSlotMessage},
      {"index full", 3, true, false, kInsertIndexFullMessage},
      {"disk full", 3, false, true, kInsertDiskFullMessage},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    write_cards(kPhoneBook, 3, {}, {}, k.slots);
    start();
    if (k.fill_index) {
      // The filler entries name no slot of In Messages: the index is full,
      // not sound, so its checks are off for this case.
      g_index_checks.enabled = false;
      while (g_index.count < kIndexCapacity) ASSERT_EQ(index_insert(kInMessages, 0), 0);
    }
    if (k.disk_full) g_dos.disk_takes = [](int, int count) { return count / 2; };
    Bytes before = stored(kPhoneBook);
    std::uint16_t slots = file().slots;
    press(kKeyF7);
    g_dos.disk_takes = nullptr;
    EXPECT_EQ(message(), k.text);
    EXPECT_EQ(active(kPhoneBook), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(file().slots, slots);
    EXPECT_EQ(stored(kPhoneBook), before);
    end_run();
    g_index_checks.enabled = true;
  }
}

// The program stopped in the middle of an insertion, after the header
// that counts the new slot and before the new index: the next start finds
// every card that was saved before.
TEST_F(CardOperationsTest, InsertStoppedBeforeItsIndexLosesNoCard) {
  write_cards(kPhoneBook, 3);
  int status = run_in_child([&] {
    start();
    // The flush writes the header (32 bytes), then the index of four
    // entries (40 bytes): the program is killed right before that.
    g_dos.disk_takes = [](int, int count) {
      if (count == 40) _exit(9);
      return count;
    };
    press(kKeyF7);
    return 1;
  });
  ASSERT_EQ(child_exit_code(status), 9);
  Bytes b = read_file(cds_path(kPhoneBook));
  ASSERT_EQ(get16(b, 0), 4);  // the new header is on disk
  start();
  std::vector<int> records = active(kPhoneBook);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(std::count(records.begin(), records.end(), r), 1) << r;
  for (int pos = 0; pos < card_count(kPhoneBook); ++pos) {
    if (entry_record(index_at(kPhoneBook, pos)) < 3) {
      EXPECT_EQ(card_name(kPhoneBook, pos), "Card " + std::to_string(entry_record(index_at(kPhoneBook, pos))));
    }
  }
}

// With 498 slots the next insertion gets slot 498.
TEST_F(CardOperationsTest, InsertFillsTheLastSlot) {
  write_cards(kPhoneBook, 2, {}, {}, 498);
  start();
  press(kKeyF7);
  EXPECT_EQ(entry_record(index_at(kPhoneBook, 0)), 498);
  EXPECT_EQ(file().slots, 499);
  EXPECT_EQ(get16(read_file(cds_path(kPhoneBook)), 0), 499);
}

// A real full disk: the card file on a small tmpfs, filled up, in a mount
// namespace of its own (needs the right to mount; skipped otherwise).
TEST_F(CardOperationsTest, InsertOnARealFullDisk) {
  fs::create_directory(c / "FULL");
  constexpr int kNotPermitted = kMountNotPermitted;
  int status = run_in_child([&] {
    if (!mount_private_tmpfs(c / "FULL", "size=24k")) {
      return kNotPermitted;
    }
    // Twelve cards end the file 296 bytes short of a page: the disk test
    // needs a new one, as does the new index.
    write_cards(kPhoneBook, 12);
    fs::copy_file(cds_path(kPhoneBook), c / "FULL" / "phbook.cds");
    fs::remove(cds_path(kPhoneBook));
    start(kPhoneBook, "FULL/c");
    {
      std::ofstream filler(c / "FULL" / "filler", std::ios::binary);
      std::string block(256, 'f');
      for (int i = 0; i < 64 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++i) {
      }
    }
    Bytes before = read_file(c / "FULL" / "phbook.cds");
    before.resize(32 + 12 * 314);
    put16(before, 6, 0);
    press(kKeyF7);
    if (message() != kInsertDiskFullMessage) return 1;
    if (card_count(kPhoneBook) != 12) return 2;
    Bytes after = read_file(c / "FULL" / "phbook.cds");
    after.resize(before.size());
    if (after != before) return 3;
    return 0;
  });
  if (child_exit_code(status) == kNotPermitted) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  EXPECT_EQ(child_exit_code(status), 0);
}

// Removing a card, then undoing it; removing two: only the second comes
// back, the first is destroyed; an insertion takes over the oldest removed
// slot, after which there is nothing left to undo.
TEST_F(CardOperationsTest, RemoveUndoAndTakeOver) {
  write_cards(kPhoneBook, 4);
  start();
  front(1);
  press(kKeyF8, "n");
  EXPECT_EQ(card_count(kPhoneBook), 4);
  press(kKeyF8, "y");
  EXPECT_EQ(active(kPhoneBook), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(removed(kPhoneBook), std::vector<int>{1});
  EXPECT_EQ(file().front, 1);
  EXPECT_EQ(card_name(kPhoneBook, file().front), "Card 2");
  press(kKeyAltF1);
  EXPECT_EQ(active(kPhoneBook), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(removed(kPhoneBook).empty());
  EXPECT_EQ(file().front, 1);
  EXPECT_EQ(file().modified, 1);  // it is keyed and sorted when left
  press(kKeyAltF1);
  EXPECT_EQ(message(), kUndoNothingMessage);

  // A card brought back in front of a card it does not belong before goes
  // to its sorted place.
  press(kKeyF8, "y");
  front(2);  // card 3
  ASSERT_EQ(card_restore(file()), 0);
  EXPECT_EQ(active(kPhoneBook), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(card_name(kPhoneBook, file().front), "Card 1");
  front(1);
  press(kKeyPgDn);

  // Card 3 (the last) and then card 0 go; the front wraps to the first.
  front(3);
  press(kKeyF8, "y");
  EXPECT_EQ(file().front, 0);
  press(push_button(3, '3'));  // erase and skip: no question
  EXPECT_EQ(active(kPhoneBook), (std::vector<int>{1, 2}));
  EXPECT_EQ(removed(kPhoneBook), (std::vector<int>{0, 3}));
  EXPECT_EQ(index_at(kPhoneBook + 1, 1).key2, kDestroyed);
  press(kKeyAltF1);
  EXPECT_EQ(active(kPhoneBook), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(card_restore(file()), -1);  // card 3 is destroyed

  // F7 takes over card 3's slot; nothing is left to undo.
  front(0);
  press(kKeyF8, "y");
  press(kKeyF7);
  EXPECT_EQ(active(kPhoneBook), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(removed(kPhoneBook), std::vector<int>{0});
  EXPECT_EQ(file().slots, 4);
  press(kKeyF7);  // and then card 0's, whose undo goes with it
  EXPECT_EQ(active(kPhoneBook), (std::vector<int>{0, 3, 1, 2}));
  EXPECT_TRUE(removed(kPhoneBook).empty());
  press(kKeyAltF1);
  EXPECT_EQ(message(), kUndoNothingMessage);
  // Everything is on disk as the next start reads it.
  card_file_select(kSelectCloseAll);
  index_reset();
  ASSERT_EQ(card_file_open(kPhoneBook), kCardFileOpened);
  EXPECT_EQ(active(kPhoneBook), (std::vector<int>{0, 3, 1, 2}));
}

// Undo from another card file switches back to the card file of the
// removal.
TEST_F(CardOperationsTest, UndoSwitchesToTheCardFileOfTheRemoval) {
  write_cards(kDictation, 2);
  start(kDictation);
  press(kKeyF8, "y");
  card_file_switch(kPhoneBook);
  press(push_button(3, '0'));
  EXPECT_EQ(g_loop.current_code, kDictation);
  EXPECT_EQ(active(kDictation), (std::vector<int>{0, 1}));
}

// A periodic appointment: one occurrence removed and put back by undo at
// its date; then all copies removed, and undo brings the appointment back
// with its occurrences.
TEST_F(CardOperationsTest, RemovePeriodicOccurrencesAndUndo) {
  write_cards(kCalendar, 2, {date_make(1985, 5, 1, 8, 0), 0});
  start(kCalendar);
  front(1);
  int pos = periodic_occurrences(file(), 1, date_parse("weekly tue 9am"), kLeaveInteractive);
  ASSERT_EQ(card_count(kCalendar), 28);
  front(pos + 2);
  DateTime third = index_at(kCalendar, pos + 2).key2;

  press(kKeyF8, "yn");  // sure, not all copies
  EXPECT_EQ(card_count(kCalendar), 27);
  EXPECT_TRUE(removed(kCalendar).empty());
  EXPECT_EQ(g_undo.kind, kUndoOccurrence);
  press(kKeyAltF1);
  ASSERT_EQ(card_count(kCalendar), 28);
  EXPECT_EQ(index_at(kCalendar, file().front).key2, third);
  EXPECT_EQ(entry_record(index_at(kCalendar, file().front)), 1);

  // The index has room for the occurrence only after something goes.
  press(kKeyF8, "yn");
  // The filler entries name no slot of In Messages: the index's checks are
  // off while they are in.
  g_index_checks.enabled = false;
  while (g_index.count < kIndexCapacity) ASSERT_EQ(index_insert(kInMessages, 0), 0);
  press(kKeyAltF1);
  EXPECT_EQ(message(), kUndoIndexFullMessage);
  EXPECT_EQ(card_count(kCalendar), 27);
  while (index_length(kInMessages) > 0) index_remove(kInMessages, 0);
  g_index_checks.enabled = true;

  press(kKeyF8, "yy");  // sure, all copies
  EXPECT_EQ(active(kCalendar), std::vector<int>{0});
  EXPECT_EQ(removed(kCalendar), std::vector<int>{1});
  // Undo brings it back from the occurrence that stood in front (11 June)
  // with the occurrences from the next one after now up to that date.
  press(kKeyAltF1);
  EXPECT_TRUE(removed(kCalendar).empty());
  std::vector<DateTime> dates;
  for (int i = 0; i < card_count(kCalendar); ++i) {
    if (entry_record(index_at(kCalendar, i)) == 1) dates.push_back(date_minutes(index_at(kCalendar, i).key2));
  }
  EXPECT_EQ(dates, (std::vector<DateTime>{date_make(1985, 5, 21, 9, 0), date_make(1985, 5, 28, 9, 0),
                                          date_make(1985, 6, 4, 9, 0), date_make(1985, 6, 11, 9, 0)}));
}

// A Calendar date with a period code the program never writes (6 or 7: a
// damaged or hand-edited file) is no date from the opening on: the card
// sorts first, and its removal is undone as any other card's.
TEST_F(CardOperationsTest, DamagedPeriodCodeIsNoDate) {
  for (DateTime code : {DateTime{6}, DateTime{7}}) {
    SCOPED_TRACE(code);
    write_cards(kCalendar, 3, {date_make(1985, 5, 20, 9, 0), (code << 28) | date_make(1985, 6, 1, 9, 0),
                               date_make(1985, 7, 1, 9, 0)});
    start(kCalendar);
    ASSERT_EQ(active(kCalendar), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(index_at(kCalendar, 0).key2, 0u);
    front(0);
    press(kKeyF8, "y");
    ASSERT_EQ(active(kCalendar), (std::vector<int>{0, 2}));
    press(kKeyAltF1);
    EXPECT_EQ(g_system_error.code, 0);
    EXPECT_EQ(active(kCalendar), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(index_at(kCalendar, 0).key2, 0u);
    end_run();
  }
}

// The occurrences of every periodic appointment are extended to half a
// year ahead at the start and at the idle save, after the latest one each
// has, computed from the card's date: a weekly card with one occurrence
// gets the others; a daily one whose 18 May was removed keeps it removed.
// The idle save writes them to the file; near a full index the extension
// stops short of it with the message.
TEST_F(CardOperationsTest, PeriodicAppointmentsAreExtendedHalfAYearAhead) {
  const DateTime weekly = date_with_period(date_make(1985, 5, 21, 9, 0), PeriodWeekly);
  const DateTime daily = date_with_period(0, PeriodDaily);
  auto write_calendar = [&] {
    Bytes b = cds_bytes(kCalendar, 2,
                        {{0, daily | date_make(1985, 5, 16, 8, 0), 1, false},
                         {0, daily | date_make(1985, 5, 17, 8, 0), 1, false},
                         {0, daily | date_make(1985, 5, 19, 8, 0), 1, false},
                         {0, weekly, 0, false}},
                        {}, kClosedCleanly);
    const std::string texts[] = {"Weekly Tue 9:00am", "Daily 8:00am"};
    for (int r = 0; r < 2; ++r) {
      std::string t = texts[r];
      std::copy(t.begin(), t.end(), b.begin() + 32 + r * 304);
    }
    write_file(cds_path(kCalendar), b);
  };
  // The dates of `record`'s entries, in list order.
  auto dates_of = [](int record) {
    std::vector<DateTime> out;
    for (int i = 0; i < card_count(kCalendar); ++i) {
      if (entry_record(index_at(kCalendar, i)) == record) out.push_back(index_at(kCalendar, i).key2);
    }
    return out;
  };
  // Every `step` minutes from `first` to `last`.
  auto every = [](DateTime flags, DateTime first, DateTime last, DateTime step) {
    std::vector<DateTime> out;
    for (DateTime t = first; t <= last; t += step) out.push_back(flags | t);
    return out;
  };
  auto sorted = [] {
    for (int i = 1; i < card_count(kCalendar); ++i) {
      if (date_compare(index_at(kCalendar, i - 1).key2, index_at(kCalendar, i).key2) > 0) return false;
    }
    return true;
  };

  write_calendar();
  start(kCalendar);
  // Up to 14 November 1985, 10:00: 183 days from the start.
  EXPECT_EQ(dates_of(0), every(weekly & 0xFC000000, date_make(1985, 5, 21, 9, 0), date_make(1985, 11, 12, 9, 0),
                               kMinutesPerWeek));
  std::vector<DateTime> want = {daily | date_make(1985, 5, 16, 8, 0), daily | date_make(1985, 5, 17, 8, 0)};
  for (DateTime t : every(daily, date_make(1985, 5, 19, 8, 0), date_make(1985, 11, 14, 8, 0), kMinutesPerDay)) {
    want.push_back(t);
  }
  EXPECT_EQ(dates_of(1), want);
  EXPECT_TRUE(sorted());
  EXPECT_EQ(message(), "");

  // Thirty days on, the idle save: a month more of each, on disk.
  const DateTime front_date = index_at(kCalendar, file().front).key2;
  clock_advance_us(30LL * 24 * 3600 * 1000000);
  press(kKeyAltB, " ");
  EXPECT_EQ(date_minutes(dates_of(0).back()), date_make(1985, 12, 10, 9, 0));
  EXPECT_EQ(date_minutes(dates_of(1).back()), date_make(1985, 12, 14, 8, 0));
  EXPECT_EQ(dates_of(1)[2], daily | date_make(1985, 5, 19, 8, 0));
  EXPECT_TRUE(sorted());
  EXPECT_EQ(index_at(kCalendar, file().front).key2, front_date);
  EXPECT_EQ(get16(read_file(cds_path(kCalendar)), 2), card_count(kCalendar));
  end_run();

  // An index that fills up: the extension leaves the reserve free.
  write_calendar();
  std::vector<CdsEntry> many;
  for (int i = 0; i < kIndexCapacity - kPeriodicExtendReserve - 20; ++i) many.push_back({0, kIdBlank, 0, false});
  write_file(cds_path(kPhoneBook), cds_bytes(kPhoneBook, 1, many, {}, kClosedCleanly));
  start(kCalendar);
  EXPECT_EQ(g_index.count, kIndexCapacity - kPeriodicExtendReserve);
  EXPECT_EQ(message(), kPeriodicNoSpace);
  EXPECT_TRUE(sorted());
  end_run();
}

// A past appointment that is not the first: "Also remove ALL EARLIER
// calendar cards?"; Yes removes the cards before it too, unless a key is
// pressed, which stops the series.
TEST_F(CardOperationsTest, RemoveEarlierCalendarCards) {
  struct Case {
    const char* answers;
    std::vector<int> left;
    int front;
  };
  const Case cases[] = {
      {"yn", {0, 1, 2, 4}, 3},
      {"yy", {4}, 0},
      {"yyx", {0, 1, 2, 4}, 0},  // x stops the series before it starts
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.answers);
    write_cards(kCalendar, 5,
                {date_make(1985, 5, 1, 8, 0), date_make(1985, 5, 2, 8, 0), date_make(1985, 5, 3, 8, 0),
                 date_make(1985, 5, 14, 8, 0), date_make(1985, 5, 20, 8, 0)});
    start(kCalendar);
    front(3);
    press(kKeyF8, k.answers);
    EXPECT_EQ(active(kCalendar), k.left);
    EXPECT_EQ(file().front, k.front);
    while (key_get() != 0) {
    }
    end_run();
  }
}

// Alt-C into another directory: the card file there (created when
// missing) holds a copy of the front card; the card directory's file and
// front position are as before. A directory that does not exist is
// refused.
TEST_F(CardOperationsTest, CopyIntoAnotherDirectory) {
  write_cards(kPhoneBook, 3);
  fs::create_directory(c / "OTHER");
  start();
  front(1);
  Bytes before = stored(kPhoneBook);
  press(kKeyAltC, "OTHER\r");
  EXPECT_EQ(message(), "Copy front card where? OTHER");
  EXPECT_EQ(file().front, 1);
  EXPECT_EQ(active(kPhoneBook), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(stored(kPhoneBook), before);
  EXPECT_EQ(g_card_files.open[0], true);
  Bytes copy = read_file(cds_path(kPhoneBook, c / "OTHER"));
  ASSERT_GE(copy.size(), 32u + 304 + 10);
  EXPECT_EQ(get16(copy, 0), 1);
  EXPECT_EQ(get16(copy, 2), 1);
  EXPECT_EQ(get16(copy, 6), kClosedCleanly);
  CardText card1 = test_card(kPhoneBook, 1);
  EXPECT_TRUE(std::equal(card1.begin(), card1.end(), copy.begin() + 32));
  // Left there as a typed card: keyed.
  IndexEntry there = index_entry_decode(copy.data() + 32 + 304);
  EXPECT_EQ(there.key1, name_key(std::span<const std::uint8_t>(card1).first(21), nullptr));
  EXPECT_EQ(there.key2, kIdBlank);

  // A second copy goes in front of the first one there.
  front(2);
  press(kKeyAltC, "C:\\OTHER\r");
  copy = read_file(cds_path(kPhoneBook, c / "OTHER"));
  EXPECT_EQ(get16(copy, 0), 2);
  CardText card2 = test_card(kPhoneBook, 2);
  EXPECT_TRUE(std::equal(card2.begin(), card2.end(), copy.begin() + 32 + 304));

  press(kKeyAltC, "NOWHERE\r");
  EXPECT_EQ(message(), kCopyFailedMessage);
  EXPECT_EQ(file().front, 2);
  // A drive that is not there is refused too: the card is not copied into
  // the card file it came from.
  press(kKeyAltC, "Z:\r");
  EXPECT_EQ(message(), kCopyFailedMessage);
  EXPECT_EQ(stored(kPhoneBook), before);

  // A card file there with no room: refused, and that file is left as it
  // was, closed cleanly.
  fs::create_directory(c / "FULL");
  std::vector<CdsEntry> one = {CdsEntry{0, kIdBlank, 0, false}};
  Bytes full = cds_bytes(kPhoneBook, kMaxRecordSlots, one, {}, kClosedCleanly);
  write_file(cds_path(kPhoneBook, c / "FULL"), full);
  press(kKeyAltC, "FULL\r");
  EXPECT_EQ(message(), kCopyFailedMessage);
  EXPECT_EQ(read_file(cds_path(kPhoneBook, c / "FULL")), full);
  EXPECT_FALSE(g_managed.current_only);
  EXPECT_EQ(active(kPhoneBook), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(file().front, 2);
  press(kKeyAltC, "\x1B");
  EXPECT_EQ(message(), "");
  EXPECT_EQ(stored(kPhoneBook), before);
  char here[kDirectoryBuffer];
  current_directory(here);
  EXPECT_STREQ(here, "C:\\");
}

// Alt-C of a Calendar card: the copy in the other directory's Calendar is
// keyed from its date as a card typed there: a single date is its entry's
// date (shown on that day, ringing at it), a weekly appointment saved on a
// Wednesday gets its 27 occurrences from the next Tuesday.
TEST_F(CardOperationsTest, CopiedCalendarCardIsKeyedFromItsDate) {
  struct Case {
    const char* date;
    int entries;
    DateTime first;
  };
  const DateTime weekly = static_cast<DateTime>(PeriodWeekly) << kPeriodShift;
  const Case cases[] = {
      {"5-20-85 9:00am alarm", 1, date_make(1985, 5, 20, 9, 0) | kAlarmFlag},
      {"weekly tue 9am", 27, date_make(1985, 5, 21, 9, 0) | weekly},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.date);
    write_file(cds_path(kCalendar),
               cds_of_cards(kCalendar, {card_with(kCalendar, {{kCalendarDate, k.date}, {kCalendarDescription, "Copied"}})}));
    fs::remove_all(c / "OTHER");
    fs::create_directory(c / "OTHER");
    start(kCalendar);
    press(kKeyAltC, "OTHER\r");
    EXPECT_NE(message(), kCopyFailedMessage);
    Bytes copy = read_file(cds_path(kCalendar, c / "OTHER"));
    ASSERT_GE(copy.size(), 32u + 304);
    const int slots = get16(copy, 0);
    ASSERT_EQ(slots, 1);
    ASSERT_EQ(get16(copy, 2), k.entries);
    ASSERT_GE(copy.size(), 32u + 304 + 10u * k.entries);
    std::vector<DateTime> dates;
    for (int i = 0; i < k.entries; ++i) dates.push_back(index_entry_decode(copy.data() + 32 + 304 + 10 * i).key2);
    EXPECT_EQ(dates.front(), k.first);
    EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end()));
    end_run();
  }
}

// A card's recording goes when the card is destroyed (a later removal), and
// the last removed card's recording at the exit; every other stays.
TEST_F(CardOperationsTest, RecordingsOfDestroyedAndLastRemovedCardsAreDeleted) {
  write_cards(kPhoneBook, 4);
  const char* names[] = {"phbook01.spc", "phbook02.spc", "phbook03.spc", "phbook04.spc"};
  for (const char* name : names) write_file(c / name, spc_bytes("x", 4, 0, {{600, 1, 1}}, Bytes(30, 5)));
  start();
  for (int pos = 0; pos < 4; ++pos) entry_set_speech(index_at(kPhoneBook, pos), true);
  front(1);
  SpeechFile* held = speech_open(&file(), kSpeechOpenPlay);
  ASSERT_NE(held, nullptr);
  press(kKeyF8, "y");  // card 1 removed: it may come back, its recording stays
  EXPECT_TRUE(fs::exists(c / names[1]));
  front(0);
  press(kKeyF8, "y");  // card 0 removed, card 1 destroyed
  EXPECT_FALSE(fs::exists(c / names[1]));
  EXPECT_EQ(held->name[0], '\0');  // its slot let go of
  EXPECT_TRUE(fs::exists(c / names[0]));
  // A recording changed in a slot is written back by the exit.
  front(0);  // card 2
  SpeechFile* changed = speech_open(&file(), kSpeechOpenPlay);
  ASSERT_NE(changed, nullptr);
  *speech_insert(*changed, 1) = SpeechEntry{600, 1, 1};
  shutdown(kExitNormal);
  EXPECT_FALSE(fs::exists(c / names[0]));
  EXPECT_EQ(get16(read_file(c / names[2]), 4), 2);
  EXPECT_TRUE(fs::exists(c / names[2]));
  EXPECT_TRUE(fs::exists(c / names[3]));
}

// Alt-C takes the card's recording along, as a file of the new card there;
// here the new card has the same name as the original (record 0 both).
TEST_F(CardOperationsTest, CopyTakesTheRecordingAlong) {
  write_cards(kPhoneBook, 2);
  fs::create_directory(c / "OTHER");
  Bytes sound;
  for (int i = 0; i < 20000; ++i) sound.push_back(static_cast<std::uint8_t>(i % 251));
  Bytes original = spc_bytes("phbook01", 0, 0, {{576, 12000, 30}, {-1, 0, 0}, {576 + 12000, 8000, 20}}, sound);
  write_file(c / "phbook01.spc", original);
  start();
  entry_set_speech(index_at(kPhoneBook, 0), true);
  front(0);
  press(kKeyAltC, "OTHER\r");
  EXPECT_EQ(message(), "Copy front card where? OTHER");
  EXPECT_EQ(read_file(c / "phbook01.spc"), original);
  Bytes copy = read_file(c / "OTHER" / "phbook01.spc");
  ASSERT_GE(copy.size(), 576u + 20000u);
  EXPECT_EQ(get16(copy, 0), 0);  // the original's code
  EXPECT_EQ(get16(copy, 4), 1);  // one entry
  std::int32_t at = get32(copy, 64);
  EXPECT_EQ(get32(copy, 68), 20000);
  EXPECT_EQ(get32(copy, 72), 50);
  EXPECT_TRUE(std::equal(sound.begin(), sound.end(), copy.begin() + at));
  Bytes cards = read_file(cds_path(kPhoneBook, c / "OTHER"));
  EXPECT_TRUE(entry_speech(index_entry_decode(cards.data() + 32 + 304)));
  EXPECT_FALSE(g_managed.current_only);

  // A recording that cannot be copied (no room on the disk there) fails
  // the copy with its message.
  g_dos.disk_takes = [](int, int count) { return count > 5000 ? 0 : count; };
  press(kKeyAltC, "OTHER\r");
  g_dos.disk_takes = nullptr;
  EXPECT_EQ(message(), kCopyFailedMessage);
}
