// Cards as exchange items: see exchange/card_item.h.
#include "exchange/card_item.h"

#include <cstdio>
#include <cstring>

#include "dates/date_format.h"
#include "dates/date_parse.h"

namespace {
// Converts between the fixed columns of a card's text and a CardItem, driven by one field table
// per card file. exchange_fields picks the table, and a field's index in it is also its index in
// CardItem::field and CardItem::date, so reading, writing and the CSV code share one order.
// Reading keeps the trimmed text beside the parsed date; writing takes the date when it is valid
// and falls back to the text. The date functions at the end turn values into ISO 8601 text and
// back, trying the ISO form first and the card's own parser second.
constexpr ExchangeField kPhoneFields[] = {
    {"name", kPhoneName, 20, FieldKind::kText},       {"number", kPhoneNumber, 20, FieldKind::kText},
    {"date", kPhoneDate, 20, FieldKind::kDate},       {"id_code", kPhoneIdCode, 8, FieldKind::kText},
    {"flag", kPhoneFlag, 1, FieldKind::kText},
};
// The date's width stops short of the alarm word, which card_text_from_item writes separately at
// kCalendarAlarm.
constexpr ExchangeField kCalendarFields[] = {
    {"date", kCalendarDate, kCalendarDateText, FieldKind::kDate},
    {"letter", kCalendarLetter, 1, FieldKind::kText},
    {"description", kCalendarDescription, 41, FieldKind::kText},
};
constexpr ExchangeField kDictationFields[] = {
    {"name", kDictationName, 20, FieldKind::kText},
    {"changed", kDictationChanged, 20, FieldKind::kDate},
    {"id_code", kDictationIdCode, 8, FieldKind::kText},
    {"free", kDictationFree, 23, FieldKind::kText},
};
constexpr ExchangeField kOutFields[] = {
    {"date", kOutDate, 20, FieldKind::kDate},         {"name", kOutName, 20, FieldKind::kText},
    {"number", kOutNumber, 20, FieldKind::kText},     {"id_code", kOutIdCode, 8, FieldKind::kText},
    {"delivery", kOutDelivery, 1, FieldKind::kText},
};
constexpr ExchangeField kInFields[] = {
    {"received", kInDate, 20, FieldKind::kDate},      {"name", kInName, 20, FieldKind::kText},
    {"number", kInNumber, 20, FieldKind::kText},      {"id_code", kInIdCode, 8, FieldKind::kText},
    {"flag", kInFlag, 1, FieldKind::kText},
};

// Cuts blanks and zero bytes from the end only: leading blanks stay, and a field holding nothing
// else gives an empty string.
std::string trimmed(const std::uint8_t* p, int width) {
  int n = width;
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

// Writes `value` into the `width` columns at `at`, cut (and reported) when
// longer.
void put_field(std::uint8_t* at, int width, const std::string& value, const char* name, CutReport& cut) {
  std::size_t n = value.size();
  if (n > static_cast<std::size_t>(width)) {
    n = static_cast<std::size_t>(width);
    cut.fields.emplace_back(name);
  }
  // The blanks go in first, so a value shorter than the field leaves none of the old text behind
  // it.
  std::memset(at, ' ', static_cast<std::size_t>(width));
  std::memcpy(at, value.data(), n);
}
}  // namespace

// A code without a case of its own gets kInFields, so the span is never empty. It refers to a
// static table and needs no copy.
std::span<const ExchangeField> exchange_fields(CardFileCode code) {
  switch (code) {
    case kPhoneBook: return kPhoneFields;
    case kCalendar: return kCalendarFields;
    case kDictation: return kDictationFields;
    case kOutMessages: return kOutFields;
    default: return kInFields;
  }
}

// The comparison is exact, so "Name" does not find "name". Test for -1 before using the result as
// an index.
int exchange_field_index(CardFileCode code, const char* name) {
  std::span<const ExchangeField> fields = exchange_fields(code);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (std::strcmp(fields[i].name, name) == 0) return static_cast<int>(i);
  }
  return -1;
}

int exchange_date_field(CardFileCode code) {
  std::span<const ExchangeField> fields = exchange_fields(code);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].kind == FieldKind::kDate) return static_cast<int>(i);
  }
  return -1;
}

CardItem card_item_from_text(CardFileCode code, const CardText& text) {
  CardItem item;
  item.code = code;
  std::span<const ExchangeField> fields = exchange_fields(code);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const ExchangeField& f = fields[i];
    item.field[i] = trimmed(text.data() + f.column, f.width);
    // A blank date field keeps date 0, and so does a text that does not parse; the text in
    // item.field is what tells the two apart.
    if (f.kind != FieldKind::kDate || item.field[i].empty()) continue;
    // The whole field as the card's own check reads it: for the Calendar
    // up to its mark, so that the alarm word counts.
    char buffer[kDateTextMax + 1];
    int width = code == kCalendar ? kCalendarLetter - 1 : f.width;
    std::memcpy(buffer, text.data() + f.column, static_cast<std::size_t>(width));
    // The card's columns carry no terminating zero, and date_parse is handed a plain C string,
    // hence the copy.
    buffer[width] = '\0';
    DateTime value = date_parse(buffer);
    if (date_valid(value)) item.date[i] = value;
  }
  for (int l = 0; l < kNoteLines; ++l) {
    item.note[static_cast<std::size_t>(l)] = trimmed(text.data() + (l + 1) * kCardLineSize, kCardColumns);
  }
  return item;
}

