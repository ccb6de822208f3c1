// Late ticks, dropped ticks and CPU of a recording and a playback on the
// host clock, each `seconds` long (default 60).
//
// The program's own code runs as in a run without a terminal: the input
// poll runs the due ticks and sleeps until the next one in between, the
// recording writes its buffers to a real speech file, the playback reads
// them back. Notes are typed from the tick itself (a note word put into
// the BIOS buffer every few ticks), so typing costs nothing extra. Every
// tick is timed against the moment it fell due: "late" is a tick run more
// than 10 ms after that moment, "dropped" a tick the timer gave up on.
//
//   bench_speech_ticks [seconds]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cards/managed_file.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/run.h"
#include "core/startup.h"
#include "pc/clock.h"
#include "pc/drives.h"
#include "pc/keyboard.h"
#include "pc/sched_priority.h"
#include "pc/timer.h"
#include "speech/speech_file.h"
#include "speech/speech_player.h"
#include "speech/speech_tick.h"
#include "system/board.h"
#include "system/dos.h"
#include "system/tick_hook.h"

namespace {
constexpr std::int64_t kLateUs = 10000;

struct Timing {
  std::vector<std::int64_t> late_us;
  std::uint64_t first_tick = 0;
  std::uint64_t last_tick = 0;
  std::int64_t end_tick_at = 0;  // the tick at which to type Esc (recording)
  bool typing = false;
  int priority = kPriorityNormal;  // the scheduling priority the ticks ran with
};
Timing g_t;

std::int64_t due_us(std::uint64_t tick) {
  auto at = static_cast<__int128>(tick) * kTimerTickNumerator;
  return g_timer.origin_us + static_cast<std::int64_t>((at + kTimerHz1193180 - 1) / kTimerHz1193180);
}

void timed_tick() {
  std::uint64_t tick = g_timer.ticks;
  if (g_board.tick_mode != kTickStopped) {
    if (g_t.first_tick == 0) g_t.first_tick = tick;
    g_t.last_tick = tick;
    g_t.late_us.push_back(clock_monotonic_us() - due_us(tick));
    g_t.priority = g_sched_priority.raised;
    if (g_t.typing) {
      std::uint64_t n = tick - g_t.first_tick;
      static const char kTune[] = "acegikmoqsuwybdfhjlnprtvxz";
      if (static_cast<std::int64_t>(n) >= g_t.end_tick_at) keyboard_push_word(0x011B);
      else if (n % 6 == 0) keyboard_push_word(static_cast<std::uint8_t>(kTune[(n / 6) % 26]));
    }
  }
  tick_entry();
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void report(const char* what, double wall, double cpu) {
  std::vector<std::int64_t>& l = g_t.late_us;
  std::sort(l.begin(), l.end());
  auto late = std::count_if(l.begin(), l.end(), [](std::int64_t v) { return v > kLateUs; });
  std::uint64_t expected = g_t.last_tick - g_t.first_tick + 1;
  std::uint64_t dropped = expected - l.size();
  std::printf("%-9s %6zu ticks  late >10 ms: %ld  dropped: %llu  median %.2f ms  p99 %.2f ms  max %.2f ms  "
              "CPU %.3f s in %.1f s (%.2f %% of a core), %s\n",
              what, l.size(), static_cast<long>(late), static_cast<unsigned long long>(dropped),
              static_cast<double>(l[l.size() / 2]) / 1000.0, static_cast<double>(l[l.size() * 99 / 100]) / 1000.0,
              static_cast<double>(l.back()) / 1000.0, cpu, wall, 100.0 * cpu / wall,
              g_t.priority == kPriorityRealTime ? "SCHED_FIFO"
              : g_t.priority == kPriorityNice   ? "nice -10"
                                                : "normal class");
  l.clear();
  g_t.first_tick = 0;
}
}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ombrel-bench-ticks-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  clock_use_host();
  drives_reset();
  drives_map('C', dir.c_str());
  program_reset(false);
  std::strcpy(g_start.speech_directory, "C:\\");
  tick_hook_install();
  timer_set_hook(timed_tick);

  SpeechFile& file = g_speech.slot[0];
  if (speech_raw_open(file, "phbook01", 2, SpeechRaw::kCreate) != SpeechRaw::kCreated) return 1;
  file.header.compression = 0;  // 31-byte frames: the most bytes per second
  g_loop.recording_owns_keyboard = true;

  g_t.typing = true;
  g_t.end_tick_at = static_cast<std::int64_t>(seconds * 18.2);
  double c0 = cpu_seconds();
  std::int64_t t0 = clock_monotonic_us();
  speech_record(file, kSpeechNoLimit, false);
  double wall = static_cast<double>(clock_monotonic_us() - t0) / 1e6;
  report("recording", wall, cpu_seconds() - c0);
  g_t.typing = false;
  while (key_get() != 0) {
  }

  file.play = SpeechPoint{};
  speech_counters(file);
  c0 = cpu_seconds();
  t0 = clock_monotonic_us();
  speech_play(file, kSpeechNoLimit);
  wall = static_cast<double>(clock_monotonic_us() - t0) / 1e6;
  report("playback", wall, cpu_seconds() - c0);
  std::printf("recorded %d ticks in %d entries, %d bytes\n", file.total_ticks, file.header.live,
              file.header.end_of_file);
  speech_close(file);
  std::filesystem::remove_all(dir);
  return 0;
}
