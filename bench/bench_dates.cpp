// Time per call of the date parser and the formatter, with the clock fixed
// at Wednesday 15 May 1985 10:00. The parser runs over the inputs of the
// date table, one input per call in turn.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

#include "dates/date_format.h"
#include "dates/date_parse.h"
#include "dates/date_repeat.h"
#include "pc/clock.h"

namespace {
// Fields copies each string into a 30-character field without a length check, so an entry added
// here must be no longer than 30 characters. Both parser benchmarks take the entries in turn, so
// adding one also shifts their mean time per call.
constexpr const char* kInputs[] = {
    "5pm", "9am", "wed", "wed 11am", "tue", "next tue", "fri", "next fri", "next next fri 3:30pm", "may 15",
    "may 15 3pm", "5-14", "5/14/1985 5:27pm", "jan 5th, 1985 3pm", "jan 5th, 1985 at 3pm", "2-30-85", "5-14-79",
    "14th", "monthly 14", "monthly 5 pm", "monthly 3pm", "2nd tue 7pm", "daily", "daily 9am", "weekly tue 5pm",
    "yearly jan 5 9am", "yearly", "monthly", "next", "next 5pm", "5:30", "6", "7", "12", "0:30", "12am", "13pm",
    "25", "5:60", "3pm alarm", "jan 5 alarm", "Tue 5-14-85 5:27pm", "Wed 5-14-85 5:27pm",
    "weekly wed 5-15-85 9am", "5 14", "", "#500#", "#50026#", "#5002625#", "93#1000#", "8#900#", "0514#1230#",
    "1#2#", "12#",
};
constexpr std::size_t kInputCount = sizeof(kInputs) / sizeof(kInputs[0]);

// Each input in a 30-character field with its mark, as on a card.
struct Fields {
  // 31 bytes a field: positions 0 to 29 for the text and position 30 for the mark.
  std::array<std::array<char, 31>, kInputCount> text{};
  Fields() {
    for (std::size_t i = 0; i < kInputCount; ++i) {
      // Blanks go in first because the copy below leaves out the terminating zero: "5pm" fills
      // positions 0 to 2, and 3 to 29 stay blank up to the mark.
      text[i].fill(' ');
      std::memcpy(text[i].data(), kInputs[i], std::strlen(kInputs[i]));
      text[i][30] = static_cast<char>(kFieldMark);
    }
  }
};

void BM_DateParse(benchmark::State& state) {
  clock_use_virtual(1985, 5, 15, 10, 0, 0);
  // Built once, outside the timed loop; the call without the rewrite takes the fields as const, so
  // one set serves every round.
  const Fields fields;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(date_parse(fields.text[i].data()));
    if (++i == kInputCount) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DateParse);

// With the rewrite, as the card field check calls it: each call parses a
// fresh copy of the field, which the parser then overwrites.
void BM_DateParseRewrite(benchmark::State& state) {
  clock_use_virtual(1985, 5, 15, 10, 0, 0);
  const Fields fields;
  std::array<char, 31> work{};
  std::size_t i = 0;
  for (auto _ : state) {
    // The 31-byte copy is inside the timed loop and is part of the figure. Without it, later
    // rounds would parse text already rewritten.
    work = fields.text[i];
    benchmark::DoNotOptimize(date_parse(work.data(), true));
    // Makes the compiler treat the rewritten bytes as read, so the stores into the work field are
    // not dropped.
    benchmark::ClobberMemory();
    if (++i == kInputCount) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DateParseRewrite);

void BM_DateFormat(benchmark::State& state) {
  const DateTime base = date_make(1985, 5, 14, 17, 27);
  const std::array<DateTime, 8> values = {
      base,
      base | kNoTimeFlag,
      date_with_period(base, PeriodDaily),
      date_with_period(base, PeriodWeekly),
      date_with_period(base, PeriodMonthly),
      date_with_period(base, PeriodYearly),
      date_with_period(base, PeriodMonthlyWeekday),
      date_make(1984, 12, 31, 12, 59),
  };
  std::array<char, 31> text{};
  std::size_t i = 0;
  for (auto _ : state) {
    date_format(values[i], text.data(), 30, FormatFull);
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
    // The mask wraps 7 to 0 and works only because there are exactly 8 values; another count needs
    // another wrap.
    i = (i + 1) & 7;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DateFormat);

void BM_DateFormatStatusClock(benchmark::State& state) {
  const DateTime now = date_make(1985, 5, 15, 10, 0);
  std::array<char, 20> text{};
  for (auto _ : state) {
    date_format(now, text.data(), 20, FormatFull);
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DateFormatStatusClock);

// 11 June 1985 is the second Tuesday of its month, which gives the monthly-weekday appointment a
// definite weekday to repeat on.
void BM_DateNextOccurrence(benchmark::State& state) {
  const DateTime base = date_make(1985, 6, 11, 19, 0);
  const std::array<DateTime, 5> appointments = {
      date_with_period(base, PeriodDaily), date_with_period(base, PeriodWeekly),
      date_with_period(base, PeriodMonthly), date_with_period(base, PeriodYearly),
      date_with_period(base, PeriodMonthlyWeekday),
  };
  DateTime after = date_make(1985, 5, 15, 10, 0);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(date_next_occurrence(after, appointments[i]));
    if (++i == appointments.size()) i = 0;
    // DateTime counts minutes, so the search start moves on 1 h 37 min a call, from 10:00 to 11:37
    // and so on. It is never set back: after 407 calls it has passed the base appointment, 39,420
    // minutes from the start, and later calls search from beyond it.
    after += 97;
  }
}
BENCHMARK(BM_DateNextOccurrence);
}  // namespace

BENCHMARK_MAIN();
