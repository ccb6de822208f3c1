// Leaving the loaded card: the field check (see cardui/card_leave.h).
#include "cardui/card_leave.h"

#include <cstring>
#include <span>

#include "cardui/card_stack.h"
#include "cardui/card_find.h"
#include "cardui/message_line.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/card_search.h"
#include "cards/card_text.h"
#include "cards/next_alarm.h"
#include "core/loop_state.h"
#include "core/screen.h"
#include "core/system_error.h"
#include "data/omsg_names.h"
#include "dates/date_format.h"
#include "dates/date_parse.h"
#include "dates/periodic.h"
#include "phone/number_usable.h"

namespace {
constexpr int kCalendarDateLength = 30;
constexpr int kAlarmWordLength = 6;
constexpr std::uint32_t kNoDate = 0xFFFFFFFF;
constexpr char kUnknownCaller[] = "unknowncaller.";

// What the checks of one card found.
struct Check {
  CardFile& file;
  LeaveMode mode;
  int position;
  bool error = false;
  bool reposition = true;
  bool refresh_alarm = false;
};

std::span<const std::uint8_t> field(const CardText& text, int column) {
  return std::span<const std::uint8_t>(text).subspan(static_cast<std::size_t>(column),
                                                     static_cast<std::size_t>(kCardColumns - column));
}

IndexEntry& entry(const Check& c) { return index_at(c.file.code, c.position); }

// A check's message: the card's first line as the checks have left it (id
// code letters turned into digits, stamped dates) is drawn first, so that
// while the message beeps and speaks the user sees the text that keys
// typed meanwhile edit. The current card file's loaded card is the one in
// front on the screen.
void check_message(const Check& c, int spoken, const char* text) {
  if (c.file.code == g_loop.current_code) {
    screen_write(kCardFrontRow, 1, reinterpret_cast<const char*>(c.file.text.data()), kCardColumns);
  }
  message_and_prompt(spoken, text);
}

// Letters of the id code field at `column` become their keypad digits;
// returns the field's idcode_key.
std::uint32_t id_code_digits(CardText& text, int column) {
  for (int c = column; c < kCardColumns && text[static_cast<std::size_t>(c)] != kFieldMark; ++c) {
    std::uint8_t& ch = text[static_cast<std::size_t>(c)];
    bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    if (letter) ch = static_cast<std::uint8_t>(keypad_digit(ch));
  }
  return idcode_key(field(text, column));
}

// Another card of the active list with the card's id code, looked for
// after it to the end and then from the start, must have the same name.
void check_unique_id(Check& c, std::uint32_t key2) {
  if (key2 == kIdBlank) return;
  const int n = card_count(c.file.code);
  for (int k = 1; k < n; ++k) {
    int other = (c.position + k) % n;
    if (index_at(c.file.code, other).key2 != key2) continue;
    if (name_compare(field(c.file.text, 0), c.file, other, kNameTelephone) != 0) {
      if (c.mode == kLeaveInteractive) check_message(c, kSpokenIdNotUnique, kIdNotUnique);
      c.error = true;
    }
    return;
  }
}

// The date field at `column` parsed and, when it parses, written back in
// its canonical form. A field that cannot be interpreted puts the card in
// error, with its message in interactive mode.
DateTime check_date(Check& c, int column) {
  DateTime date = date_parse(reinterpret_cast<char*>(c.file.text.data() + column), true);
  if (date == kDateBad || date == kTimeBad || date == kWeekdayMismatch) {
    if (c.mode == kLeaveInteractive) {
      if (date == kWeekdayMismatch) {
        check_message(c, kSpokenWeekdayNotMatching, kWeekdayNotMatching);
      } else {
        check_message(c, kSpokenDateNotInterpreted, kDateNotInterpreted);
      }
    }
    c.error = true;
  }
  return date;
}

void stamp_now(CardText& text, int column) {
  date_format(date_now(), reinterpret_cast<char*>(text.data() + column), kDateFieldLength, FormatFull);
}

void leave_phone_book(Check& c) {
  CardText& t = c.file.text;
  const std::uint32_t key2 = id_code_digits(t, kPhoneIdCode);
  entry(c).key2 = key2;
  check_unique_id(c, key2);
  entry(c).key1 = name_key(field(t, kPhoneName), nullptr);
  if (c.error) return;
  check_date(c, kPhoneDate);
}

// Whether the card's text differs from the one stored in its slot: a card
// that is only marked changed (read again by Alt-U, re-checked at a start
// after an improper exit, brought back by undo) has not changed.
bool text_changed(const Check& c) {
  CardText stored;
  card_read(c.file, entry(c), 0, kCardTextSize, stored.data());
  return stored != c.file.text;
}

void leave_dictation(Check& c) {
  CardText& t = c.file.text;
  const bool changed = text_changed(c);
  const std::uint32_t key2 = id_code_digits(t, kDictationIdCode);
  entry(c).key2 = key2;
  check_unique_id(c, key2);
  entry(c).key1 = name_key(field(t, kDictationName), nullptr);
  if (c.error) return;
  // The date and time the card's text last changed.
  if (changed) stamp_now(t, kDictationChanged);
}

void leave_calendar(Check& c) {
  CardFile& file = c.file;
  CardText& t = file.text;
  bool changed = c.mode == kLeaveRecheck;
  if (!changed) {
    std::uint8_t stored[kCalendarDateLength];
    card_read(file, entry(c), 0, kCalendarDateLength, stored);
    changed = std::memcmp(stored, t.data(), kCalendarDateLength) != 0;
  }

  // Every occurrence of the card shares its key1.
  const std::int32_t key1 = name_key(field(t, kCalendarLetter), nullptr);
  const int record = entry_record(entry(c));
  const int n = card_count(kCalendar);
  for (int i = 0; i < n; ++i) {
    IndexEntry& e = index_at(kCalendar, i);
    if (entry_record(e) == record) e.key1 = key1;
  }

  const DateTime date = check_date(c, kCalendarDate);
  if (c.error) return;
  if (changed) {
    c.position = periodic_occurrences(file, c.position, date, c.mode);
    if (date_period(entry(c).key2) != PeriodNone) c.reposition = false;
  }
  const char* word = (date & kAlarmFlag) != 0 ? " Alarm" : "      ";
  std::memcpy(t.data() + kCalendarAlarm, word, kAlarmWordLength);
  c.refresh_alarm = true;
  file.loaded = kNoCard;
}

// The id code from the name, the name from the id code and a missing
// number, from the Phone Book.
void complete_from_phone_book(CardText& t, std::uint32_t& key2, std::int32_t& name, char* normalised) {
  CardFile& phone = *card_file_select(kPhoneBook);
  if (key2 == kIdBlank && name != 0) {
    int found = find_by_name(phone, field(t, kOutName), kNameKeyboard, phone.front);
    if (found != kNotFound) {
      card_read(phone, index_at(kPhoneBook, found), kPhoneIdCode, kIdCodeFieldLength, t.data() + kOutIdCode);
      key2 = idcode_key(field(t, kOutIdCode));
    }
  }
  if (name == 0 && key2 != kIdBlank && key2 != kIdStandard) {
    int found = find_by_id(phone, field(t, kOutIdCode), phone.front);
    if (found != kNotFound) {
      card_read(phone, index_at(kPhoneBook, found), kPhoneName, kNameFieldLength, t.data() + kOutName);
      name = name_key(field(t, kOutName), normalised);
    }
  }
  if (!phone_number_usable(field(t, kOutNumber))) {
    int found = kNotFound;
    if (key2 != kIdBlank && key2 != kIdStandard) {
      found = find_by_id(phone, field(t, kOutIdCode), phone.front);
    } else if (name != 0) {
      found = find_by_name(phone, field(t, kOutName), kNameKeyboard, phone.front);
    }
    if (found != kNotFound) {
      card_read(phone, index_at(kPhoneBook, found), kPhoneNumber, kNumberFieldLength, t.data() + kOutNumber);
    }
  }
}

// Out Messages and In Messages.
void leave_message(Check& c) {
  CardFile& file = c.file;
  CardText& t = file.text;
  const bool out = file.code == kOutMessages;
  std::uint32_t key2 = id_code_digits(t, kOutIdCode);
  std::uint8_t flag = t[kOutDelivery];
  if (flag >= 'A' && flag <= 'Z') flag = static_cast<std::uint8_t>(flag + 32);

  DateTime date = date_parse(reinterpret_cast<char*>(t.data() + kOutDate), true);
  if (!date_valid(date)) {
    if (!out || (date == kDateEmpty && flag == 'd')) {
      stamp_now(t, kOutDate);
      // The stamped time is the message's date.
      if (out) date = date_parse(reinterpret_cast<char*>(t.data() + kOutDate), false);
    } else {
      date = kNoDate;
    }
  }

  char normalised[kNameFieldLength + 1];
  std::int32_t name = name_key(field(t, kOutName), normalised);
  if (!out && std::strcmp(normalised, kUnknownCaller) == 0) name = 0;

  // Completed from the Phone Book, which is opened if needed and not
  // drawn; an empty Phone Book has nothing to give.
  if (card_count(kPhoneBook) > 0) complete_from_phone_book(t, key2, name, normalised);
  entry(c).key2 = key2;

  if (!out) {
    entry(c).key1 = name;
    return;
  }
  if (flag == 'd') {
    if (date != kNoDate && (date & kNoTimeFlag) != 0) date = kNoDate;
    if (date == kNoDate) {
      check_message(c, kSpokenDateNotInterpreted, kDateNotInterpreted);
      c.error = true;
    }
  } else {
    date = kNoDate;
  }
  entry(c).key1 = static_cast<std::int32_t>(date);
}
}  // namespace

int card_leave(CardFile& file, LeaveMode mode) {
  if (file.loaded == kNoCard || file.modified == 0) return kLeaveSaved;
  Check c{file, mode, file.loaded};
  switch (file.code) {
    case kPhoneBook: leave_phone_book(c); break;
    case kCalendar: leave_calendar(c); break;
    case kDictation: leave_dictation(c); break;
    default: leave_message(c); break;
  }

  if (card_write(file, entry(c), 0, kCardTextSize, file.text.data()) != 0) {
    system_error(kSystemErrorCardWrite, 0);
  }
  if (c.error) {
    file.modified = 1;
    file.front = static_cast<std::int16_t>(c.position);
    return kLeaveFieldError;
  }
  file.modified = 0;
  if (c.reposition) card_reposition(file, c.position, mode);
  if (c.refresh_alarm) next_alarm_calendar_changed();
  return kLeaveSaved;
}
