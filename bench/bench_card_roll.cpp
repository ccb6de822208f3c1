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

namespace {
constexpr int kCards = 499;

struct Sample {
  long long bytes = -1, calls = 0, own_bytes = 0, own_calls = 0;
};

long long field_value(const char* text, const char* name) {
  const char* p = std::strstr(text, name);
  return p ? std::atoll(p + std::strlen(name)) : -1;
}

Sample sample() {
  Sample s;
  int fd = ::open("/proc/thread-self/io", O_RDONLY);
  if (fd < 0) return s;
  char text[1024];
  int total = 0;
  for (;;) {
    ssize_t got = ::read(fd, text + total, sizeof text - 1 - static_cast<std::size_t>(total));
    ++s.own_calls;
    if (got <= 0) break;
    total += static_cast<int>(got);
  }
  ::close(fd);
  text[total] = '\0';
  s.own_bytes = total;
  s.bytes = field_value(text, "rchar: ");
  s.calls = field_value(text, "syscr: ");
  return s;
}

void put16(std::vector<std::uint8_t>& b, std::size_t at, int v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A cleanly closed phbook.cds with `cards` cards in slot order.
void write_phone_book(const std::filesystem::path& dir, int cards) {
  std::vector<std::uint8_t> b(32, 0);
  put16(b, 0, cards);
  put16(b, 2, cards);
  put16(b, 6, 0xFFFE);
  for (int r = 0; r < cards; ++r) {
    CardText t;
    card_text_new(kPhoneBook, t);
    std::string name = "Name " + std::to_string(r);
    std::memcpy(t.data(), name.data(), name.size());
    std::string note = "Notes of card " + std::to_string(r);
    std::memcpy(t.data() + kCardLineSize, note.data(), note.size());
    b.insert(b.end(), t.begin(), t.end());
  }
  for (int r = 0; r < cards; ++r) {
    IndexEntry e;
    entry_set_record(e, r);
    std::uint8_t raw[kIndexEntryBytes];
    index_entry_encode(e, raw);
    b.insert(b.end(), raw, raw + kIndexEntryBytes);
  }
  std::ofstream out(dir / "phbook.cds", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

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
    video_reset(false);
    keyboard_reset();
    key_queues_reset();
    loop_globals_reset();
    poll_reset();
    screen_reset();
    timer_reset();
    idle_reset();
    drives_reset();
    dos_reset();
    managed_reset();
    index_reset();
    card_files_reset();
    card_display_reset();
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

void report(benchmark::State& state, const Sample& before, const Sample& after, long long steps) {
  state.SetItemsProcessed(steps);
  if (before.bytes < 0 || after.bytes < 0 || steps == 0) return;
  double bytes = static_cast<double>(after.bytes - before.bytes - before.own_bytes);
  double calls = static_cast<double>(after.calls - before.calls - before.own_calls);
  state.counters["disk_bytes_per_step"] = bytes / static_cast<double>(steps);
  state.counters["reads_per_step"] = calls / static_cast<double>(steps);
}

void BM_HeldPgDn(benchmark::State& state) {
  Setup setup;
  CardFile& f = card_file_of(kPhoneBook);
  g_idle.headless_wait = deliver_pgdn;
  long long steps = 0;
  Sample before = sample();
  for (auto _ : state) {
    // The command loop took the first PgDn; the display follows the rest.
    f.front = static_cast<std::int16_t>((f.front + 1) % kCards);
    g_keys_to_deliver = kCards - 1;
    card_display(f, true);
    steps += kCards;
  }
  Sample after = sample();
  report(state, before, after, steps);
}
BENCHMARK(BM_HeldPgDn)->Unit(benchmark::kMillisecond);

void BM_PgDnOneAtATime(benchmark::State& state) {
  Setup setup;
  CardFile& f = card_file_of(kPhoneBook);
  long long steps = 0;
  Sample before = sample();
  for (auto _ : state) {
    f.front = static_cast<std::int16_t>((f.front + 1) % kCards);
    card_display(f, true);
    ++steps;
  }
  Sample after = sample();
  report(state, before, after, steps);
}
BENCHMARK(BM_PgDnOneAtATime);
}  // namespace

BENCHMARK_MAIN();
