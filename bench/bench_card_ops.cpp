// Card operations with the shared index full: 750 entries, 499 of them in
// the Phone Book and 251 in the Calendar (tests/card_fixtures.h), the card
// files on disk in a temporary directory mapped as drive C:, on the
// headless screen.
//
//   BM_TextSearchFindsNothing  F6's search for a text that is on no card:
//                         the keyed searches (id code, date, name), then the
//                         text of all 499 Phone Book cards
//   BM_InsertWithReposition    F7 in front of the first card, a name typed
//                         that sorts in the middle, the card left: the slot
//                         of the removed card taken over, the header and
//                         index flushed, the card written and moved 250
//                         places (a key waits, as after PgDn, so the notice
//                         does not hold it up)
//   BM_LeaveChangedCard   a Phone Book card whose notes changed is left:
//                         checked, keyed and written to its slot
//   BM_SaveDailyAppointment    'daily 9am' typed on a Calendar card and the
//                         card left: 184 occurrences, which fill the index
//                         to 750 entries
//
// bench_card_ops --write-files DIR clean|improper writes the same card
// files (and the three other card files, empty) into DIR instead, closed
// cleanly or as a killed run leaves them, for the start-up figures of
// bench/startup.sh.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "cardui/card_display.h"
#include "cardui/card_find.h"
#include "cardui/card_operations.h"
#include "cardui/card_file_hooks.h"
#include "cardui/card_leave.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/cds_format.h"
#include "cards/card_search.h"
#include "core/keys.h"
#include "core/run.h"
#include "pc/clock.h"
#include "pc/drives.h"
#include "system/dos.h"
#include "tests/card_fixtures.h"

namespace {
struct Setup {
  std::filesystem::path dir;
  // `calendar` appointments besides the 499 Phone Book cards.
  explicit Setup(int calendar = kFullCalendar) {
    clock_use_virtual(1985, 5, 15, 10, 0, 0);
    drives_reset();
    program_reset(false);
    card_file_hooks_register();
    dir = std::filesystem::temp_directory_path() / ("ombrel-bench-ops-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    drives_map('C', dir.c_str());
    write_full_index_files(dir, kClosedCleanly, calendar);
    if (card_file_open(kPhoneBook) != kCardFileOpened) std::abort();
    if (card_file_open(kCalendar) != kCardFileOpened) std::abort();
    if (g_index.count != kFullPhoneBook + calendar) std::abort();
  }
  ~Setup() {
    card_file_select(kSelectCloseAll);
    dos_reset();
    std::filesystem::remove_all(dir);
  }
};

void BM_LeaveChangedCard(benchmark::State& state) {
  Setup setup;
  CardFile& file = card_file_of(kPhoneBook);
  file.front = 250;
  card_display(file, true);
  std::uint8_t letter = 'a';
  for (auto _ : state) {
    file.text[kCardLineSize] = letter;
    letter = letter == 'z' ? 'a' : static_cast<std::uint8_t>(letter + 1);
    file.modified = 1;
    if (card_leave(file, kLeaveInteractive) != 0) std::abort();
  }
}
BENCHMARK(BM_LeaveChangedCard)->Unit(benchmark::kMicrosecond);

void BM_TextSearchFindsNothing(benchmark::State& state) {
  Setup setup;
  CardFile& file = card_file_of(kPhoneBook);
  card_display(file, true);
  char text[] = "zqxjv";
  for (auto _ : state) {
    if (card_find(file, text, true) != kNotFound) std::abort();
  }
}
BENCHMARK(BM_TextSearchFindsNothing)->Unit(benchmark::kMicrosecond);

// The text of the front card's name field.
void set_name(CardFile& file, const char* name) {
  std::memset(file.text.data(), ' ', 20);
  std::memcpy(file.text.data(), name, std::strlen(name));
}

// The position of the card in slot `record`.
int position_of(CardFileCode code, int record) {
  for (int i = 0; i < card_count(code); ++i) {
    if (entry_record(index_at(code, i)) == record) return i;
  }
  std::abort();
}

void BM_InsertWithReposition(benchmark::State& state) {
  Setup setup;
  CardFile& file = card_file_of(kPhoneBook);
  // One card removed first: the index stays at 750 entries and every
  // insertion takes over the removed card's slot.
  file.front = 0;
  card_display(file, true);
  card_remove(file);
  for (auto _ : state) {
    file.front = 0;
    card_display(file, true);
    if (card_insert(file) != kInsertDone) std::abort();
    const int record = entry_record(index_at(kPhoneBook, 0));
    set_name(file, "Jq Name 250 new");
    file.modified = 1;
    key_put(kKeyPgDn);
    if (card_leave(file, kLeaveInteractive) != 0) std::abort();
    state.PauseTiming();
    key_get();
    file.front = static_cast<std::int16_t>(position_of(kPhoneBook, record));
    if (file.front < 200) std::abort();  // it moved
    file.loaded = kNoCard;
    card_display(file, true);
    card_remove(file);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InsertWithReposition)->Unit(benchmark::kMicrosecond);

void BM_SaveDailyAppointment(benchmark::State& state) {
  constexpr int kOccurrences = 184;
  Setup setup(kIndexCapacity - kFullPhoneBook - (kOccurrences - 1));
  CardFile& file = card_file_of(kCalendar);
  file.front = 0;
  card_display(file, true);
  const int record = entry_record(index_at(kCalendar, 0));
  auto set_date = [&file](const char* date) {
    std::memset(file.text.data(), ' ', 24);
    std::memcpy(file.text.data(), date, std::strlen(date));
    file.modified = 1;
  };
  for (auto _ : state) {
    set_date("daily 9am");
    if (card_leave(file, kLeaveInteractive) != 0) std::abort();
    state.PauseTiming();
    int occurrences = 0;
    for (int i = 0; i < card_count(kCalendar); ++i) occurrences += entry_record(index_at(kCalendar, i)) == record;
    if (occurrences != kOccurrences || g_index.count != kIndexCapacity) std::abort();
    // One appointment again.
    file.front = static_cast<std::int16_t>(position_of(kCalendar, record));
    card_display(file, true);
    set_date("5-16-85 9am");
    if (card_leave(file, kLeaveSilent) != 0) std::abort();
    file.front = static_cast<std::int16_t>(position_of(kCalendar, record));
    card_display(file, true);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SaveDailyAppointment)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--write-files") == 0) {
    const std::uint16_t state = std::strcmp(argv[3], "improper") == 0 ? kStateOpen : kClosedCleanly;
    write_full_index_files(argv[2], state);
    // The three other card files, empty, as every run leaves them.
    for (const char* name : {"dictat.cds", "outmsg.cds", "inmesg.cds"}) {
      std::uint8_t header[32] = {};
      header[6] = static_cast<std::uint8_t>(state);
      header[7] = static_cast<std::uint8_t>(state >> 8);
      std::ofstream(std::filesystem::path(argv[2]) / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(header), sizeof header);
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
