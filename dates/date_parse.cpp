// The date parser. It works on a private copy of the field with the end
// mark 0xB1 appended, so every scan stops at that mark; the copy holds at
// most kDateTextMax characters. Parsing fills one `DateFields` record,
// which the normalisation and the date computation turn into a value.
#include "dates/date_parse.h"

#include <array>
#include <span>
#include <string_view>

#include "dates/date_format.h"

namespace {
constexpr unsigned char kEnd = kFieldMark;

// Keyword lists: lower-case keywords in order; a match gives the keyword's
// 1-based position in its list.
using KeywordList = std::span<const std::string_view>;
constexpr std::string_view kUnits[] = {"da", "wee", "mont", "ye", "mnt"};
constexpr std::string_view kConnectors[] = {"until", "til", "to", "through", "thru", "on", "at"};
constexpr std::string_view kNext[] = {"next"};
constexpr std::string_view kWeekdays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::string_view kOrdinalSuffixes[] = {"st", "nd", "rd", "th"};
constexpr std::string_view kOrdinalConnectors[] = {"until", "til", "to", "through", "thru"};
constexpr std::string_view kAmPm[] = {"am", "pm"};
constexpr std::string_view kAlarm[] = {"al"};

// Units as the parser keeps them (the "mnt" spelling becomes kUnitMonth).
constexpr int kUnitDay = 1;
constexpr int kUnitWeek = 2;
constexpr int kUnitMonth = 3;
constexpr int kUnitYear = 4;
constexpr int kUnitNthWeekday = 5;

constexpr int kAm = 1;
constexpr int kPm = 2;

constexpr int kNumberCap = 32767;

struct ParseText {
  std::array<unsigned char, kDateTextMax + 1> chars{};  // the copy and its end mark
  int length = 0;                                       // characters before the end mark

