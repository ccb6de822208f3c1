/*
 * Turns dates, numbers and digit strings into prompt numbers. Each public function builds a
 * PromptSink from its span, feeds it one prompt at a time and ends with sink_finish, which writes
 * the terminator or plays what is still buffered. The rest of the code need not know which of the
 * two is happening.
 */
#include "dates/date_words.h"

#include <array>

#include "core/system_error.h"
#include "dates/date_parse.h"

namespace {
// Collects prompts into the caller's list or, for the play form, into a
// local buffer that is played whenever it fills and at the end. Once the
// player reports that a key stopped it, nothing more is played.
struct PromptSink {
  std::span<std::uint16_t> list;
  bool play = false;
  std::array<std::uint16_t, 64> buffer{};
  std::size_t used = 0;
  int count = 0;
  bool stopped = false;
};

PromptSink sink_for(std::span<std::uint16_t> list) {
  PromptSink sink;
  sink.list = list;
  sink.play = list.empty();
  return sink;
}

void sink_flush(PromptSink& sink) {
  if (sink.used == 0) return;
  sink.buffer[sink.used] = kPromptEnd;
  // After a stop the buffer is still emptied, so later prompts keep being counted and the result
  // stays the full length.
  if (!sink.stopped) sink.stopped = prompts_play(std::span<const std::uint16_t>(sink.buffer.data(), sink.used + 1)) != 0;
  sink.used = 0;
}

void sink_put(PromptSink& sink, int prompt) {
  if (sink.play) {
    // Flushing at 63 prompts leaves the last slot for the terminator that sink_flush adds.
    if (sink.used + 1 >= sink.buffer.size()) sink_flush(sink);
    sink.buffer[sink.used++] = static_cast<std::uint16_t>(prompt);
    ++sink.count;
  } else if (static_cast<std::size_t>(sink.count) + 1 < sink.list.size()) {
    sink.list[static_cast<std::size_t>(sink.count++)] = static_cast<std::uint16_t>(prompt);
  }
}

int sink_finish(PromptSink& sink) {
  if (sink.play) {
    sink_flush(sink);
  } else if (!sink.list.empty()) {
    // sink_put drops prompts that do not fit without counting them, so count is at most size - 1
    // and this index is valid.
    sink.list[static_cast<std::size_t>(sink.count)] = kPromptEnd;
  }
  return sink.count;
}

void put_number(PromptSink& sink, int n) {
  if (n < 0 || n > 999) system_error(125, n);
  if (n == 0) {
    sink_put(sink, 0);
    return;
  }
  if (n >= 100) {
    sink_put(sink, n / 100);
    sink_put(sink, 49);
    n %= 100;
  }
  if (n >= 20) {
    // 342 becomes 3, 49, 22, 2; numbers below 20 have their own prompt, and a zero remainder adds
    // none.
    sink_put(sink, n / 10 + 18);
    n %= 10;
  }
  if (n != 0) sink_put(sink, n);
}
}  // namespace

int number_words(int n, std::span<std::uint16_t> list) {
  PromptSink sink = sink_for(list);
  put_number(sink, n);
  return sink_finish(sink);
}

int digits_words(const char* text, std::span<std::uint16_t> list) {
  PromptSink sink = sink_for(list);
  // The cast matters where char is signed: the mark 0xB1 would otherwise compare as negative. A
  // null text gives no prompts.
  for (const char* p = text; p != nullptr && *p != 0 && static_cast<unsigned char>(*p) != kFieldMark; ++p) {
    if (*p >= '0' && *p <= '9') sink_put(sink, *p - '0');
    if (*p == ';' || *p == ',' || *p == '.') sink_put(sink, 93);
  }
  return sink_finish(sink);
}

int date_words(DateTime value, std::span<std::uint16_t> list) {
  if (!date_valid(value)) return 0;
  PromptSink sink = sink_for(list);
  const DateParts p = date_split(value);
  // Signed 64-bit day numbers keep today - 1 from wrapping when today is day 0.
  const auto day_number = static_cast<std::int64_t>((value & kMinutesMask) / kMinutesPerDay);
  const auto today = static_cast<std::int64_t>(date_now() / kMinutesPerDay);
  if (day_number == today) {
    sink_put(sink, 79);
  } else if (day_number == today - 1) {
    sink_put(sink, 81);
  } else if (day_number == today + 1) {
    sink_put(sink, 80);
  } else {
    sink_put(sink, p.month + 31);
    put_number(sink, p.day);
  }
  if ((value & kNoTimeFlag) == 0) {
    sink_put(sink, 28);
    // Hours 0 and 12 are both spoken as twelve. 17:30 gives 28, 5, 21, 30, and 17:05 gives 28, 5,
    // 31, 5, 30.
    int hour12 = p.hour % 12;
    if (hour12 == 0) hour12 = 12;
    put_number(sink, hour12);
    if (p.minute != 0) {
      if (p.minute < 10) sink_put(sink, 31);
      put_number(sink, p.minute);
    }
    sink_put(sink, p.hour < 12 ? 29 : 30);
  }
  if ((value & kAlarmFlag) != 0) sink_put(sink, 70);
  return sink_finish(sink);
}
