// The start of a run: the start values, the board, the tick hook, and the
// three ways a start-up check ends the program.
#include "cardui/line_input.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "pc/speaker.h"
#include "pc/timer.h"
#include "tests/test_startup_fixture.h"

namespace {

using StartupTest = RunTest;

// Each value is first set to something the start must replace, so a start that skipped one would
// leave the old value and fail its check below. Both queues get an entry for the same reason.
TEST_F(StartupTest, SetsTheStartValuesAndTakesTheMachineOver) {
  key_put(kKeyF2);
  line_event_put(kLineRing);  // a ring waiting from before
  g_loop.prompt_active = false;
  g_loop.typing_target = kPhoneBook;
  g_loop.call_start = 0x0A000000;
  g_line_input.max_length = 8;
  g_board.tick_mode = kTickPlaying;
  // On a PC the two low bits of port 0x61 gate timer 2 and drive the speaker, so 0x03 leaves a
  // tone on for the start to silence.
  port_out(0x61, 0x03);
  g_dos.verify = true;

  ASSERT_EQ(start_run(), kStartPassed);
  EXPECT_EQ(key_get(), kKeyNone);
  EXPECT_EQ(line_event_get(), 0);
  EXPECT_TRUE(g_loop.prompt_active);
  EXPECT_EQ(g_loop.typing_target, kNoTypingTarget);
  EXPECT_EQ(g_loop.call_start, -1);
  EXPECT_EQ(g_line_input.max_length, kInputMaxLength);
  EXPECT_EQ(g_board.tick_mode, kTickStopped);
  EXPECT_EQ(port_in(0x61) & 0x03, 0);
  EXPECT_FALSE(g_dos.verify);
  EXPECT_FALSE(g_screen.display_flags & kMonochrome);
  EXPECT_NE(signal_handler_of(SIGHUP), SIG_DFL) << "console hooks installed";
  EXPECT_EQ(g_timer.hook, &tick_entry);
  EXPECT_EQ(g_system_error.cleanup, &shutdown_for_system_error);
  EXPECT_EQ(g_startup_checks.stage, StartupStage::kPassed);
  // Card file codes are even, so code / 2 is the index into the open flags. The state word is read
  // back from the file, so the open mark must already be on disk and not just in memory.
  for (CardFileCode code : {kPhoneBook, kCalendar, kDictation, kOutMessages, kInMessages}) {
    EXPECT_TRUE(g_card_files.open[static_cast<std::size_t>(code / 2)]) << code;
    EXPECT_EQ(state_word(code), kStateOpen) << code;
  }
  EXPECT_FALSE(std::filesystem::exists(c / "o.cnf")) << "written only at the end";
}

TEST_F(StartupTest, SpeechDirectoryIsEnteredAndLeftAgain) {
  std::filesystem::create_directories(c / "VOICE");
  std::filesystem::create_directories(c / "WORK");
  ASSERT_EQ(change_directory("\\WORK"), 0);
  ASSERT_EQ(start_run({"\\VOICE/s", "\\WORK/c"}), kStartPassed);
  char here[kDirectoryBuffer];
  current_directory(here);
  EXPECT_STREQ(here, "C:\\WORK");
}

// The hook is a plain function without captures, so it counts in a global, which the test sets to
// zero before use.
int g_other_ticks = 0;
void other_tick() { ++g_other_ticks; }

TEST_F(StartupTest, TickHookReplacesThePreviousHookUntilRemoved) {
  g_other_ticks = 0;
  timer_set_hook(other_tick);
  tick_hook_install();
  tick_hook_install();  // a second install must not remember our own entry
  // Three ticks pass with our hook in place and leave the count at 0. The two after removal bring
  // it to 2, which shows that the earlier hook came back.
  step_ticks(3);
  EXPECT_EQ(g_other_ticks, 0) << "the previous hook is not called while ours is in place";
  EXPECT_EQ(g_timer.hook, &tick_entry);
  tick_hook_remove();
  EXPECT_EQ(g_timer.hook, &other_tick);
  step_ticks(2);
  EXPECT_EQ(g_other_ticks, 2);
  tick_hook_remove();  // nothing remembered: nothing changes
  EXPECT_EQ(g_timer.hook, &other_tick);
  // With nothing remembered, the tick_hook_remove in TearDown would leave other_tick in place for
  // later tests, so it is cleared by hand.
  timer_set_hook(nullptr);
}

TEST_F(StartupTest, BoardResetSilencesAndDiscardsLineEvents) {
  port_out(0x61, 0x03);
  g_board.tick_mode = kTickRecording;
  line_event_put_pair('5', 0x01);
  // This key is the control: a whole start empties the key queue too, but a board reset alone must
  // leave it.
  key_put(kKeyEnter);
  board_reset();
  EXPECT_EQ(port_in(0x61) & 0x03, 0);
  EXPECT_EQ(g_board.tick_mode, kTickStopped);
  EXPECT_EQ(line_event_get(), 0);
  EXPECT_EQ(key_get(), kKeyEnter) << "keys are not the board's";
}

// After a failed start: the message alone on a cleared text screen, the
// cursor below it, every hook removed, the verify flag given back.
void expect_failed_start_screen(const std::string& message) {
  // The message must fit in 80 columns, because the padding length is an unsigned subtraction that
  // would wrap for a longer one.
  EXPECT_EQ(screen_row(0), message + std::string(80 - message.size(), ' '));
  for (int row = 1; row < kScreenRows; ++row) EXPECT_EQ(screen_row(row), std::string(80, ' ')) << row;
  for (int column = 0; column < kScreenColumns; ++column) EXPECT_EQ(screen_attr(24, column), 0x07);
  int row = -1;
  int column = -1;
  bios_get_cursor(row, column);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(g_video.mode, 2);
  EXPECT_EQ(g_video.cursor_start, 6);
  EXPECT_EQ(g_video.cursor_end, 7);
  // This expects that no timer hook was set before the start, since removal puts back whatever was
  // there.
  EXPECT_EQ(g_timer.hook, nullptr);
  EXPECT_EQ(signal_handler_of(SIGHUP), SIG_DFL);
  // A start clears the verify flag, so callers set it to true before start_run. Otherwise this
  // could not tell a restored flag from one left cleared.
  EXPECT_TRUE(g_dos.verify);
}

TEST_F(StartupTest, MissingCardDirectoryEndsTheStart) {
  g_dos.verify = true;
  EXPECT_EQ(start_run({"NOSUCH/c"}), kExitStartFailed);
  expect_failed_start_screen(kStartCardDirectoryMessage);
  EXPECT_FALSE(std::filesystem::exists(c / "o.cnf"));
  // The path is in the start directory, so this also shows that the start did not fall back to
  // creating card files there.
  EXPECT_FALSE(std::filesystem::exists(cds_path(kPhoneBook)));
}

// A start refused by the card files leaves every file as it found it: the
// ones opened before the refusal and the refused one keep their bytes
// (state word included), one it created is gone again, the later ones are
// never opened.
TEST_F(StartupTest, RefusedStartLeavesTheCardFilesAsFound) {
  // One file of 400 cards is used for both Phone Book and Calendar, 800 cards together, to bring
  // on the refusal for too many.
  std::vector<CdsEntry> entries;
  for (int r = 0; r < 400; ++r) entries.push_back({0, 0, r, false});
  const Bytes big = cds_bytes(kPhoneBook, 400, entries, {}, kClosedCleanly);
  const Bytes small = cds_bytes(kPhoneBook, 1, {{0, 0, 0, false}}, {}, kClosedCleanly);
  const Bytes open_small = cds_bytes(kPhoneBook, 1, {{0, 0, 0, false}}, {}, kStateOpen);
  struct Row {
    const char* what;
    std::vector<Bytes> files;  // Phone Book, Calendar, Dictation; empty: none
    CardFileCode refused;
    const char* message;       // nullptr: the in-use message
  };
  // In the last row the Phone Book is missing, so the start creates it and must delete it again.
  // The Calendar is already marked open and must keep that mark rather than be closed cleanly.
  const Row rows[] = {
      {"too many cards", {big, big, {}}, kCalendar, kStartTooManyCardsMessage},
      {"in use", {small, small, small}, kDictation, nullptr},
      {"in use, one created and one not closed before", {{}, open_small, small}, kDictation, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // SetUp and TearDown are called by hand so that each row starts with the run's records reset,
    // as a separate test would.
    SetUp();
    for (std::size_t i = 0; i < row.files.size(); ++i) {
      // The position in the list gives the code: i = 2 becomes code 4, which cds_path halves again
      // to find the third file name. An empty entry writes no file.
      if (!row.files[i].empty()) write_file(cds_path(static_cast<CardFileCode>(2 * i)), row.files[i]);
    }
    int other = -1;
    if (row.message == nullptr) {
      // flock locks belong to the open file description, so a second open in this same process
      // conflicts with the program's own, as another copy would. The descriptor must stay open
      // until the start has been refused.
      other = ::open(cds_path(row.refused).c_str(), O_RDWR);
      ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    }
    g_dos.verify = true;
    EXPECT_EQ(start_run(), kExitStartFailed);
    // The in-use text names dictat.cds outright because both rows without a message lock
    // Dictation. A row that locks another file needs its own text.
    std::string message = row.message ? row.message : "Card file in use by another Ombrel: C:\\dictat.cds";
    expect_failed_start_screen(message);
    for (std::size_t i = 0; i < row.files.size(); ++i) {
      std::filesystem::path path = cds_path(static_cast<CardFileCode>(2 * i));
      EXPECT_EQ(std::filesystem::exists(path), !row.files[i].empty()) << i;
      if (!row.files[i].empty()) {
        EXPECT_EQ(read_file(path), row.files[i]) << i;
      }
    }
    EXPECT_FALSE(std::filesystem::exists(cds_path(kOutMessages))) << "the later files are not opened";
    EXPECT_FALSE(std::filesystem::exists(c / "o.cnf"));
    if (other >= 0) ::close(other);
    TearDown();
    // TearDown deletes no files, so the drive is emptied here to keep one row's card files out of
    // the next.
    std::filesystem::remove_all(c);
    std::filesystem::create_directories(c);
  }
}

TEST_F(StartupTest, MissingSpeechDirectoryEndsTheStartAfterTheCardFiles) {
  write_file(c / "o.cnf", config_start_bytes());
  Bytes before = read_file(c / "o.cnf");
  // The first word of the start values is 3. Changing it to 9 makes the file differ from them, so
  // a start that rewrote o.cnf with start values would be caught.
  put16(before, 0, 9);
  write_file(c / "o.cnf", before);
  g_dos.verify = true;
  EXPECT_EQ(start_run({"NOVOICE/s"}), kExitStartFailed);
  expect_failed_start_screen(kStartSpeechDirectoryMessage);
  // The card files are opened before the speech directory is checked. Unlike a refusal by a card
  // file, this failure does not put their state words back.
  for (CardFileCode code : {kPhoneBook, kCalendar, kDictation, kOutMessages, kInMessages}) {
    EXPECT_EQ(state_word(code), kStateOpen) << code << ": the next start finds the improper exit";
  }
  EXPECT_EQ(read_file(c / "o.cnf"), before) << "o.cnf left as it was";
}

// A second copy of the program on the same card files stops with a clear
// message instead of writing into files another copy has open.
TEST_F(StartupTest, CardFilesInUseEndTheStartWithTheirMessage) {
  write_file(cds_path(kPhoneBook), cds_bytes(kPhoneBook, 0, {}, {}, kClosedCleanly));
  int other = ::open(cds_path(kPhoneBook).c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  g_dos.verify = true;
  EXPECT_EQ(start_run(), kExitStartFailed);
  std::string row = screen_row(0);
  // rfind with position 0 can match only at the start of the row, so this is a test for the
  // prefix.
  EXPECT_EQ(row.rfind("Card file in use by another Ombrel: ", 0), 0u) << row;
  EXPECT_NE(row.find("phbook.cds"), std::string::npos) << row;
  // The trailing blanks are cut off so that the helper can pad the text again. Its check of row 0
  // then holds by construction, and what counts here is the rest of the screen, the cursor and the
  // hooks.
  expect_failed_start_screen(row.substr(0, row.find_last_not_of(' ') + 1));
  EXPECT_EQ(state_word(kPhoneBook), kClosedCleanly) << "the other copy's file is untouched";
  ::close(other);
}

}  // namespace
