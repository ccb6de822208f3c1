// Card operations with the shared index full: 750 entries, 499 of them in
// the Phone Book and 251 in the Calendar (tests/card_fixtures.h), the card
// files on disk in a temporary directory mapped as drive C:, on the
// headless screen.
//
//   BM_LeaveChangedCard   a Phone Book card whose notes changed is left:
//                         checked, keyed and written to its slot
//
// bench_card_ops --write-files DIR clean|improper writes the same card
// files into DIR instead (closed cleanly, or as a killed run leaves
// them), for the start-up figures of bench/startup.sh.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "cardui/card_display.h"
#include "cardui/card_file_hooks.h"
#include "cardui/card_leave.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/cds_format.h"
#include "core/run.h"
#include "pc/clock.h"
#include "pc/drives.h"
#include "system/dos.h"
#include "tests/card_fixtures.h"

namespace {
struct Setup {
  std::filesystem::path dir;
  Setup() {
    clock_use_virtual(1985, 5, 15, 10, 0, 0);
    drives_reset();
    program_reset(false);
    card_file_hooks_register();
    dir = std::filesystem::temp_directory_path() / ("ombrel-bench-ops-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    drives_map('C', dir.c_str());
    write_full_index_files(dir, kClosedCleanly);
    if (card_file_open(kPhoneBook) != kCardFileOpened) std::abort();
    if (card_file_open(kCalendar) != kCardFileOpened) std::abort();
    if (g_index.count != kIndexCapacity) std::abort();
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
}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--write-files") == 0) {
    write_full_index_files(argv[2], std::strcmp(argv[3], "improper") == 0 ? kStateOpen : kClosedCleanly);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
