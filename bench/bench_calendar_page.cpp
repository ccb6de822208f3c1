// Drawing the calendar page on the headless screen, with the shared index
// as full as the Calendar makes it: 251 appointments (the Phone Book's 499
// entries are not on the page and not in the Calendar's list).
//
//   BM_CalendarPageBusyMonth   all 251 appointments in May 1985, eight or
//                              nine a day at times from 8:00 on, each with
//                              a marker; the page of one of them
//   BM_CalendarPageDaily       251 appointments one a day at 9:00 from 16
//                              May 1985; the page of the 40th (June 1985)
//   BM_CalendarPagePicker      the picker's drawing of a bare date and time
//                              in the busy month (the diamond and the two
//                              highlights)
//
// The goal is under 1 ms a page.
#include <benchmark/benchmark.h>

#include "cards/card_index.h"
#include "cards/card_text.h"
#include "core/run.h"
#include "dates/calendar_page.h"
#include "dates/date_value.h"
#include "pc/clock.h"

namespace {
constexpr int kAppointments = 251;

void fill_calendar(bool busy_month) {
  clock_use_virtual(1985, 5, 15, 10, 0, 0);
  program_reset(false);
  for (int i = 0; i < kAppointments; ++i) {
    if (index_insert(kCalendar, i) != 0) return;
    IndexEntry& e = index_at(kCalendar, i);
    const DateTime date = busy_month ? date_make(1985, 5, 1 + i / 9, 8 + (i % 9), 10 * (i % 6))
                                     : date_make(1985, 5, 16, 9, 0) + static_cast<DateTime>(i) * kMinutesPerDay;
    e.key1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(i % 3 == 0 ? 'A' + i % 26 : 'a' + i % 26) << 24);
    e.key2 = date;
    entry_set_record(e, i);
  }
}

void BM_CalendarPageBusyMonth(benchmark::State& state) {
  fill_calendar(true);
  const IndexEntry& entry = index_at(kCalendar, 125);
  for (auto _ : state) calendar_page_draw(&entry, entry.key2);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CalendarPageBusyMonth)->Unit(benchmark::kMicrosecond);

void BM_CalendarPageDaily(benchmark::State& state) {
  fill_calendar(false);
  const IndexEntry& entry = index_at(kCalendar, 40);
  for (auto _ : state) calendar_page_draw(&entry, entry.key2);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CalendarPageDaily)->Unit(benchmark::kMicrosecond);

void BM_CalendarPagePicker(benchmark::State& state) {
  fill_calendar(true);
  const DateTime date = date_make(1985, 5, 14, 17, 20);
  for (auto _ : state) calendar_page_draw(nullptr, date);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CalendarPagePicker)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
