// The command loop in-process: whole runs of `main_loop` on the headless
// screen with scripted keys and the virtual clock, each ending with the
// Exit command (ProgramExit) or with the end of its script.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "cardui/card_display.h"
#include "cardui/message_line.h"
#include "cardui/status_title.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/managed_file.h"
#include "cards/next_alarm.h"
#include "core/card_commands.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/main_loop.h"
#include "core/phone_commands.h"
#include "core/poll.h"
#include "core/screen.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "dates/date_value.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "pc/keyboard.h"
#include "pc/speaker.h"
#include "phone/modem_dial.h"
#include "system/board.h"
#include "system/config.h"
#include "system/console_hooks.h"
#include "system/dos.h"
#include "system/shutdown.h"
#include "system/startup_checks.h"
#include "system/tick_hook.h"
#include "tests/harness.h"
#include "tests/test_card_fixture.h"
#include "tests/loop_script.h"

class MainLoopTest : public LoopTest {};

TEST_F(MainLoopTest, ExitQuestionNoKeepsEverythingAndYesEndsTheRun) {
  std::string asked;
  std::string after_no;
  bool config_written_early = true;
  std::uint16_t open_state = 0xFFFF;
  keys({kWordEsc});
  key_then_check(kWordN, [&] { asked = screen_row(kRowMessage); });
  key_then_check(kWordEsc, [&] {
    after_no = screen_row(kRowMessage);
    config_written_early = std::filesystem::exists(c / "o.cnf");
    open_state = state_word(kPhoneBook);
  });
  keys({kWordY});

  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(status, kExitOk);
  EXPECT_EQ(asked.substr(0, 38), "Exit to DOS:  Are you sure?   Yes   No");
  // "No" keeps the program running: nothing saved, the file still open.
  EXPECT_EQ(after_no.find("Yes"), std::string::npos) << after_no;
  EXPECT_FALSE(config_written_early);
  EXPECT_EQ(open_state, 0);
  // The exit closed all five files cleanly and wrote o.cnf.
  for (CardFileCode code : {kPhoneBook, kCalendar, kDictation, kOutMessages, kInMessages}) {
    ASSERT_TRUE(std::filesystem::exists(cds_path(code))) << code;
    EXPECT_EQ(state_word(code), kClosedCleanly) << code;
  }
  EXPECT_EQ(std::filesystem::file_size(c / "o.cnf"), 76u);
}

