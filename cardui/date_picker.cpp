// The graphic date picker: a loop around the input poll per stage, the
// calendar page redrawn after every move, the date field written at the end.
#include "cardui/date_picker.h"

#include <cstdint>
#include <cstring>

#include "cardui/card_display.h"
#include "cardui/help_hook.h"
#include "cardui/line_input.h"
#include "cardui/menu.h"
#include "cardui/message_line.h"
#include "cards/card_index.h"
#include "cards/card_text.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/timeofday.h"
#include "dates/calendar_page.h"
#include "dates/date_format.h"

namespace {
constexpr int kCalendarDateLength = 30;
constexpr char kAlarmWord[] = " Alarm";

// How a stage ended.
enum class StageEnd { kEnter, kLeave };

// A code can be 0 and still be queued: the ring tells, not key_peek.
bool key_waiting() { return g_queues.keys.read != g_queues.keys.write; }

// The 120 seconds of a stage, from the last key taken.
struct Idle {
  TimeOfDay start = 0;
  TimeOfDay deadline = 0;
  void restart() {
    start = time_now();
    deadline = time_add(start, kDatePickerIdleHundredths);
  }
};

// Waits for the next key and leaves it in the queue; false when the stage
// has waited 120 seconds for it. A queued 0 stands for nothing and is
// dropped.
bool next_key(const Idle& idle, KeyCode& key) {
  for (;;) {
    if (key_waiting()) {
      key = key_peek();
      if (key != kKeyNone) return true;
      key_get();
      continue;
    }
    if (time_reached(idle.start, time_now(), idle.deadline)) return false;
    time_wake_at(idle.deadline);
    poll_input();
  }
}

// Takes the key at the head of the queue; a taken Esc is no longer seen
// by the command loop.
void take(KeyCode key, Idle& idle) {
  key_get();
  if (key == kKeyEsc) g_loop.esc_seen = false;
  idle.restart();
}

void show_stage_message(const char* text) {
  message_line(text);
  g_poll.message_auto_clear = false;  // the message stays for the stage
}

// `date` moved by `minutes` when the result stays a date of the program.
DateTime moved(DateTime date, std::int64_t minutes) {
  const std::int64_t to = static_cast<std::int64_t>(date) + minutes;
  return to < 0 || to > static_cast<std::int64_t>(kDatePickerLast) ? date : static_cast<DateTime>(to);
}

DateTime day_start(DateTime date) { return date - date % kMinutesPerDay; }

// The minute of the day of a slot position on the day of `date`.
DateTime at_slot(DateTime date, CalendarSlot place) {
  return day_start(date) + static_cast<DateTime>(calendar_slot_minute(place));
}

CalendarSlot slot_of(DateTime date) { return calendar_slot_of(static_cast<int>(date % kMinutesPerDay)); }

// The other slot of the same page line: slots 0-6 (AM, 7 .. 12) are the
// left column of lines 1-7, slots 7-13 (1 .. 6, Ev) the right column.
CalendarSlot line_partner(CalendarSlot place) {
  return {place.slot < 7 ? place.slot + 7 : place.slot - 7, place.position};
}

// Right (+1) or Left (-1) on the page line of `place`.
CalendarSlot along_line(CalendarSlot place, int step) {
  const int p = place.position + step;
  if (p >= 0 && p < kCalendarSlotPositions) return {place.slot, p};
  CalendarSlot other = line_partner(place);
  other.position = step > 0 ? 0 : kCalendarSlotPositions - 1;
  return other;
}

StageEnd date_stage(DateTime& date, Idle& idle) {
  show_stage_message(kDatePickerDateMessage);
  // The help message of F1 stays in the help area until the next key.
  for (bool redraw = true;;) {
    if (redraw) calendar_page_draw(nullptr, date | kNoTimeFlag);
    redraw = true;
    KeyCode key = kKeyNone;
    if (!next_key(idle, key)) return StageEnd::kLeave;
    switch (key) {
      case kKeyRight: date = moved(date, kMinutesPerDay); break;
      case kKeyLeft: date = moved(date, -kMinutesPerDay); break;
      case kKeyDown: date = moved(date, kMinutesPerWeek); break;
      case kKeyUp: date = moved(date, -kMinutesPerWeek); break;
      case kKeyPgDn: date = moved(date, 4 * kMinutesPerWeek); break;
      case kKeyPgUp: date = moved(date, -4 * kMinutesPerWeek); break;
      case kKeyHome: date = date_now(); break;
      case kKeyEnd: break;
      case kKeyF1:
        show_help_message(kHelpDatePickerDate);
        redraw = false;
        break;
      case kKeyEnter: take(key, idle); return StageEnd::kEnter;
      case kKeyEsc: take(key, idle); return StageEnd::kLeave;
      default: return StageEnd::kLeave;  // the key stays for the command loop
    }
    take(key, idle);
  }
}

StageEnd time_stage(DateTime& date, Idle& idle) {
  date = at_slot(date, slot_of(date));
  show_stage_message(kDatePickerTimeMessage);
  for (bool redraw = true;;) {
    if (redraw) calendar_page_draw(nullptr, date);
    redraw = true;
    KeyCode key = kKeyNone;
    if (!next_key(idle, key)) return StageEnd::kLeave;
    const CalendarSlot place = slot_of(date);
    switch (key) {
      case kKeyRight: date = at_slot(date, along_line(place, 1)); break;
      case kKeyLeft: date = at_slot(date, along_line(place, -1)); break;
      case kKeyDown:
        if (place.slot < kCalendarSlotEvening) date = at_slot(date, {place.slot + 1, place.position});
        break;
      case kKeyUp:
        if (place.slot > kCalendarSlotAm) date = at_slot(date, {place.slot - 1, place.position});
        break;
      case kKeyPgDn: date = moved(date, kMinutesPerDay); break;
      case kKeyPgUp: date = moved(date, -kMinutesPerDay); break;
      case kKeyHome: date = day_start(date); break;
      case kKeyEnd: break;
      case kKeyF1:
        show_help_message(kHelpDatePickerTime);
        redraw = false;
        break;
      case kKeyEnter: take(key, idle); return StageEnd::kEnter;
      case kKeyEsc: take(key, idle); return StageEnd::kLeave;
      default: return StageEnd::kLeave;
    }
    take(key, idle);
  }
}

// Writes the chosen date into the date field of the loaded front card and
// has the card checked and shown again.
void write_date(CardFile& file, DateTime date, bool alarm) {
  if (alarm) {
    date |= kAlarmFlag;
  } else if (date % kMinutesPerDay == 0) {
    date |= kNoTimeFlag;
  }
  char* field = reinterpret_cast<char*>(file.text.data() + kCalendarDate);
  date_format(date, field, kCalendarDateLength, FormatFull);
  if (alarm) std::memcpy(field + kCalendarAlarm, kAlarmWord, std::strlen(kAlarmWord));
  file.modified = 1;
  card_display(file, true);
}

int run_picker(CardFile& file, bool after_insert) {
  const int count = card_count(kCalendar);
  const int from = after_insert ? file.front + 1 : file.front;
  DateTime date = from < count ? date_minutes(index_at(kCalendar, from).key2) : date_now();
  if (date > kDatePickerLast) date = kDatePickerLast;

  if (after_insert) {
    calendar_page_draw(nullptr, date | kNoTimeFlag);
    if (menu_choice(kDatePickerOffer, 0, kHelpDatePickerOffer) != 'y') return kDatePickerUnchanged;
  }

  Idle idle;
  idle.restart();
  if (date_stage(date, idle) != StageEnd::kEnter) return kDatePickerUnchanged;
  if (time_stage(date, idle) != StageEnd::kEnter) return kDatePickerUnchanged;
  const bool alarm = menu_choice(kDatePickerAlarmMenu, 0, kHelpDatePickerAlarm) == 'y';
  write_date(file, date, alarm);
  return kDatePickerWritten;
}
}  // namespace

int date_picker(CardFile& file, bool after_insert) {
  if (file.code != kCalendar || card_count(kCalendar) == 0 || file.loaded != file.front) return kDatePickerUnchanged;
  LineInputScope scope;  // no typing target, prompt active, both restored
  const int result = run_picker(file, after_insert);
  message_line(" ");
  return result;
}
