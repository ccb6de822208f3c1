// The in-process harness: a headless screen, scripted keys, the virtual
// clock and ticks stepped by hand. Every test that runs program code
// starts with a `Harness`, which resets every program-wide record; o.msg
// is then looked for only on the test's own drive.
#pragma once
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

struct Harness {
  // Virtual clock at the given local time (default: Wednesday 15 May 1985
  // 10:00), colour adapter unless `monochrome`.
  explicit Harness(bool monochrome = false, int year = 1985, int month = 5, int day = 15, int hour = 10,
                   int minute = 0, int second = 0);
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // A fresh temporary directory, removed at the end of the test.
  std::filesystem::path temp_dir();
  // The temporary directory as drive C:, at its root.
  std::filesystem::path temp_drive_c();

  std::filesystem::path temp;
};

// Row `row` of the text memory as text (code page 437 bytes as chars).
std::string screen_row(int row);
std::string screen_text(int row, int column, int count);
std::uint8_t screen_attr(int row, int column);

// Key words into the BIOS keyboard buffer.
void type_words(std::initializer_list<std::uint16_t> words);
// Text typed as plain characters (scan codes of the US layout are not
// needed by the readers of the key queue).
void type_text(const std::string& text);
// Move the virtual clock by `us` and run the ticks that fell due.
void advance_us(std::int64_t us);
void step_ticks(int n);