TEST_F(MainLoopTest, RollWrapsRoundBothEnds) {
  write_cards(kPhoneBook, 3);
  std::vector<int> fronts;
  std::vector<std::string> shown;
  auto note = [&] {
    fronts.push_back(card_file_of(kPhoneBook).front);
    shown.push_back(row_text(9, 1, 6));
  };
  key_then_check(kWordPgDn, note);
  key_then_check(kWordPgDn, note);
  key_then_check(kWordPgDn, note);
  key_then_check(kWordPgUp, note);
  key_then_check(kWordEsc, note);
  keys({kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(fronts, (std::vector<int>{0, 1, 2, 0, 2}));
  EXPECT_EQ(shown, (std::vector<std::string>{"Card 0", "Card 1", "Card 2", "Card 0", "Card 2"}));
}

TEST_F(MainLoopTest, RollOnAnEmptyFileStaysAtZero) {
  int front = -1;
  std::string shown;
  keys({kWordPgUp, kWordPgDn, kWordPgUp});
  key_then_check(kWordEsc, [&] {
    front = card_file_of(kPhoneBook).front;
    shown = row_text(9, 1, 21);
  });
  keys({kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(front, 0);
  EXPECT_EQ(shown, "No Phone Book Entries");
}

TEST_F(MainLoopTest, SwitchMenuLettersAndLastFile) {
  struct Case {
    std::uint16_t letter;
    CardFileCode code;
    const char* title;
  };
  const Case cases[] = {
      {0x2E63, kCalendar, "Calendar    "},      // 'c'
      {0x2064, kDictation, "Dictation   "},     // 'd'
      {0x186F, kOutMessages, "Out Messages"},   // 'o'
      {0x1769, kInMessages, "In Messages "},    // 'i'
      {0x1970, kPhoneBook, "Phone Book  "},     // 'p'
  };
  std::string menu;
  std::vector<int> codes;
  std::vector<std::string> titles;
  auto note = [&] {
    codes.push_back(g_loop.current_code);
    titles.push_back(row_text(kRowStatus, 33, 12));
  };
  key_then_check(kWordF2, note);
  key_then_check(cases[0].letter, [&] { menu = screen_row(kRowMessage); });
  for (std::size_t i = 1; i < std::size(cases); ++i) {
    key_then_check(kWordF2, note);
    keys({cases[i].letter});
  }
  // Alt-F2 goes back to the file before the last switch (In Messages), a
  // second Alt-F2 comes back to the Phone Book.
  key_then_check(kWordAltF2, note);
  key_then_check(kWordAltF2, note);
  // F2 then Esc keeps the current file.
  key_then_check(kWordF2, note);
  keys({kWordEsc});
  key_then_check(kWordEsc, note);
  keys({kWordY});

  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(menu.substr(0, std::strlen(kSwitchMenu)), kSwitchMenu);
  std::vector<int> want_codes = {kPhoneBook};
  std::vector<std::string> want_titles = {"Phone Book  "};
  for (const Case& k : cases) {
    want_codes.push_back(k.code);
    want_titles.push_back(k.title);
  }
  // After the two Alt-F2: In Messages, then the Phone Book again; after F2
  // and Esc still the Phone Book.
  want_codes.insert(want_codes.end(), {kInMessages, kPhoneBook, kPhoneBook});
  want_titles.insert(want_titles.end(), {"In Messages ", "Phone Book  ", "Phone Book  "});
  EXPECT_EQ(codes, want_codes);
  EXPECT_EQ(titles, want_titles);
}

TEST_F(MainLoopTest, EachFileStartsWhereItsUseDemands) {
  // Calendar: 9:00, 9:45 and 11:00 today; at 10:00 the first from 9:30 on
  // is 9:45. Out Messages: the Standard Message (id code "1") is card 2.
  write_cards(kCalendar, 3,
              {date_make(1985, 5, 15, 9, 0), date_make(1985, 5, 15, 9, 45), date_make(1985, 5, 15, 11, 0)});
  write_cards(kOutMessages, 3, {kIdBlank, kIdBlank, kIdStandard});
  write_cards(kInMessages, 3);
  std::vector<int> fronts;
  auto note = [&] { fronts.push_back(g_command_loop.file->front); };
  keys({kWordF2, 0x2E63});                 // Calendar
  key_then_check(kWordF2, note);
  keys({0x186F});                          // Out Messages
  key_then_check(kWordF2, note);
  keys({0x1769});                          // In Messages
  key_then_check(kWordPgDn, note);         // In Messages, card 1 now
  key_then_check(kWordF2, note);
  keys({0x186F, kWordF2, 0x1769});         // away and back: In Messages at 0
  key_then_check(kWordEsc, note);
  keys({kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(fronts, (std::vector<int>{1, 2, 0, 1, 0}));
}

TEST_F(MainLoopTest, ReopenPositionOfTheConfigurationIsUsedOnce) {
  write_cards(kCalendar, 3);
  Bytes config(kConfigSize, 0);
  std::array<std::uint8_t, kConfigSize> encoded{};
  ConfigRecord record;
  record.reopen_number = kCalendar + 1;
  record.reopen_front = 2;
  config_encode(record, encoded);
  config.assign(encoded.begin(), encoded.end());
  write_file(c / "o.cnf", config);

  int code = -1;
  int front = -1;
  int modified = 0;
  int after_alt_f2 = -1;
  key_then_check(kWordAltF2, [&] {
    code = g_loop.current_code;
    front = card_file_of(kCalendar).front;
    modified = card_file_of(kCalendar).modified;
  });
  // The start does not count as a switch: Alt-F2 goes to the Phone Book.
  key_then_check(kWordEsc, [&] { after_alt_f2 = g_loop.current_code; });
  keys({kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(code, kCalendar);
  EXPECT_EQ(front, 2);
  EXPECT_NE(modified, 0);  // its error shows again when it is left
  EXPECT_EQ(after_alt_f2, kPhoneBook);
  Bytes after = read_file(c / "o.cnf");
  ASSERT_EQ(after.size(), 76u);
  EXPECT_EQ(get16(after, 59), 0);  // used once: cleared at the exit
}

class MainLoopDamagedReopen : public MainLoopTest, public ::testing::WithParamInterface<int> {};

// A reopen number that names no card file (odd, too large, or negative and
// then too large) starts in the Phone Book instead of a fatal error.
TEST_P(MainLoopDamagedReopen, StartsInThePhoneBook) {
  ConfigRecord record;
  record.reopen_number = static_cast<std::int16_t>(GetParam());
  std::array<std::uint8_t, kConfigSize> encoded{};
  config_encode(record, encoded);
  write_file(c / "o.cnf", Bytes(encoded.begin(), encoded.end()));
  int code = -1;
  key_then_check(kWordEsc, [&] { code = g_loop.current_code; });
  keys({kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(code, kPhoneBook);
}

INSTANTIATE_TEST_SUITE_P(MainLoop, MainLoopDamagedReopen, ::testing::Values(4, 12, -200, 32767));

TEST_F(MainLoopTest, PushButtonCountsAboveThreeCountAsOne) {
  write_cards(kPhoneBook, 3);
  start();
  g_loop.phone_state = 0;
  CardFile& file = card_file_of(kPhoneBook);
  main_loop_run_key(push_button(4, '3'));  // "3333": save and skip, as "3"
  EXPECT_EQ(file.front, 1);
  main_loop_run_key(push_button(7, '3'));
  EXPECT_EQ(file.front, 2);
  main_loop_run_key(push_button(2, '3'));  // "33" has no command
  EXPECT_EQ(file.front, 2);
  EXPECT_EQ(row_text(kRowMessage, 0, 21), kUnrecognizedCommand);
  EXPECT_EQ(g_command_loop.play_mode, 0);
  // "3" with the handset lifted also starts push-button play.
  g_loop.phone_state = 1;
  main_loop_run_key(push_button(1, '3'));
  EXPECT_EQ(file.front, 0);
  EXPECT_EQ(g_command_loop.play_mode, 11);
}

TEST_F(MainLoopTest, StarStarStarTogglesCommandModeOnlyDuringACall) {
  start();
  // Outside a call and as a single "*" the telephone menu opens; Esc
  // cancels it.
  keys({kWordEsc, kWordEsc});
  main_loop_run_key(push_button(3, '*'));
  EXPECT_FALSE(g_loop.push_button_command_mode);
  g_loop.call_connected = true;
  main_loop_run_key(push_button(3, '*'));
  EXPECT_TRUE(g_loop.push_button_command_mode);
  main_loop_run_key(push_button(7, '*'));  // seven presses count as one: the menu, not a toggle
  EXPECT_TRUE(g_loop.push_button_command_mode);
  main_loop_run_key(push_button(3, '*'));
  EXPECT_FALSE(g_loop.push_button_command_mode);
}

TEST_F(MainLoopTest, EscStopsPlayingOrRecordingInsteadOfExiting) {
  start();
  struct Case {
    int play_mode;
    KeyCode record_key;
    bool prompt_ended;
  };
  for (const Case& k : {Case{1, 0, false}, Case{0, push_button(1, '7'), false}, Case{0, 0, true}}) {
    g_command_loop.play_mode = k.play_mode;
    g_command_loop.record_key = k.record_key;
    g_loop.prompt_ended_by_esc = k.prompt_ended;
    main_loop_run_key(kKeyEsc);  // no question asked: the run goes on
    EXPECT_EQ(g_command_loop.play_mode, 0);
    EXPECT_EQ(g_command_loop.record_key, 0);
    EXPECT_FALSE(g_loop.prompt_ended_by_esc);
    EXPECT_EQ(row_text(kRowMessage, 0, 11), "           ");
  }
}

// An Esc that cuts a spoken prompt short counts as that one Esc's stop:
// here the billing dialogue takes it (and is abandoned), so the next Esc
// at the card asks to exit and the "n" answers the question, not the card.
TEST_F(MainLoopTest, EscThatCutAPromptShortStopsOnlyOnce) {
  put_built_omsg(c);
  write_cards(kPhoneBook, 1);
  constexpr std::uint16_t kWordAltF3 = 0x6A00;
  bool prompt_playing = false;
  std::string asked;
  keys({kWordAltF3});
  // The account prompt speaks after half a second of silence.
  g_script.steps.push_back(Step{kWordEsc, [&] { prompt_playing = g_board.tick_mode == kTickPlaying; }, 700000});
  keys({kWordEsc});
  key_then_check(kWordN, [&] { asked = row_text(kRowMessage, 0, 38); });
  std::string card;
  key_then_check(kWordEsc, [&] { card = row_text(9, 1, 20); });
  keys({kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_TRUE(prompt_playing);
  EXPECT_EQ(asked, "Exit to DOS:  Are you sure?   Yes   No");
  EXPECT_EQ(card.find('n'), std::string::npos) << card;
}

// Notes typed at once after F10 are the recording's: F10 starts it
// without waiting as a push button would, and the keys after it wait in
// the keyboard for it instead of going into the card.
TEST_F(MainLoopTest, NotesTypedRightAfterF10AreRecorded) {
  write_cards(kPhoneBook, 1);
  constexpr std::uint16_t kWordF10 = 0x4400;
  std::string card_before;
  std::string card_after;
  std::string strip;
  g_script.steps.push_back(Step{0, [&] {
    card_before = row_text(9, 1, 20);
    for (std::uint16_t w : {kWordF10, std::uint16_t{'x'}, std::uint16_t{'y'}, std::uint16_t{'z'}}) keyboard_push_word(w);
  }});
  g_script.steps.push_back(Step{kWordEsc, nullptr, 1000000});
  key_then_check(kWordEsc, [&] {
    card_after = row_text(9, 1, 20);
    strip = row_text(24, 57, 3);
  });
  keys({kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(card_after, card_before);
  EXPECT_EQ(strip, "xyz");
}

// A card the field check refuses shows its first line as the check left
// it (the id code's letters as digits) while the message beeps and speaks,
// not only once the spoken prompt is over.
TEST_F(MainLoopTest, RefusedCardShowsItsCheckedLineDuringTheMessage) {
  put_built_omsg(c);
  write_cards(kPhoneBook, 2);
  bool prompt_playing = false;
  std::string message_shown;
  std::string id_shown;
  g_script.steps.push_back(Step{kWordPgDn, [&] {
    CardFile& f = card_file_of(kPhoneBook);
    std::memcpy(f.text.data() + kPhoneIdCode, "JOHN", 4);
    std::memcpy(f.text.data() + kPhoneDate, "zzz", 3);
    f.modified = 1;
  }});
  g_script.steps.push_back(Step{0, [&] {
    prompt_playing = g_board.tick_mode == kTickPlaying;
    message_shown = row_text(kRowMessage, 0, 30);
    id_shown = row_text(9, 1 + kPhoneIdCode, 4);
  }, 300000});
  g_script.steps.push_back(Step{kWordEsc, nullptr, 3000000});
  keys({kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_TRUE(prompt_playing);
  EXPECT_EQ(message_shown, "Cannot interpret date or time.");
  EXPECT_EQ(id_shown, "5646");
}

TEST_F(MainLoopTest, CtrlEnterDropsOneMoreQueuedCtrlEnter) {
  start();
  key_put(kKeyCtrlEnter);
  key_put(kKeyCtrlEnter);
  main_loop_run_key(kKeyCtrlEnter);
  EXPECT_EQ(key_get(), kKeyCtrlEnter);
  EXPECT_EQ(key_get(), kKeyNone);
}

TEST_F(MainLoopTest, LockAndUndoOfTheCardText) {
  write_cards(kPhoneBook, 1);
  start();
  CardFile& file = card_file_of(kPhoneBook);
  main_loop_run_key('X');  // typed while no typing target: still the card editor
  EXPECT_EQ(row_text(9, 1, 6), "Xard 0");
  main_loop_run_key(kKeyAltU);
  EXPECT_EQ(row_text(9, 1, 6), "Card 0");
  EXPECT_EQ(file.modified, 0);
  main_loop_run_key(kKeyAltL);
  EXPECT_EQ(g_loop.lock_mask, 1);
  main_loop_run_key('X');
  EXPECT_EQ(row_text(9, 1, 6), "Card 0");
}

// Down on line 0 of a changed card asks for a redraw; the loop serves it
// once, and what was typed on the card stays.
TEST_F(MainLoopTest, RedrawRequestOfAChangedFirstLineIsServedOnce) {
  write_cards(kPhoneBook, 1);
  start();
  CardFile& file = card_file_of(kPhoneBook);
  main_loop_run_key('X');
  main_loop_run_key(kKeyDown);
  EXPECT_NE(file.modified, -1);
  main_loop_run_key('Y');  // line 1
  main_loop_run_key(kKeyNone);
  EXPECT_EQ(row_text(9, 1, 6), "Xard 0");
  EXPECT_EQ(row_text(10, 2, 1), "Y");  // below the cursor column
}

TEST_F(MainLoopTest, LockMaskIsKeptInTheConfiguration) {
  keys({kWordAltL, kWordEsc, kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(get16(read_file(c / "o.cnf"), 71), 1);
}

TEST_F(MainLoopTest, FiveIdleMinutesSaveTheCardFiles) {
  write_cards(kCalendar, 2);
  std::uint16_t before = 0;
  std::uint16_t after = 0;
  std::uint16_t current_after = 0xFFFF;
  bool config_after = false;
  std::string front_after;
  keys({kWordF2, 0x2E63});  // Calendar, then the Phone Book: both opened
  keys({kWordAltF2});
  g_script.steps.push_back(Step{0, [&] { before = state_word(kCalendar); }, 299LL * 1000000});
  // The banner shows from the fifth idle minute on; a key ends it.
  g_script.steps.push_back(Step{kWordSpace, nullptr, 3LL * 1000000});
  g_script.steps.push_back(Step{0, [&] {
    after = state_word(kCalendar);
    current_after = state_word(kPhoneBook);
    config_after = std::filesystem::exists(c / "o.cnf");
    front_after = row_text(9, 1, 21);
  }});
  keys({kWordEsc, kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(before, 0);
  EXPECT_EQ(after, kClosedCleanly);
  EXPECT_EQ(current_after, 0);  // the current file is open again
  EXPECT_TRUE(config_after);
  EXPECT_EQ(front_after, "No Phone Book Entries");
}

TEST_F(MainLoopTest, AltBSavesAtOnce) {
  std::uint16_t state = 0;
  keys({kWordAltB, kWordSpace});  // the banner, ended by a key
  key_then_check(kWordEsc, [&] { state = state_word(kDictation); });
  keys({kWordY});
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(state, kClosedCleanly);
}

// The idle save closes every card file, but each keeps its lock until the
// run ends: a second copy started after Alt-B, with the Calendar current
// (so the Phone Book stays closed), is refused at the first file and
// writes nothing into any of them.
TEST_F(MainLoopTest, CardFilesStayLockedAcrossTheIdleSave) {
  write_cards(kPhoneBook, 2);
  std::vector<Bytes> before;
  std::vector<Bytes> after;
  int second_copy = -1;
  keys({kWordF2, 0x2E63});  // Calendar
  keys({kWordAltB});
  key_then_check(0, [&] {
    for (const char* name : kCardFileNames) before.push_back(read_file(c / name));
    second_copy = child_exit_code(run_in_child([] {
      // A fresh program in its own process (the parent's descriptors stay).
      managed_reset();
      g_dos.host_fd = dos_all_free<kDosHandleCount>();
      g_dos.lock_fd = dos_all_free<kDosLockCount>();
      index_reset();
      card_files_reset();
      if (card_files_open_all() != kCardFileInUse) return 1;
      char message[81];
      card_file_in_use_message(message);
      return std::strcmp(message, "Card file in use by another Ombrel: C:\\phbook.cds") == 0 ? 0 : 2;
    }));
    for (const char* name : kCardFileNames) after.push_back(read_file(c / name));
  });
  keys({kWordSpace, kWordEsc, kWordY});  // a key ends the banner
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(second_copy, 0);
  EXPECT_EQ(after, before);
  EXPECT_EQ(get16(before[0], 6), kClosedCleanly);  // closed by the save, not reopened
  for (CardFileCode code : {kPhoneBook, kCalendar, kDictation, kOutMessages, kInMessages}) {
    EXPECT_EQ(state_word(code), kClosedCleanly) << code;
  }
}

// After an improper exit the notice is on the first card screen's message
// line, with one error beep, and stays as a message does.
TEST_F(MainLoopTest, ImproperExitNoticeIsOnTheFirstCardScreen) {
  std::vector<CdsEntry> active = {{kCardNameKey, kIdBlank, 0, false}, {kCardNameKey, kIdBlank, 1, false}};
  write_file(cds_path(kPhoneBook), cds_bytes(kPhoneBook, 2, active, {}, kStateOpen));
  std::filesystem::copy_file(OMBREL_BUILT_OMSG, c / "o.msg");  // no warning beeps for a missing one
  const std::string wav = (c / "beeps.wav").string();
  ASSERT_EQ(speaker_open(wav.c_str()), 0);
  std::string message;
  std::string front;
  std::string later;
  key_then_check(0, [&] {
    message = screen_row(kRowMessage);
    front = row_text(9, 1, 6);
  });
  g_script.steps.push_back(Step{0, [&] { later = screen_row(kRowMessage); }, 1000000});
  keys({kWordEsc, kWordY});
  ASSERT_EQ(run(), kRunExited);
  speaker_close();
  EXPECT_EQ(message, std::string(kImproperExitMessage) + std::string(80 - std::strlen(kImproperExitMessage), ' '));
  EXPECT_EQ(front, "Card 0");
  EXPECT_EQ(later, message);
  // The error beep renders 147.6 ms of square wave; nothing else sounds.
  Bytes samples = read_file(wav);
  std::size_t sounding = 0;
  for (std::size_t i = 44; i + 1 < samples.size(); i += 2) sounding += samples[i] != 0 || samples[i + 1] != 0;
  EXPECT_EQ(std::lround(static_cast<double>(sounding) / (0.1476 * kSpeakerRateHz)), 1);
}

// At the card screen the command loop sleeps until the earliest thing that
// can change the screen or the state, and not a safety quantum: for each
// pending happening, the length of the first sleep the loop takes. The
// clock stands at 10:00:30.25, so the status line's minute is 29.75 s away.
namespace {
std::int64_t g_first_sleep_us = -1;

void record_first_sleep(std::int64_t timeout_us) {
  if (timeout_us <= 0) return;  // a look without waiting
  g_first_sleep_us = timeout_us;
  throw ScriptEnded{};
}

struct PendingCase {
  const char* name;
  void (*arrange)(TimeOfDay now);
  std::int64_t sleep_us;
};

constexpr std::int64_t kToMinuteUs = 29750000;

const PendingCase kPendingCases[] = {
    {"Nothing", [](TimeOfDay) {}, kToMinuteUs},
    {"KeyJustHandled", [](TimeOfDay) { keyboard_push_word(kWordPgDn); }, kToMinuteUs},
    // The alarm's minute is registered too; it is never before the clock's.
    {"AlarmArmedForTenOhTwo", [](TimeOfDay) { g_next_alarm.next = date_make(1985, 5, 15, 10, 2) | kAlarmFlag; },
     kToMinuteUs},
    {"CallTimerNextSecond", [](TimeOfDay now) { g_loop.call_start = now; }, 750000},
    {"MessageAutoClear", [](TimeOfDay) { message_line("Card copied."); }, kMessageClearHundredths * 10000LL},
    {"RingTimeOut",
     [](TimeOfDay now) {
       g_command_loop.ring_count = 1;
       g_command_loop.last_ring = now;
       g_command_loop.ring_deadline = time_add(now, kRingTimeoutHundredths);
     },
     kRingTimeoutHundredths * 10000LL},
    {"PickUpDeadline",
     [](TimeOfDay now) {
       g_command_loop.pickup_start = now;
       g_command_loop.pickup_deadline = time_add(now, 800);
     },
     8000000},
    {"DialEntryEnd",
     [](TimeOfDay now) {
       g_loop.dial_entry_mode = 1;
       g_command_loop.dial_start = now;
       g_command_loop.dial_deadline = time_add(now, kDialEntryHundredths);
     },
     kDialEntryHundredths * 10000LL},
    {"AutomaticRedial",
     [](TimeOfDay now) {
       g_dial.redial_wait_start = now;
       g_dial.redial_at = time_add(now, 500);
     },
     5000000},
    {"IdleBanner",
     [](TimeOfDay now) {
       g_command_loop.idle_start = now;
       g_loop.idle_deadline = time_add(now, 300);
     },
     3000000},
};
}  // namespace

class CardScreenSleep : public LoopTest, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(CardScreenSleep, LastsUntilTheNextPendingHappening) {
  const PendingCase& pending = GetParam();
  write_cards(kPhoneBook, 2);
  start();
  // To 10:00:30.25 exactly, whatever the start took.
  clock_advance_us((10 * 3600 + 30) * 1000000LL + 250000 - g_clock.virtual_local_us % 86400000000LL);
  pending.arrange(time_now());
  g_first_sleep_us = -1;
  g_idle.headless_wait = record_first_sleep;
  try {
    for (int i = 0; i < 10; ++i) main_loop_step();
  } catch (const ScriptEnded&) {
  }
  EXPECT_EQ(g_first_sleep_us, pending.sleep_us);
}

INSTANTIATE_TEST_SUITE_P(Pending, CardScreenSleep, ::testing::ValuesIn(kPendingCases),
                         [](const ::testing::TestParamInfo<PendingCase>& param) { return param.param.name; });