void card_text_from_item(const CardItem& item, CardText& text, CutReport& cut) {
  card_text_new(item.code, text);
  std::span<const ExchangeField> fields = exchange_fields(item.code);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const ExchangeField& f = fields[i];
    std::uint8_t* at = text.data() + f.column;
    // The value wins over the text here. A date field whose text was not understood has no valid
    // value and goes through put_field as typed.
    if (f.kind == FieldKind::kDate && date_valid(item.date[i])) {
      DateTime value = item.date[i];
      date_format(value, reinterpret_cast<char*>(at), f.width, FormatFull);
      if (item.code == kCalendar) {
        // Both strings are six characters long, so the alarm columns are overwritten whether or
        // not the flag is set.
        std::memcpy(text.data() + kCalendarAlarm, (value & kAlarmFlag) != 0 ? " Alarm" : "      ", 6);
      } else if ((value & kAlarmFlag) != 0) {
        // No alarm column outside the Calendar: the word is typed after
        // the date when it fits.
        std::string typed = trimmed(at, f.width) + " alarm";
        // In a 20-column field " alarm" takes 6, which leaves 14 for the date; with a 15-character
        // date the sum is 21 and the field keeps the date alone.
        if (typed.size() <= static_cast<std::size_t>(f.width)) std::memcpy(at, typed.data(), typed.size());
      }
    } else {
      put_field(at, f.width, item.field[i], f.name, cut);
    }
  }
  for (int l = 0; l < kNoteLines; ++l) {
    put_field(text.data() + (l + 1) * kCardLineSize, kCardColumns, item.note[static_cast<std::size_t>(l)], "notes", cut);
  }
}

std::string date_iso(DateTime value) {
  char buffer[32];
  if (date_period(value) != PeriodNone) {
    char text[kDateTextMax + 1];
    date_format(value, text, 24, FormatFull);
    int n = 24;
    while (n > 0 && text[n - 1] == ' ') --n;
    return std::string(text, static_cast<std::size_t>(n));
  }
  DateParts p = date_split(value);
  if ((value & kNoTimeFlag) != 0) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", p.year, p.month, p.day);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d", p.year, p.month, p.day, p.hour, p.minute);
  }
  return buffer;
}

namespace {
// Checks the length itself, so callers may ask beyond the end of a short text. Signs and blanks
// fail, and `out` may hold a partial number after a failure.
bool digits(const std::string& s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// The month must already be known to be 1 to 12, as it indexes the table.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && date_leap_year(year) ? 29 : kDays[month - 1];
}
}  // namespace

DateTime date_from_text(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // A text shaped like YYYY-MM-DD is decided in this branch and never reaches the card parser:
  // "1985-13-01" gives kDateBad.
  if (digits(text, 0, 4, year) && text.size() >= 10 && text[4] == '-' && digits(text, 5, 2, month) &&
      text[7] == '-' && digits(text, 8, 2, day)) {
    bool time = text.size() > 10;
    bool ok = true;
    if (time) {
      ok = (text[10] == 'T' || text[10] == ' ') && text.size() >= 16 && digits(text, 11, 2, hour) && text[13] == ':' &&
           digits(text, 14, 2, minute);
      // The length the text must have: 16 up to the minutes, 19 with seconds. The assignment
      // inside the next condition runs only once the seconds are read, so "1985-05-14T17:27:30"
      // passes, while a trailing "Z" fails with or without seconds.
      std::size_t end = 16;
      if (ok && text.size() > 16) ok = text[16] == ':' && digits(text, 17, 2, second) && (end = 19) == 19;
      ok = ok && text.size() == end;
    }
    // The order matters: the month is tested before days_in_month looks it up.
    if (!ok || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 59) {
      return kDateBad;
    }
    std::int64_t minutes = date_make_minutes(year, month, day, hour, minute);
    // Tested before the cast, because a count outside the mask would run into the bits that hold
    // the flags.
    if (minutes < 0 || minutes > static_cast<std::int64_t>(kMinutesMask)) return kDateBad;
    DateTime value = static_cast<DateTime>(minutes);
    if (!time) value |= kNoTimeFlag;
    // Midnight, 1 January 1980, without a time would be the empty value.
    return date_valid(value) ? value : kDateBad;
  }
  if (text.empty() || text.size() > static_cast<std::size_t>(kDateTextMax)) return kDateBad;
  DateTime value = date_parse(text.c_str());
  return date_valid(value) ? value : kDateBad;
}
