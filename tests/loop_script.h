// Whole runs of the command loop in-process: `main_loop` on the headless
// screen with the virtual clock, fed by a script of keys, each key typed
// once the program has waited for input for the step's delay, and checks
// that see the screen as the user would at that moment.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cards/card_file.h"
#include "cards/card_index.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "pc/keyboard.h"
#include "system/console_hooks.h"
#include "system/dos.h"
#include "system/tick_hook.h"
#include "tests/harness.h"
#include "tests/test_card_fixture.h"

namespace loop_script {
// BIOS key words.
constexpr std::uint16_t kWordPgDn = 0x5100;
constexpr std::uint16_t kWordPgUp = 0x4900;
constexpr std::uint16_t kWordF2 = 0x3C00;
constexpr std::uint16_t kWordAltF2 = 0x6900;
constexpr std::uint16_t kWordEsc = 0x011B;
constexpr std::uint16_t kWordY = 0x1579;
constexpr std::uint16_t kWordN = 0x316E;
constexpr std::uint16_t kWordAltL = 0x2600;
constexpr std::uint16_t kWordAltB = 0x3000;
constexpr std::uint16_t kWordSpace = 0x3920;

struct ScriptEnded {};

// One scripted happening: after `delay_us` of the program waiting for
// input, `check` runs (it sees the screen as the user would) and `word`, if
// any, is typed.
struct Step {
  std::uint16_t word = 0;
  std::function<void()> check;
  std::int64_t delay_us = 20000;
  // When not negative: the step comes once the virtual clock's monotonic
  // count reaches it, however long the program has waited (for checks
  // tied to the clock, such as an alarm's minute).
  std::int64_t at_us = -1;
};

struct Script {
  std::deque<Step> steps;
  std::int64_t waited_us = 0;
  // After the last step, how long the program may wait before the script
  // ends the run.
  std::int64_t tail_us = 5000000;
};

inline Script g_script;

// The headless front end: the program found nothing to do and sleeps for
// `timeout_us`. A sleep of 0 is a look without waiting (the quick roll).
inline void scripted_wait(std::int64_t timeout_us) {
  if (timeout_us <= 0) return;
  if (g_script.steps.empty()) {
    clock_advance_us(timeout_us);
    g_script.waited_us += timeout_us;
    if (g_script.waited_us > g_script.tail_us) throw ScriptEnded{};
    return;
  }
  Step& step = g_script.steps.front();
  const bool timed = step.at_us >= 0;
  std::int64_t slice = std::min(timeout_us, timed ? step.at_us - clock_monotonic_us() : step.delay_us - g_script.waited_us);
  if (slice > 0) {
    clock_advance_us(slice);
    g_script.waited_us += slice;
  }
  if (timed ? clock_monotonic_us() < step.at_us : g_script.waited_us < step.delay_us) return;
  g_script.waited_us = 0;
  Step now = std::move(step);
  g_script.steps.pop_front();
  if (now.check) now.check();
  if (now.word != 0) keyboard_push_word(now.word);
}

inline std::string row_text(int row, int column, int count) { return screen_text(row, column, count); }

constexpr int kRunExited = 0;
constexpr int kRunScriptEnded = -1;
}  // namespace loop_script
using namespace loop_script;

// The fixture of the scripted runs: drive C: in a temporary directory, the
// command line "ombrel", the scripted front end.
class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = harness.temp_drive_c();
    g_script = Script{};
    g_idle.headless_wait = scripted_wait;
    char program[] = "ombrel";
    char* argv[] = {program, nullptr};
    start_read_arguments(1, argv, 1);
  }
  void TearDown() override {
    g_idle.headless_wait = nullptr;
    console_hooks_remove();
    tick_hook_remove();
    dos_reset();
    g_system_error = SystemErrorState{};
  }

  void keys(std::initializer_list<std::uint16_t> words) {
    for (std::uint16_t w : words) g_script.steps.push_back(Step{w, nullptr});
  }
  void key_then_check(std::uint16_t word, std::function<void()> check) {
    g_script.steps.push_back(Step{word, std::move(check)});
  }
  // Runs the whole loop. kRunExited after Exit (status in `status`),
  // kRunScriptEnded when the script ran out first.
  int run() {
    try {
      main_loop();
    } catch (const ProgramExit& e) {
      status = e.status;
      return kRunExited;
    } catch (const ScriptEnded&) {
      return kRunScriptEnded;
    }
  }
  // The loop's start only, for the tests that hand it single keys.
  void start() { main_loop_start(); }

  std::filesystem::path cds_path(CardFileCode code) const {
    return c / kCardFileNames[static_cast<std::size_t>(code / 2)];
  }
  std::uint16_t state_word(CardFileCode code) const { return get16(read_file(cds_path(code)), 6); }
  // A card file of `count` cards "Card 0" .. in record order, closed cleanly.
  void write_cards(CardFileCode code, int count, std::vector<std::uint32_t> key2 = {}) {
    std::vector<CdsEntry> active;
    for (int r = 0; r < count; ++r) {
      std::uint32_t k2 = r < static_cast<int>(key2.size()) ? key2[static_cast<std::size_t>(r)] : kIdBlank;
      active.push_back(CdsEntry{0, k2, r, false});
    }
    write_file(cds_path(code), cds_bytes(code, count, active, {}, kClosedCleanly));
  }

  Harness harness;
  std::filesystem::path c;
  int status = -1;
};

