// Calendar alarms ringing: see dates/alarm.h.
#include "dates/alarm.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "cardui/message_line.h"
#include "cardui/status_title.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/card_search.h"
#include "cards/field_mark.h"
#include "cards/next_alarm.h"
#include "core/beep.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "pc/cp437.h"
#include "pc/desktop_notify.h"
#include "phone/modem_dial.h"
#include "phone/number_interpret.h"

AlarmState g_alarm;

void alarm_reset() { g_alarm = AlarmState{}; }

namespace {
// A message that stays: the auto-clear of the message line is cleared.
void show_staying(const char* text) {
  message_line(text);
  g_poll.message_auto_clear = false;
}

// Line 0 of the first Calendar card whose occurrence is `alarm`, as one line
// of UTF-8: field marks and runs of blanks become one blank. Empty when no
// entry has that date (the card was changed meanwhile).
std::string appointment_line(DateTime alarm) {
  const int count = card_count(kCalendar);
  int position = 0;
  while (position < count && index_at(kCalendar, position).key2 != alarm) ++position;
  if (position == count) return {};
  CardFile& calendar = *card_file_select(kCalendar);
  std::uint8_t line[kCardColumns];
  if (calendar.loaded == position) {
    // The card being edited: what the user sees.
    for (int i = 0; i < kCardColumns; ++i) line[i] = calendar.text[static_cast<std::size_t>(i)];
  } else {
    card_read(calendar, index_at(kCalendar, position), 0, kCardColumns, line);
  }
  std::string out;
  bool blank = true;  // no blank at the start
  for (std::uint8_t byte : line) {
    if (byte == ' ' || byte == kFieldMark || byte == 0) {
      if (!blank) out += ' ';
      blank = true;
      continue;
    }
    cp437_append(out, byte);
    blank = false;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}
}  // namespace

namespace {
constexpr std::uint8_t kForwardingId[] = {'1'};

// Forwards the alarm by dialing the number of the forwarding card at
// `position` of the Phone Book. -1 when that number cannot be interpreted
// (nothing was shown: the alarm rings instead), else 0.
int forward(CardFile& phone_book, int position) {
  std::uint8_t number[kNumberFieldLength];
  if (phone_book.loaded == position) {
    for (int i = 0; i < kNumberFieldLength; ++i) number[i] = phone_book.text[static_cast<std::size_t>(kPhoneNumber + i)];
  } else {
    card_read(phone_book, index_at(kPhoneBook, position), kPhoneNumber, kNumberFieldLength, number);
  }
  // Mode 0: of an id code group of forwarding cards, the one in force.
  DialString dial{};
  if (phone_number_interpret(number, dial, &phone_book, position, kInterpretQuiet) != kNumberOk) return -1;
  ++g_alarm.forwards;

  show_wait();
  char text[sizeof kForwardingMessage + kDialStringSize];
  std::snprintf(text, sizeof text, "%s%s", kForwardingMessage, dial.data());
  show_staying(text);
  status_title(kSendAlarmWord, kStatusTitleShow);
  beep_error();

  // One pass of input, so that an Esc typed meanwhile, or the handset
  // lifted, is seen before the modem is taken.
  poll_input();
  const bool stopped = key_find(kKeyEsc, 1) != 0;
  if (!stopped && key_find(kEventLifted, 0) == 0) modem_dial(dial.data());
  if (key_find(kEventLifted, 0) == 0) {
    dial_release_line();
    g_loop.phone_state = 0;
  }

  clear_wait();
  message_blank();
  status_title(nullptr, kStatusTitleRemove);
  return 0;
}
}  // namespace

void alarm_ring(DateTime alarm, const CardFile& card_file) {
  // With the handset hung up, a forwarding card in the Phone Book (Id Code
  // "1") takes the alarm by telephone instead.
  if (g_loop.phone_state == 0) {
    CardFile& phone_book = *card_file_select(kPhoneBook);
    const int position = find_by_id(phone_book, kForwardingId, 0);
    if (position >= 0 && forward(phone_book, position) == 0) return;
  }
  const char* text = card_file.code == kCalendar ? kAlarmMessage : kAlarmSwitchMessage;
  ++g_alarm.rings;
  poll_status_refresh();  // the minute that rings is on the clock while it rings
  show_staying(text);
  if (g_alarm.bell) beep_console(1);
  if (g_desktop_notify.enabled) desktop_notify(kAlarmMessage, appointment_line(alarm).c_str());
  beep_warble(kAlarmWarble);
  message_speak(kAlarmPrompt);  // for a caller on the line only
  show_staying(text);
}

int alarm_ring_due() {
  if (g_alarm.ringing || !next_alarm_due()) return 0;
  // An alarm whose appointment has gone (removed, its date changed, the
  // index read again) does not ring: the next one is armed instead, and
  // rings now if it is due too.
  if (!next_alarm_entry_exists()) {
    next_alarm_calendar_changed();
    if (!next_alarm_due()) return 0;
  }
  g_alarm.ringing = true;
  alarm_ring(g_next_alarm.next, card_file_of(g_loop.current_code));
  g_alarm.ringing = false;
  next_alarm_mark_rang();
  next_alarm_refresh(kAlarmRefreshRang);
  return 1;
}
