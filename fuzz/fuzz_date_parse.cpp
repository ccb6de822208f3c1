// Fuzz target of the date parser: any bytes up to the field mark, parsed
// with the rewrite on, in a field framed by guard bytes, against clocks at
// the start, in the middle and at the end of the date range, and on the
// last Gregorian day before the stored calendar's 29 February 2100.
//
// Checked: no crash or sanitizer report; nothing is written outside the
// field (the mark and the guards stay); a result is a date with bit 27
// clear and a known period, or one of 0, -1, -2, -3; a failed parse or a
// field under 20 characters is left as it was; a rewritten field holds
// exactly the canonical text of the result, and that text parses back to
// exactly the same value, alarm aside (the text has no alarm word). A
// single date reads back against the same clock; a periodic text names
// its next occurrence, so it reads back against a clock at the result's
// own moment, which that occurrence is.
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

// The clock at the moment of `value`. False for 29 February 2100, a day of
// the stored calendar that the DOS clock, which counts Gregorian days,
// never shows.
bool clock_at(DateTime value) {
  const DateParts p = date_split(value);
  if (p.year == 2100 && p.month == 2 && p.day == 29) return false;
  clock_use_virtual(p.year, p.month, p.day, p.hour, p.minute, 0);
  return true;
}

void parse_once(const std::uint8_t* data, std::size_t length) {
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

  if (date_period(result) != PeriodNone && !clock_at(result)) return;
  const DateTime again = date_parse(static_cast<const char*>(text));
  // 1 January 1980 00:00 with an alarm: without the alarm word the text is
  // minute 0, the value that reads as an empty field.
  check(again == (result == kAlarmFlag ? kDateEmpty : result & ~kAlarmFlag));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The field: the bytes up to the first field mark.
  std::size_t length = 0;
  while (length < size && length < kFieldMax && data[length] != kFieldMark) ++length;

  constexpr int kClocks[][5] = {
      {1980, 1, 1, 0, 0}, {1985, 5, 15, 10, 0}, {2100, 2, 28, 12, 0}, {2107, 8, 4, 23, 59}};
  for (const auto& c : kClocks) {
    clock_use_virtual(c[0], c[1], c[2], c[3], c[4], 0);
    parse_once(data, length);
  }
  return 0;
}
