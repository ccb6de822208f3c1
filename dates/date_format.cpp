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
void put_year(TextOut& out, int year) {
  if (year > kTwoDigitYearLast) put_number(out, year / 100, true);
  put_number(out, year % 100, true);
}
void put_time(TextOut& out, const DateParts& p) {
  int hour12 = p.hour % 12;
  if (hour12 == 0) hour12 = 12;
  put_number(out, hour12, false);
  put_char(out, ':');
  put_number(out, p.minute, true);
  put(out, p.hour < 12 ? "am " : "pm ");
}

// The words of `value` as date_format writes them, each with its blank.
TextOut compose(DateTime value, std::uint32_t period, const DateParts& p, int width, DateFormatMode mode,
                bool show_weekday) {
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
      if (show_weekday && mode != FormatNoWeekdayYear && (period == PeriodNone || period == PeriodWeekly)) {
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
          put_year(out, p.year);
        }
        put_char(out, ' ');
      }
    }
  }
  if ((value & kNoTimeFlag) == 0) put_time(out, p);
  return out;
}
}  // namespace

void date_format(DateTime value, char* text, int width, DateFormatMode mode) {
  const std::uint32_t period = date_period(value);
  if (period > PeriodYearly) system_error(169, static_cast<int>(period));
  if (mode != FormatTimeOnly && mode != FormatNoWeekdayYear) mode = FormatFull;
  const DateParts p = date_split(value);

  TextOut out = compose(value, period, p, width, mode, true);
  // A single date after 2079 carries its four-digit year, so that its text
  // reads back as the same date ('Sat 1-06-2080'). With the weekday such a
  // text takes up to 22 characters ('Wed 12-31-2080 12:59pm'); where the
  // field is narrower the weekday is left out ('12-31-2080 12:59pm', at
  // most 18), so every date still fits a 20-column field whole.
  if (period == PeriodNone && mode == FormatFull && p.year > kTwoDigitYearLast && out.length - 1 > width) {
    out = compose(value, period, p, width, mode, false);
  }

  for (int i = 0; i < width; ++i) {
    text[i] = i < out.length ? out.chars[static_cast<std::size_t>(i)] : ' ';
  }
}
