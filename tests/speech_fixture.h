// Shared fixture of the recording and playback tests: Phone Book and
// Dictation card files on a temporary drive C: (the speech directory is the
// same), a started program, and a headless front end that delivers scripted
// key events at given recorded ticks while a recording runs, so a note
// lasts an exact number of ticks.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/card_text.h"
#include "cardui/card_display.h"
#include "core/card_commands.h"
#include "core/main_loop.h"
#include "core/run.h"
#include "core/screen.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "pc/keyboard.h"
#include "pc/timer.h"
#include "speech/speech_file.h"
#include "speech/speech_tick.h"
#include "system/board.h"
#include "system/console_hooks.h"
#include "system/dos.h"
#include "system/tick_hook.h"
#include "tests/harness.h"
#include "tests/test_card_fixture.h"

// One scripted keyboard happening at recorded tick `tick` (0 = before the
// first recorded tick): a key word pressed (with the scan code of its key)
// or a key released.
struct ScriptEvent {
  int tick;
  bool press;
  std::uint16_t word;  // press: the BIOS key word
  std::uint8_t scan;   // the key's make code
};

struct SpeechScript {
  std::vector<ScriptEvent> events;
  std::size_t next = 0;
  std::uint64_t start = 0;  // tick count when the recording began
  bool started = false;
};

inline SpeechScript g_script;

inline void scripted_wait(std::int64_t timeout_us) {
  SpeechScript& s = g_script;
  if (g_board.tick_mode == kTickRecording && !s.started) {
    s.started = true;
    s.start = timer_tick_count();
  }
  if (s.started) {
    // Once the recording has ended (a full disk) the rest comes at once.
    auto recorded = g_board.tick_mode == kTickRecording ? static_cast<int>(timer_tick_count() - s.start) : INT32_MAX;
    while (s.next < s.events.size() && s.events[s.next].tick <= recorded) {
      const ScriptEvent& e = s.events[s.next++];
      KeyEvent k;
      k.kind = e.press ? KeyEvent::Kind::Press : KeyEvent::Kind::Release;
      k.word = e.press ? e.word : 0;
      k.scan = e.scan;
      keyboard_deliver(k);
    }
  }
  if (timeout_us > 0) clock_advance_us(timeout_us);
}

// A note key: pressed at `from`, released at `to` (it sounds `to - from`
// ticks).
inline void script_note(char c, int from, int to) {
  auto scan = static_cast<std::uint8_t>(0x10 + (c & 0x1F));  // any distinct make code
  g_script.events.push_back({from, true, static_cast<std::uint16_t>((scan << 8) | static_cast<std::uint8_t>(c)), scan});
  g_script.events.push_back({to, false, 0, scan});
}
inline void script_word(std::uint16_t word, int at) {
  auto scan = static_cast<std::uint8_t>(word >> 8);
  g_script.events.push_back({at, true, word, scan});
  g_script.events.push_back({at, false, 0, scan});
}
inline constexpr std::uint16_t kWordEsc = 0x011B;
inline constexpr std::uint16_t kWordAlt8 = 0x7F00;  // Alt-8: push button "8"

class SpeechTest : public ::testing::Test {
 protected:
  void SetUp() override { c = harness.temp_drive_c(); }
  void TearDown() override {
    g_idle.headless_wait = nullptr;
    console_hooks_remove();
    tick_hook_remove();
    dos_reset();
    g_system_error = SystemErrorState{};
    g_script = SpeechScript{};
  }

  void write_cards(CardFileCode code, int count) {
    std::vector<CdsEntry> list;
    for (int r = 0; r < count; ++r) {
      CardText t = test_card(code, r);
      int column = code == kInMessages ? kInName : 0;
      std::int32_t k1 = code == kOutMessages
                            ? -1
                            : name_key(std::span<const std::uint8_t>(t).subspan(static_cast<std::size_t>(column)), nullptr);
      list.push_back(CdsEntry{k1, code == kCalendar ? 0u : kIdBlank, r, false});
    }
    write_file(c / kCardFileNames[static_cast<std::size_t>(code / 2)],
               cds_bytes(code, count, list, {}, kClosedCleanly));
  }

  void start(CardFileCode code = kPhoneBook) {
    tick_hook_remove();
    console_hooks_remove();
    dos_reset();
    program_reset(false);
    g_idle.headless_wait = scripted_wait;
    char program[] = "ombrel";
    char* argv[] = {program, nullptr};
    start_read_arguments(1, argv, 1);
    main_loop_start();
    if (code != g_loop.current_code) card_file_switch(code);
  }

  CardFile& file() { return *g_command_loop.file; }
  void front(int pos) {
    file().front = static_cast<std::int16_t>(pos);
    card_display(file(), true);
  }
  // One key through the command loop, and the key it hands itself next.
  void press(KeyCode key) {
    main_loop_run_key(key);
    while (g_command_loop.next_key != 0) {
      KeyCode next = g_command_loop.next_key;
      g_command_loop.next_key = 0;
      main_loop_run_key(next);
    }
  }
  // Records the script on the front card with F10 ("7"); the key that ends
  // it is handled too.
  void record(KeyCode how = push_button(1, '7')) {
    g_script.next = 0;
    g_script.started = false;
    press(how);
    while (KeyCode k = key_get()) press(k);
    g_script = SpeechScript{};
  }
  SpeechFile& loaded() {
    EXPECT_NE(g_speech_tick.loaded, nullptr);
    return *g_speech_tick.loaded;
  }
  std::vector<SpeechEntry> entries(SpeechFile& f) {
    std::vector<SpeechEntry> out;
    for (int r = 0; r < f.header.live; ++r) out.push_back(*speech_entry(f, r));
    return out;
  }
  // The sound bytes of the whole recording, in play order.
  Bytes sound(SpeechFile& f) {
    char name[kSpeechNameBytes + 4];
    std::snprintf(name, sizeof name, "%s.spc", f.name);
    speech_close_all();
    Bytes all = read_file(c / name);
    SpeechFile* again = speech_open(&file(), kSpeechOpenPlay);
    EXPECT_NE(again, nullptr);
    Bytes out;
    for (int r = 0; r < again->header.live; ++r) {
      SpeechEntry e = *speech_entry(*again, r);
      out.insert(out.end(), all.begin() + e.position, all.begin() + e.position + e.bytes);
    }
    g_speech_tick.loaded = again;
    g_loop.recording_loaded = true;
    return out;
  }
  std::string status() { return screen_text(kRowStatus, 47, 33); }
  std::string message() {
    std::string row = screen_row(kRowMessage);
    return row.substr(0, row.find_last_not_of(' ') + 1);
  }

  Harness harness;
  std::filesystem::path c;
};
