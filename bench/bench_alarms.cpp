// Alarm figures: the next-alarm search over a full shared index (750
// Calendar entries, the only alarm at the end, so the search reads them
// all). bench/alarms.sh runs the program for the others.
//
// bench_alarms --write-calendar DIR HH MM COUNT writes DIR/calndr.cds with
// COUNT appointments with an alarm, one a minute from HH:MM on Wednesday
// 15 May 1985, closed cleanly, as the program saves them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cards/card_index.h"
#include "cards/card_text.h"
#include "cards/cds_format.h"
#include "cards/next_alarm.h"
#include "core/run.h"
#include "dates/date_format.h"
#include "dates/date_value.h"
#include "pc/clock.h"

namespace {
void put16(std::vector<std::uint8_t>& b, std::size_t at, int v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

int write_calendar(const std::filesystem::path& dir, int hour, int minute, int count) {
  clock_use_virtual(1985, 5, 15, 9, 0, 0);
  std::vector<std::uint8_t> b(32, 0);
  put16(b, 0, count);
  put16(b, 2, count);
  put16(b, 6, kClosedCleanly);
  std::vector<IndexEntry> entries;
  for (int r = 0; r < count; ++r) {
    CardText t;
    card_text_new(kCalendar, t);
    const DateTime when = date_make(1985, 5, 15, hour, minute) + static_cast<DateTime>(r);
    date_format(when, reinterpret_cast<char*>(t.data()), 20, FormatFull);
    std::memcpy(t.data() + kCalendarAlarm, " Alarm", 6);
    const std::string what = "Appointment " + std::to_string(r);
    std::memcpy(t.data() + kCalendarDescription, what.data(), what.size());
    IndexEntry e;
    e.key1 = name_key(std::span<const std::uint8_t>(t.data() + kCalendarLetter, 20), nullptr);
    e.key2 = when | kAlarmFlag;
    entry_set_record(e, r);
    entries.push_back(e);
    b.insert(b.end(), t.begin(), t.end());
  }
  for (const IndexEntry& e : entries) {
    std::uint8_t raw[kIndexEntryBytes];
    index_entry_encode(e, raw);
    b.insert(b.end(), raw, raw + kIndexEntryBytes);
  }
  std::ofstream out(dir / "calndr.cds", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return out ? 0 : 1;
}

void BM_NextAlarmSearch750(benchmark::State& state) {
  program_reset(false);
  clock_use_virtual(1985, 5, 15, 10, 0, 0);
  const DateTime first = date_make(1985, 5, 15, 10, 1);
  for (int i = 0; i < kIndexCapacity; ++i) {
    if (index_insert(kCalendar, i) != 0) state.SkipWithError("index full");
    index_at(kCalendar, i).key2 = first + static_cast<DateTime>(i) * 60;
  }
  index_at(kCalendar, kIndexCapacity - 1).key2 |= kAlarmFlag;
  for (auto _ : state) {
    next_alarm_refresh(kAlarmRefreshRang);
    benchmark::DoNotOptimize(g_next_alarm.next);
  }
  if (g_next_alarm.next == 0) state.SkipWithError("the alarm was not found");
}
BENCHMARK(BM_NextAlarmSearch750);
}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--write-calendar") == 0) {
    return write_calendar(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
