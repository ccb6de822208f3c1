// A script of keys for whole runs in-process, one step for each time the
// program waits for input: the step's check sees the screen as the user
// would, then its key is typed. With no step left the run ends
// (WaitScriptEnded) after three seconds of waiting. Install `wait_script_wait`
// as the idle sleep's headless front end and reset `g_wait_script`.
#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "pc/clock.h"
#include "pc/keyboard.h"

struct WaitScriptEnded {};

struct WaitStep {
  std::uint16_t word = 0;
  std::function<void()> check;
};

struct WaitScript {
  std::deque<WaitStep> steps;
  std::int64_t waited_us = 0;  // waited since the last step
};

inline WaitScript g_wait_script;

inline void wait_script_wait(std::int64_t timeout_us) {
  if (timeout_us <= 0) return;
  clock_advance_us(timeout_us);
  if (g_wait_script.steps.empty()) {
    g_wait_script.waited_us += timeout_us;
    if (g_wait_script.waited_us > 3'000'000) throw WaitScriptEnded{};
    return;
  }
  WaitStep now = std::move(g_wait_script.steps.front());
  g_wait_script.steps.pop_front();
  if (now.check) now.check();
  if (now.word != 0) keyboard_push_word(now.word);
}

// The whole text of a file.
inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