  unsigned char at(int pos) const { return chars[static_cast<std::size_t>(pos)]; }
};

// What the text said; all 0 at the start.
struct DateFields {
  int unit = 0;
  int next_count = 0;
  int weekday = 0;  // 1-7, 0 none
  int month = 0;
  int day = 0;
  int year = 0;
  int ordinal = 0;  // N of the Nth-weekday form
  int hour = 0;
  int minute = 0;
  int ampm = 0;
  bool no_time = false;
  bool alarm = false;
};

struct Number {
  int value = 0;
  int digits = 0;
  unsigned char stop = 0;  // the first character after the digits
};

bool is_separator(unsigned char c) { return c == ' ' || c == '-' || c == '/' || c == ':' || c == ','; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
unsigned char fold(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

void skip_separators(const ParseText& s, int& pos) {
  while (is_separator(s.at(pos))) ++pos;
}

// Matches the word at `pos` against `list`. On a match `pos` moves past the
// whole input word and the separators after it, `stop` (when given) gets
// the character that ended the word, and the keyword's position is
// returned; otherwise 0 and nothing moves.
int match(const ParseText& s, int& pos, KeywordList list, unsigned char* stop = nullptr) {
  const unsigned char first = fold(s.at(pos));
  for (std::size_t k = 0; k < list.size(); ++k) {
    const std::string_view keyword = list[k];
    if (static_cast<unsigned char>(keyword[0]) != first) continue;
    bool same = true;
    for (std::size_t i = 1; i < keyword.size() && same; ++i) {
      same = fold(s.at(pos + static_cast<int>(i))) == static_cast<unsigned char>(keyword[i]);
    }
    if (!same) continue;
    int p = pos + static_cast<int>(keyword.size());
    while (s.at(p) != kEnd && !is_separator(s.at(p))) ++p;
    if (stop != nullptr) *stop = s.at(p);
    skip_separators(s, p);
    pos = p;
    return static_cast<int>(k) + 1;
  }
  return 0;
}

// A run of digits at `pos` (value capped at 32767), then the separators
// after it.
Number read_number(const ParseText& s, int& pos) {
  Number n;
  while (is_digit(s.at(pos))) {
    n.value = n.value * 10 + (s.at(pos) - '0');
    if (n.value > kNumberCap) n.value = kNumberCap;
    ++n.digits;
    ++pos;
  }
  n.stop = s.at(pos);
  skip_separators(s, pos);
  return n;
}

// Exactly `width` digits at `pos`, or -1.
int fixed_number(const ParseText& s, int pos, int width) {
  int value = 0;
  for (int i = 0; i < width; ++i) {
    const unsigned char c = s.at(pos + i);
    if (!is_digit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The time of day, the am/pm word and the alarm word.
void parse_time(const ParseText& s, int& pos, DateFields& f) {
  if (!is_digit(s.at(pos))) {
    f.no_time = true;
    return;
  }
  const Number hour = read_number(s, pos);
  f.hour = hour.value;
  unsigned char last = hour.stop;
  if (hour.stop == ':') {
    const Number minute = read_number(s, pos);
    f.minute = minute.value;
    last = minute.stop;
  }
  f.ampm = match(s, pos, kAmPm);
  if (f.ampm == 0) {
    // '5p': the letter right after the number, alone.
    if (fold(last) == 'a') f.ampm = kAm;
    if (fold(last) == 'p') f.ampm = kPm;
    if (f.ampm != 0) {
      ++pos;
      skip_separators(s, pos);
    }
  }
  f.alarm = match(s, pos, kAlarm) != 0;
}

// The day after a month, then a year when one is there. Returns 0 or kDateBad.
DateTime parse_day_and_year(const ParseText& s, int& pos, DateFields& f) {
  const Number day = read_number(s, pos);
  f.day = day.value;
  if (f.day == 0 && f.ordinal == 0) return kDateBad;
  unsigned char after_day = day.stop;
  {
    int p = pos;
    unsigned char suffix_stop = 0;
    if (match(s, p, kOrdinalSuffixes, &suffix_stop) != 0) {
      pos = p;
      after_day = suffix_stop;
    }
  }
  const int remembered = pos;
  const Number year = read_number(s, pos);
  int y = year.value;
  if (y == 0 && year.digits > 0) y = 2000;  // "0" and "00"
  const bool year_stands = after_day == '-' || after_day == '/' ||
                           (y > 12 && (year.stop == ' ' || year.stop == ',' || year.stop == kEnd));
  if (year_stands) {
    f.year = y;
  } else {
    f.year = 0;
    pos = remembered;  // the number belongs to the time
  }
  return 0;
}

// Text form: everything up to the end check. Returns 0 or an error result.
DateTime parse_words(const ParseText& s, int& pos, DateFields& f) {
  f.unit = match(s, pos, kUnits);
  if (f.unit == 5) f.unit = kUnitMonth;  // "mnt"
  if (f.unit != 0) match(s, pos, kConnectors);

  for (;;) {
    int p = pos;
    unsigned char stop = 0;
    if (match(s, p, kNext, &stop) == 0) break;
    if (stop != ' ') return kDateBad;
    pos = p;
    ++f.next_count;
  }

  f.weekday = match(s, pos, kWeekdays);
  if (f.next_count > 0) {
    if (f.weekday == 0) return kDateBad;
    parse_time(s, pos, f);
    return 0;
  }

  // The date part; it runs once more after an Nth-weekday prefix such as
  // '2nd tue', so that a date may name the first month.
  for (;;) {
    if (const int month = match(s, pos, kMonths); month != 0) {
      f.month = month;
      if (const DateTime bad = parse_day_and_year(s, pos, f); bad != 0) return bad;
      break;
    }
    int look = pos;
    const Number n = read_number(s, look);

    if (n.value > 0 && f.ordinal == 0 && f.weekday == 0 && f.next_count == 0) {
      int p = look;
      if (match(s, p, kOrdinalSuffixes) != 0) {
        if (const int weekday = match(s, p, kWeekdays); weekday != 0) {
          if (f.unit == kUnitDay || f.unit == kUnitWeek || n.value > 5) return kDateBad;
          f.unit = kUnitNthWeekday;
          f.ordinal = n.value;
          f.weekday = weekday;
          match(s, p, kOrdinalConnectors);
          pos = p;
          continue;
        }
      }
    }

    if (n.value > 0 && (n.stop == '-' || n.stop == '/')) {
      f.month = n.value;
      pos = look;
      if (const DateTime bad = parse_day_and_year(s, pos, f); bad != 0) return bad;
      break;
    }

    // A day alone ('14th', or a number after "monthly") unless the number
    // is the hour of a time ('5:30', '5pm', '5 pm').
    int after = look;
    unsigned char suffix_stop = 0;
    const bool suffix = match(s, after, kOrdinalSuffixes, &suffix_stop) != 0;
    if (suffix || (n.value > 0 && f.unit == kUnitMonth)) {
      const unsigned char ended = fold(suffix ? suffix_stop : n.stop);
      int p = after;
      if (ended != ':' && ended != 'a' && ended != 'p' && match(s, p, kAmPm) == 0) {
        f.day = n.value;
        pos = after;
      }
    }
    break;
  }
  parse_time(s, pos, f);
  return 0;
}

// Digit form 'D#T#'. Returns 0 or an error result; `pos` ends after the
// second '#'.
DateTime parse_digits(const ParseText& s, int& pos, DateFields& f) {
  int first = 0;
  while (s.at(first) != '#') ++first;
  int second = first + 1;
  while (s.at(second) != '#') ++second;

  const int date_length = first;
  if (date_length > 0) {
    int nines = 0;
    while (nines < date_length && s.at(nines) == '9') ++nines;
    if (nines == date_length) return kDateBad;
    if (date_length - nines == 1) {
      const unsigned char c = s.at(nines);
      if (c == '8' && nines == 0) {
        f.unit = kUnitDay;
      } else if (c >= '0' && c <= '7') {
        f.weekday = c - '0';  // 0: no weekday unless after "next"s
      } else {
        return kDateBad;
      }
      f.next_count = nines;
    } else {
      // A full date; a leading 9 here is the month September.
      if (date_length < 3 || date_length > 6) return kDateBad;
      const int month_width = date_length % 2 == 1 ? 1 : 2;
      f.month = fixed_number(s, 0, month_width);
      f.day = fixed_number(s, month_width, 2);
      if (f.month < 0 || f.day < 0) return kDateBad;
      if (date_length >= 5) {
        const int year = fixed_number(s, month_width + 2, 2);
        if (year < 0) return kDateBad;
        f.year = year == 0 ? 2000 : year;
      }
    }
  }

  const int time_start = first + 1;
  const int time_length = second - time_start;
  if (time_length == 0) {
    f.no_time = true;
  } else {
    if (time_length < 3 || time_length > 8) return kTimeBad;
    for (int i = time_start; i < second; ++i) {
      if (!is_digit(s.at(i))) return kTimeBad;
    }
    const int hour_width = time_length % 2 == 1 ? 1 : 2;
    f.hour = fixed_number(s, time_start, hour_width);
    f.minute = fixed_number(s, time_start + hour_width, 2);
    // Keypad codes: 26 "am", 76 "pm", 25 "al".
    if (time_length >= 5) {
      const int code = fixed_number(s, time_start + hour_width + 2, 2);
      if (code == 26) {
        f.ampm = kAm;
      } else if (code == 76) {
        f.ampm = kPm;
      } else if (code == 25) {
        f.alarm = true;
      } else {
        return kTimeBad;
      }
    }
    if (time_length >= 7) {
      const int code = fixed_number(s, time_start + hour_width + 4, 2);
      if (code != 25 || f.alarm) return kTimeBad;
      f.alarm = true;
    }
  }
  pos = second + 1;
  return 0;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}

int weekday_of(std::int64_t minutes) {
  return static_cast<int>((floor_div(minutes, kMinutesPerDay) + 1) % 7 + 7) % 7 + 1;
}

// The Nth given weekday of a month at a time of day. A fifth weekday that
// the month lacks carries into the next month.
std::int64_t nth_weekday(int year, int month, int weekday, int n, int hour, int minute) {
  const int first = weekday_of(date_make_minutes(year, month, 1, 0, 0));
  int day = weekday - first + 1;
  if (day <= 0) day += 7;
  day += (n - 1) * 7;
  return date_make_minutes(year, month, day, hour, minute);
}

bool in_range(std::int64_t t) { return t >= 0 && t <= static_cast<std::int64_t>(kMinutesMask); }

// Time normalisation, the date computation against now, and the flags.
DateTime date_value(DateFields& f) {
  if (f.hour == 0) {  // midnight, also when no time was given
    f.hour = 12;
    f.ampm = kAm;
  }
  if (f.minute > 59) return kTimeBad;
  if (f.ampm != 0) {
    if (f.hour == 0 || f.hour > 12) return kTimeBad;
    if (f.hour == 12) f.hour = 0;
    if (f.ampm == kPm) f.hour += 12;
  } else if (f.hour >= 1 && f.hour <= 6) {
    f.hour += 12;  // afternoon
  } else if (f.hour > 23) {
    return kTimeBad;
  }

  const DateTime now_value = date_now();
  const auto now = static_cast<std::int64_t>(now_value);
  const DateParts today = date_split(now_value);
  const std::int64_t time_of_day = static_cast<std::int64_t>(f.hour) * 60 + f.minute;
  std::int64_t t = 0;

  if (f.next_count > 0 || (f.weekday != 0 && f.month == 0 && f.day == 0 && f.year == 0 && f.ordinal == 0)) {
    // Weeks run Monday to Sunday; each "next" is one week further on.
    const int w = date_weekday(now_value);
    int weekday = f.weekday;
    if (f.next_count == 0 && weekday < w) weekday += 7;
    t = now + static_cast<std::int64_t>(weekday - w) * kMinutesPerDay +
        static_cast<std::int64_t>(f.next_count) * kMinutesPerWeek;
    t = floor_div(t, kMinutesPerDay) * kMinutesPerDay + time_of_day;
    if (now > t) t += kMinutesPerWeek;
  } else {
    const bool year_given = f.year != 0;
    bool defaulted = false;
    if (f.month == 0 && f.day == 0 && f.year == 0) {
      if (f.no_time && f.ordinal == 0 && f.unit != kUnitDay) return kDateBad;
      f.month = today.month;
      f.day = today.day;
      defaulted = true;
    }
    if (f.year == 0) f.year = today.year;
    if (f.year <= kTwoDigitYearLast % 100) f.year += 2000;
    if (f.year < 100) f.year += 1900;
    if (f.year < 1980) return kDateBad;
    if (f.unit == kUnitMonth && f.month == 0) {
      f.month = today.month;
      if (f.day < today.day && ++f.month > 12) {
        f.month = 1;
        ++f.year;
      }
    }
    if (f.month == 0 || f.day == 0 || f.month > 12 || f.day > 31) return kDateBad;
    t = date_make_minutes(f.year, f.month, f.day, f.hour, f.minute);
    if (defaulted && t < now) t += kMinutesPerDay;
    if (!year_given && t < now) t = date_make_minutes(f.year + 1, f.month, f.day, f.hour, f.minute);
    if (!in_range(t)) return kDateBad;
    if (f.weekday != 0 && f.ordinal == 0 && weekday_of(t) != f.weekday) return kWeekdayMismatch;
    if (f.ordinal != 0) {
      const DateParts first = date_split(static_cast<DateTime>(t));
      std::int64_t t2 = nth_weekday(first.year, first.month, f.weekday, f.ordinal, f.hour, f.minute);
      if (t2 < t) {
        int year = first.year;
        int month = first.month + 1;
        if (month > 12) {
          month = 1;
          ++year;
        }
        t2 = nth_weekday(year, month, f.weekday, f.ordinal, f.hour, f.minute);
      }
      t = t2;
    }
  }
  // Dates past the 26-bit range (after 2107) cannot be stored.
  if (!in_range(t)) return kDateBad;

  auto value = static_cast<DateTime>(t);
  switch (f.unit) {
    case kUnitDay: value = date_with_period(value, PeriodDaily); break;
    case kUnitWeek: value = date_with_period(value, PeriodWeekly); break;
    case kUnitMonth: value = date_with_period(value, PeriodMonthly); break;
    case kUnitYear: value = date_with_period(value, PeriodYearly); break;
    case kUnitNthWeekday: value = date_with_period(value, PeriodMonthlyWeekday); break;
    default: break;
  }
  if (f.no_time) value |= kNoTimeFlag;
  if (f.alarm) value |= kAlarmFlag;
  return value;
}

// Copies the field; false when it is longer than the parser takes.
bool copy_text(const char* text, ParseText& s) {
  s.length = 0;
  if (text != nullptr) {
    for (;;) {
      const auto c = static_cast<unsigned char>(text[s.length]);
      if (c == 0 || c == kEnd) break;
      if (s.length == kDateTextMax) return false;
      s.chars[static_cast<std::size_t>(s.length++)] = c;
    }
  }
  s.chars[static_cast<std::size_t>(s.length)] = kEnd;
  return true;
}

DateTime parse(const ParseText& s) {
  int hashes = 0;
  for (int i = 0; i < s.length; ++i) hashes += s.at(i) == '#';
  if (hashes == 1 || hashes > 2) return kDateBad;

  DateFields f;
  int pos = 0;
  if (hashes == 2) {
    if (const DateTime bad = parse_digits(s, pos, f); bad != 0) return bad;
  } else {
    skip_separators(s, pos);
    if (s.at(pos) == kEnd) return kDateEmpty;
    if (const DateTime bad = parse_words(s, pos, f); bad != 0) return bad;
  }
  // Nothing may follow the time.
  skip_separators(s, pos);
  if (s.at(pos) != kEnd) return kTimeBad;
  return date_value(f);
}
}  // namespace

DateTime date_parse(char* text, bool rewrite) {
  ParseText s;
  if (!copy_text(text, s)) return kDateBad;
  const DateTime result = parse(s);
  if (rewrite && s.length >= 20 && date_valid(result)) date_format(result, text, s.length, FormatFull);
  return result;
}

DateTime date_parse(const char* text) {
  ParseText s;
  if (!copy_text(text, s)) return kDateBad;
  return parse(s);
}
