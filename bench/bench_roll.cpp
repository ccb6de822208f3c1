// Holding PgDn through a Phone Book of 499 cards, through the whole command
// loop (poll, dispatch, commit, display) as the program runs it, with the
// card file on disk in a temporary directory mapped as drive C: and the
// terminal renderer drawing a frame wherever the program would hand one to
// the terminal (every wait for input, also the quick roll's look without
// waiting).
//
//   BM_LoopHeldPgDnKeysWaiting   the keys come faster than the program
//                                rolls: whenever it looks, a PgDn waits
//   BM_LoopHeldPgDnKeyRepeat     key repeat at 30 a second on a machine
//                                faster than that: each PgDn arrives while
//                                the program waits, after the previous
//                                step is drawn in full
//
// Counters: steps per second (items_per_second), disk bytes read per step
// (this thread's rchar from /proc/thread-self/io, less what reading that
// file costs) and terminal bytes per step (what the renderer produced).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cardui/card_display.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/card_text.h"
#include "cards/managed_file.h"
#include "core/keys.h"
#include "core/main_loop.h"
#include "core/run.h"
#include "core/startup.h"
#include "pc/clock.h"
#include "pc/drives.h"
#include "pc/idle.h"
#include "pc/keyboard.h"
#include "pc/term_screen.h"
#include "pc/video.h"
#include "system/config.h"
#include "system/dos.h"
#include "system/shutdown.h"
#include "system/startup_checks.h"
#include "tests/card_fixtures.h"

namespace {
constexpr int kCards = 499;
constexpr std::uint16_t kWordPgDn = 0x5100;
constexpr std::int64_t kKeyRepeatUs = 33333;
constexpr int kQueuedAtOnce = 40;  // the key queue holds 49

struct Frames {
  TermScreenState screen;
  std::string out;
  long long bytes = 0;
  // The key-repeat case: words still to type, one per wait.
  int words_left = 0;
};
Frames g_frames;

void present() {
  g_frames.out.clear();
  term_screen_render(g_frames.screen, g_video, g_frames.out);
  g_frames.bytes += static_cast<long long>(g_frames.out.size());
}

// The program waits for input: the terminal gets the frame. In the
// key-repeat case the next PgDn comes after a repeat interval.
void wait_for_input(std::int64_t timeout_us) {
  present();
  if (timeout_us <= 0) return;
  if (g_frames.words_left > 0) {
    clock_advance_us(kKeyRepeatUs < timeout_us ? kKeyRepeatUs : timeout_us);
    keyboard_push_word(kWordPgDn);
    --g_frames.words_left;
  } else {
    clock_advance_us(timeout_us);
  }
}

// The program as started in the directory: the command loop's start with
// its checks, the Phone Book in front.
struct Run {
  std::filesystem::path dir;
  Run() {
    clock_use_virtual(1985, 5, 15, 10, 0, 0);
    drives_reset();
    program_reset(false);
    dir = std::filesystem::temp_directory_path() / ("ombrel-bench-loop-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    drives_map('C', dir.c_str());
    write_phone_book(dir, kCards);
    char program[] = "ombrel";
    char* argv[] = {program, nullptr};
    start_read_arguments(1, argv, 1);
    g_idle.headless_wait = wait_for_input;
    main_loop_start();
    present();
  }
  ~Run() {
    g_idle.headless_wait = nullptr;
    dos_reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void report(benchmark::State& state, long long steps, long long disk, long long terminal) {
  state.SetItemsProcessed(steps);
  state.counters["disk_bytes_per_step"] = static_cast<double>(disk) / static_cast<double>(steps);
  state.counters["terminal_bytes_per_step"] = static_cast<double>(terminal) / static_cast<double>(steps);
}

void BM_LoopHeldPgDnKeysWaiting(benchmark::State& state) {
  Run run;
  long long steps = 0;
  long long disk = 0;
  long long terminal = 0;
  for (auto _ : state) {
    // Once round the file, the keys queued as they would have been by the
    // time the program looks.
    for (int done = 0; done < kCards; done += kQueuedAtOnce) {
      state.PauseTiming();
      for (int i = 0; i < kQueuedAtOnce; ++i) key_put(kKeyPgDn);
      ReadSample before = read_sample();
      long long frames_before = g_frames.bytes;
      state.ResumeTiming();
      main_loop_step();
      state.PauseTiming();
      disk += read_bytes_between(before, read_sample());
      terminal += g_frames.bytes - frames_before;
      steps += kQueuedAtOnce;
      state.ResumeTiming();
    }
  }
  report(state, steps, disk, terminal);
}
BENCHMARK(BM_LoopHeldPgDnKeysWaiting)->Unit(benchmark::kMillisecond);

void BM_LoopHeldPgDnKeyRepeat(benchmark::State& state) {
  Run run;
  long long steps = 0;
  long long disk = 0;
  long long terminal = 0;
  for (auto _ : state) {
    g_frames.words_left = kCards;
    ReadSample before = read_sample();
    long long frames_before = g_frames.bytes;
    // Each step: the wait that brings the key, the poll that reads it, the
    // roll and the full display.
    while (g_frames.words_left > 0) main_loop_step();
    main_loop_step();  // the last key
    disk += read_bytes_between(before, read_sample());
    terminal += g_frames.bytes - frames_before;
    steps += kCards;
  }
  report(state, steps, disk, terminal);
}
BENCHMARK(BM_LoopHeldPgDnKeyRepeat)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
