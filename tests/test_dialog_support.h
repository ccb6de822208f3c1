// Shared by the dialogue tests: a harness with the dialogue state reset,
// keys delivered while the dialogue sleeps, and a count of error beeps
// from what the speaker rendered.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "cardui/line_input.h"
#include "cardui/status_title.h"
#include "core/keys.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "pc/keyboard.h"
#include "pc/speaker.h"
#include "tests/harness.h"

namespace dialog_test {

// BIOS key words (scan << 8 | character).
inline constexpr std::uint16_t kWordEnter = 0x1C0D;
inline constexpr std::uint16_t kWordEsc = 0x011B;
inline constexpr std::uint16_t kWordBackspace = 0x0E08;
inline constexpr std::uint16_t kWordSpace = 0x3920;
inline constexpr std::uint16_t kWordTab = 0x0F09;
inline constexpr std::uint16_t kWordShiftTab = 0x0F00;
inline constexpr std::uint16_t kWordLeft = 0x4B00;
inline constexpr std::uint16_t kWordRight = 0x4D00;
inline constexpr std::uint16_t kWordF1 = 0x3B00;
inline constexpr std::uint16_t kWordF2 = 0x3C00;
inline constexpr std::uint16_t kWordCtrlC = 0x2E03;
// Alt on the keyboard row: the simulated telephone keypad.
inline constexpr std::uint16_t kWordAlt5 = 0x7C00;
inline constexpr std::uint16_t kWordAltStar = 0x8200;   // Alt-minus: "*"
inline constexpr std::uint16_t kWordAltHash = 0x8300;   // Alt-equals: "#"
// A character typed with no scan code (the key-queue readers need none).
constexpr std::uint16_t ch(char c) { return static_cast<std::uint8_t>(c); }

// beep_error renders 57.6 ms + 90 ms of square wave.
inline constexpr double kBeepSamples = 0.1476 * kSpeakerRateHz;

// Steps run one after another, one at each idle sleep of the dialogue;
// the virtual clock moves on by the whole sleep first.
struct SleepScript {
  std::vector<std::function<void()>> steps;
  std::size_t next = 0;
};
inline SleepScript g_sleep_script;

inline void scripted_wait(std::int64_t timeout_us) {
  clock_advance_us(timeout_us);
  if (g_sleep_script.next < g_sleep_script.steps.size()) g_sleep_script.steps[g_sleep_script.next++]();
}

inline void push_words(const std::vector<std::uint16_t>& words) {
  for (std::uint16_t w : words) keyboard_push_word(w);
}

// A harness with the dialogue state reset; one per scenario.
struct DialogRig {
  explicit DialogRig(bool monochrome = false) : h(monochrome) {
    line_input_reset();
    status_title_reset();
    g_sleep_script = SleepScript{};
  }
  ~DialogRig() {
    g_idle.headless_wait = nullptr;
    speaker_close();
  }

  // Each step runs at one idle sleep of the code under test.
  void on_sleeps(std::vector<std::function<void()>> steps) {
    g_sleep_script.steps = std::move(steps);
    g_sleep_script.next = 0;
    g_idle.headless_wait = scripted_wait;
  }

  void record_beeps() {
    wav = (h.temp_dir() / "beeps.wav").string();
    ASSERT_EQ(speaker_open(wav.c_str()), 0);
  }
  // Error beeps heard since record_beeps (closes the recording).
  int beeps() {
    speaker_close();
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t sounding = 0;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
      if (bytes[i] != 0 || bytes[i + 1] != 0) ++sounding;
    return static_cast<int>(std::lround(static_cast<double>(sounding) / kBeepSamples));
  }

  DialogRig(const DialogRig&) = delete;
  DialogRig& operator=(const DialogRig&) = delete;

  Harness h;
  std::string wav;
};

struct DialogFixture : ::testing::Test, DialogRig {
  explicit DialogFixture(bool monochrome = false) : DialogRig(monochrome) {}
};

inline std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

}  // namespace dialog_test
