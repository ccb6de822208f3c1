/*
 * Puts the emulated PC and the program's globals into a known state for one test, then lets it
 * type keys, move time and read the screen. A Harness runs the test on a virtual clock; its
 * destructor returns to the host clock. The free functions work on the same globals, so two live
 * Harnesses would disturb each other.
 */
#include "tests/harness.h"

#include <unistd.h>

#include <atomic>

#include "cards/card_index.h"
#include "cardui/line_input.h"
#include "cardui/status_title.h"
#include "core/help.h"
#include "core/keys.h"
#include "core/run.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "pc/clock.h"
#include "pc/drives.h"
#include "pc/idle.h"
#include "pc/keyboard.h"
#include "pc/speaker.h"
#include "pc/timer.h"
#include "pc/video.h"

namespace {
std::atomic<int> g_temp_counter{0};
}

Harness::Harness(bool monochrome, int year, int month, int day, int hour, int minute, int second) {
  clock_use_host();
  clock_use_virtual(year, month, day, hour, minute, second);
  drives_reset();
  g_speaker = SpeakerState{};
  program_reset(monochrome);
  g_index_checks.enabled = true;
  // A test's o.msg is one it puts on its drive: neither the one built
  // beside the test program nor an installed one is looked for (a test
  // before may have pointed the directories somewhere).
  g_help.program_directory.clear();
  g_help.data_directory.clear();
}

Harness::~Harness() {
  if (!temp.empty()) {
    std::error_code ec;
    // The error_code form does not throw on a file system error, which in a destructor would end
    // the test program.
    std::filesystem::remove_all(temp, ec);
  }
  clock_use_host();
}

std::filesystem::path Harness::temp_dir() {
  if (temp.empty()) {
    temp = std::filesystem::temp_directory_path() /
           ("ombrel-test-" + std::to_string(getpid()) + "-" + std::to_string(g_temp_counter++));
    // The process id and counter separate running tests, but a reused id can meet an old
    // directory, so it is emptied first.
    std::filesystem::remove_all(temp);
    std::filesystem::create_directories(temp);
  }
  return temp;
}

std::filesystem::path Harness::temp_drive_c() {
  std::filesystem::path dir = temp_dir();
  drives_map('C', dir.c_str());
  return dir;
}

std::string screen_text(int row, int column, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s.push_back(static_cast<char>(video_char_at(row, column + i)));
  return s;
}

std::string screen_row(int row) { return screen_text(row, 0, kScreenColumns); }

std::uint8_t screen_attr(int row, int column) { return video_attr_at(row, column); }

void type_words(std::initializer_list<std::uint16_t> words) {
  for (std::uint16_t w : words) keyboard_push_word(w);
}

void type_text(const std::string& text) {
  // Without the cast a signed char 0xE9 would be pushed as 0xFFE9.
  for (char c : text) keyboard_push_word(static_cast<std::uint8_t>(c));
}

void advance_us(std::int64_t us) {
  clock_advance_us(us);
  timer_run_due();
}

void step_ticks(int n) {
  for (int i = 0; i < n; ++i) {
    std::int64_t next = timer_next_tick_us();
    std::int64_t now = clock_monotonic_us();
    // With the next tick at 500 and now at 420, the clock moves 80; a tick already due leaves it
    // alone.
    if (next > now) clock_advance_us(next - now);
    timer_run_due();
  }
}
