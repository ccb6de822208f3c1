// Fuzz target of the date parser: any bytes up to the field mark, parsed
// with the rewrite on, in a field framed by guard bytes, against clocks at
// the start, in the middle and at the end of the date range.
//
// Checked: no crash or sanitizer report; nothing is written outside the
// field (the mark and the guards stay); a result is a date with bit 27
// clear and a known period, or one of 0, -1, -2, -3; a failed parse or a
// field under 20 characters is left as it was; a rewritten field holds
// exactly the canonical text of the result, and (against the mid-range
// clock) that text parses again to a date of the same period and the same
// no-time flag.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dates/date_format.h"
#include "dates/date_parse.h"
#include "pc/clock.h"

namespace {
constexpr std::size_t kGuard = 32;
constexpr std::size_t kFieldMax = 120;  // past the parser's 79 on purpose
constexpr unsigned char kGuardByte = 0xA5;

void check(bool ok) {
  if (!ok) std::abort();
}

void parse_once(const std::uint8_t* data, std::size_t length, bool reparse) {
  std::array<unsigned char, kGuard + kFieldMax + 1 + kGuard> bytes{};
  bytes.fill(kGuardByte);
  unsigned char* field = bytes.data() + kGuard;
  std::memcpy(field, data, length);
  field[length] = kFieldMark;
  std::array<unsigned char, kFieldMax> before{};
  std::memcpy(before.data(), field, length);

  char* text = reinterpret_cast<char*>(field);
  const DateTime value_only = date_parse(static_cast<const char*>(text));
  const DateTime result = date_parse(text, true);
  check(result == value_only);

  for (std::size_t i = 0; i < kGuard; ++i) check(bytes[i] == kGuardByte);
  check(field[length] == kFieldMark);
  for (std::size_t i = kGuard + length + 1; i < bytes.size(); ++i) check(bytes[i] == kGuardByte);

  // The field ends at its first NUL for the parser; that is its length.
  const std::size_t text_length = strnlen(text, length);
  if (!date_valid(result) || text_length < 20) {
    check(std::memcmp(before.data(), field, length) == 0);
    if (!date_valid(result)) return;
  }
  check((result & 0x08000000) == 0);
  check(date_period(result) <= PeriodYearly);
  if (text_length < 20) return;

  std::array<char, kFieldMax + 1> canonical{};
  date_format(result, canonical.data(), static_cast<int>(text_length), FormatFull);
  check(std::memcmp(canonical.data(), text, text_length) == 0);
  if (!reparse) return;
  const DateTime again = date_parse(static_cast<const char*>(text));
  if (result == kAlarmFlag) {
    // 1 January 1980 00:00 with an alarm: without the alarm word the text
    // is minute 0, the value that reads as an empty field.
    check(again == kDateEmpty);
    return;
  }
  check(date_valid(again));
  check(date_period(again) == date_period(result));
  check((again & kNoTimeFlag) == (result & kNoTimeFlag));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The field: the bytes up to the first field mark.
  std::size_t length = 0;
  while (length < size && length < kFieldMax && data[length] != kFieldMark) ++length;

  clock_use_virtual(1985, 5, 15, 10, 0, 0);
  parse_once(data, length, true);
  // Near the ends of the range a periodic text may parse again to a moment
  // outside it; only the writing is checked there.
  clock_use_virtual(1980, 1, 1, 0, 0, 0);
  parse_once(data, length, false);
  clock_use_virtual(2107, 8, 4, 23, 59, 0);
  parse_once(data, length, false);
  return 0;
}
