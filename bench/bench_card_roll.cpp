// Rolling through a full Phone Book of 499 cards on the headless screen,
// with the card file on disk in a temporary directory mapped as drive C:.
//
//   BM_HeldPgDn            one display follows a held PgDn once round the
//                          file: a new PgDn waits at every step, so only
//                          line 0 of one card is read per step
//   BM_PgDnOneAtATime      the command loop rolls one card and the display
//                          finds no further key waiting: line 0 of the new
//                          card behind and lines 1-3 of the front card
//
// Counters: steps per second (items_per_second) and disk bytes and read
// calls per step, counted from this thread's rchar and syscr in
// /proc/thread-self/io (every read(2) the program makes, less what reading
// that file costs).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cardui/card_display.h"
#include "core/run.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/card_text.h"
#include "cards/managed_file.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "pc/clock.h"
#include "pc/drives.h"
#include "pc/idle.h"
#include "pc/keyboard.h"
#include "pc/timer.h"
#include "pc/video.h"
#include "system/dos.h"
#include "tests/card_fixtures.h"

namespace {
constexpr int kCards = 499;

int g_keys_to_deliver = 0;

// The held key: each poll that finds nothing to read gets the next PgDn.
void deliver_pgdn(std::int64_t) {
  if (g_keys_to_deliver > 0) {
    --g_keys_to_deliver;
    key_put(kKeyPgDn);
  }
}

struct Setup {
  std::filesystem::path dir;
  Setup() {
    clock_use_virtual(1985, 5, 15, 10, 0, 0);
    drives_reset();
    program_reset(false);
    dir = std::filesystem::temp_directory_path() / ("ombrel-bench-roll-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    drives_map('C', dir.c_str());
    write_phone_book(dir, kCards);
    if (card_file_open(kPhoneBook) != kCardFileOpened) std::abort();
    card_display(card_file_of(kPhoneBook), true);
  }
  ~Setup() {
    g_idle.headless_wait = nullptr;
    card_file_select(kSelectCloseAll);
    dos_reset();
    std::filesystem::remove_all(dir);
  }
};

void report(benchmark::State& state, const ReadSample& before, const ReadSample& after, long long steps) {
  state.SetItemsProcessed(steps);
  if (before.bytes < 0 || after.bytes < 0 || steps == 0) return;
  double bytes = static_cast<double>(read_bytes_between(before, after));
  double calls = static_cast<double>(read_calls_between(before, after));
  state.counters["disk_bytes_per_step"] = bytes / static_cast<double>(steps);
  state.counters["reads_per_step"] = calls / static_cast<double>(steps);
}

void BM_HeldPgDn(benchmark::State& state) {
  Setup setup;
  CardFile& f = card_file_of(kPhoneBook);
  g_idle.headless_wait = deliver_pgdn;
  long long steps = 0;
  ReadSample before = read_sample();
  for (auto _ : state) {
    // The command loop took the first PgDn; the display follows the rest.
    f.front = static_cast<std::int16_t>((f.front + 1) % kCards);
    g_keys_to_deliver = kCards - 1;
    card_display(f, true);
    steps += kCards;
  }
  ReadSample after = read_sample();
  report(state, before, after, steps);
}
BENCHMARK(BM_HeldPgDn)->Unit(benchmark::kMillisecond);

void BM_PgDnOneAtATime(benchmark::State& state) {
  Setup setup;
  CardFile& f = card_file_of(kPhoneBook);
  long long steps = 0;
  ReadSample before = read_sample();
  for (auto _ : state) {
    f.front = static_cast<std::int16_t>((f.front + 1) % kCards);
    card_display(f, true);
    ++steps;
  }
  ReadSample after = read_sample();
  report(state, before, after, steps);
}
BENCHMARK(BM_PgDnOneAtATime);
}  // namespace

BENCHMARK_MAIN();
