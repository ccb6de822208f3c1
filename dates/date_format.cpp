#include "dates/date_format.h"

#include <array>
#include <string_view>

#include "core/system_error.h"

namespace {
constexpr std::array<std::string_view, 7> kWeekdayWords = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 5> kOrdinalWords = {"1st", "2nd", "3rd", "4th", "5th"};

// The longest text is 23 characters plus its blank; room to spare.
struct TextOut {
  std::array<char, 40> chars{};
  int length = 0;
};

void put(TextOut& out, std::string_view word) {
  for (char c : word) out.chars[static_cast<std::size_t>(out.length++)] = c;
}
void put_char(TextOut& out, char c) { out.chars[static_cast<std::size_t>(out.length++)] = c; }
void put_number(TextOut& out, int n, bool two_digits) {
  if (n >= 10 || two_digits) put_char(out, static_cast<char>('0' + (n / 10) % 10));
  put_char(out, static_cast<char>('0' + n % 10));
}
void put_day_suffix(TextOut& out, int day) {
  if (day == 1 || day == 21 || day == 31) {
    put(out, "st");
  } else if (day == 2 || day == 22) {
    put(out, "nd");
  } else if (day == 3 || day == 23) {
    put(out, "rd");
  } else {
    put(out, "th");
  }
}
void put_time(TextOut& out, const DateParts& p) {
  int hour12 = p.hour % 12;
  if (hour12 == 0) hour12 = 12;
  put_number(out, hour12, false);
  put_char(out, ':');
  put_number(out, p.minute, true);
  put(out, p.hour < 12 ? "am " : "pm ");
}
}  // namespace

void date_format(DateTime value, char* text, int width, DateFormatMode mode) {
  const std::uint32_t period = date_period(value);
  if (period > PeriodYearly) system_error(169, static_cast<int>(period));
  if (mode != FormatTimeOnly && mode != FormatNoWeekdayYear) mode = FormatFull;
  const DateParts p = date_split(value);
  const std::string_view weekday = kWeekdayWords[static_cast<std::size_t>(date_weekday(value) - 1)];
  TextOut out;

  if (period == PeriodMonthlyWeekday) {
    if (width > 23) put(out, "Monthly ");
    put(out, kOrdinalWords[static_cast<std::size_t>((p.day - 1) / 7)]);
    put_char(out, ' ');
    put(out, weekday);
    put_char(out, ' ');
  } else {
    if (period == PeriodDaily) put(out, "Daily ");
    if (period == PeriodWeekly) put(out, "Weekly ");
    if (period == PeriodMonthly) put(out, "Monthly ");
    if (period == PeriodYearly) put(out, "Yearly ");
    if (mode != FormatTimeOnly && period != PeriodDaily) {
      if (mode != FormatNoWeekdayYear && (period == PeriodNone || period == PeriodWeekly)) {
        put(out, weekday);
        put_char(out, ' ');
      }
      if (period != PeriodWeekly) {
        if (period == PeriodNone || period == PeriodYearly) {
          put_number(out, p.month, false);
          put_char(out, '-');
        }
        if (period == PeriodMonthly) {
          put_number(out, p.day, false);
          put_day_suffix(out, p.day);
        } else {
          put_number(out, p.day, true);
        }
        if (period == PeriodNone && mode != FormatNoWeekdayYear) {
          put_char(out, '-');
          put_number(out, p.year % 100, true);
        }
        put_char(out, ' ');
      }
    }
  }
  if ((value & kNoTimeFlag) == 0) put_time(out, p);

  for (int i = 0; i < width; ++i) {
    text[i] = i < out.length ? out.chars[static_cast<std::size_t>(i)] : ' ';
  }
}
