// Calendar alarms ringing: the reminder for a due alarm, and the due test
// the command loop makes between keys.
//
// A Calendar card whose date carries the alarm flag rings at its date and
// time. The armed alarm and its search are cards/next_alarm.h; this module
// rings it: the message ("Calendar Alarm.", or with the way to the
// Calendar when another card file is on screen), which stays until the
// next message, the reminder tone `beep_warble(121)` and, for a caller on
// the telephone line, spoken prompt 70. Beyond the reminder of the PC
// edition, a ringing alarm also sends the terminal bell once, so that a
// terminal window or tab in the background is flagged, and raises a
// desktop notification with the appointment's first line where a session
// bus is (pc/desktop_notify.h).
//
// Forwarding. With the handset hung up (phone state 0) and a forwarding
// card in the Phone Book (the card found by Id Code "1"), the alarm does
// not ring but is forwarded: the card's number is interpreted (of an id
// code group, the card in force), "Forwarding calendar appointment to "
// and the dial string stand on the message line with the blinking status
// word "Send Alarm" and WAIT, and the modem dials it (modem_dial) unless
// an Esc or the handset lifted waits after one more pass of input; then
// the line is let go (unless the handset was lifted), and the message,
// the word and WAIT go. A number that cannot be interpreted ('Smith#' with
// no card Smith, a modem entry) makes the alarm ring instead.
//
// Data model. `g_alarm` (AlarmState): `bell`, whether a ringing alarm sends
// the terminal bell (off after a reset; the start of a run turns it on
// unless its options or environment say no, docs/calendar.md), `rings` and
// `forwards`, the alarms rung and forwarded in the run (figures, tests),
// `ringing` while one is being rung or forwarded: the waits inside it (its
// spoken prompt, which looks for due alarms as every playback does) do not
// ring the same alarm again.
#pragma once
#include <cstdint>

#include "dates/date_value.h"

struct CardFile;

inline constexpr char kAlarmMessage[] = "Calendar Alarm.";
inline constexpr char kForwardingMessage[] = "Forwarding calendar appointment to ";
inline constexpr char kSendAlarmWord[] = "Send Alarm";
inline constexpr char kAlarmSwitchMessage[] = "Calendar Alarm.  Switch to calendar (F2 C) for appointment.";
inline constexpr int kAlarmWarble = 121;
inline constexpr int kAlarmPrompt = 70;

struct AlarmState {
  bool bell = false;
  std::uint32_t rings = 0;
  std::uint32_t forwards = 0;
  bool ringing = false;
};

extern AlarmState g_alarm;
void alarm_reset();

// Rings or forwards alarm `alarm` (a DateTime with its flags) with
// `card_file` the card file on screen.
void alarm_ring(DateTime alarm, const CardFile& card_file);
// The due test and what follows it: when the armed alarm's minute has come,
// rings it with the current card file on screen, then arms the next alarm
// strictly after now (so several alarms of one minute ring once). Returns 1
// when it rang, else 0. The command loop calls it between keys; it is also
// the ringer that `next_alarm_ring_if_due` (cards/next_alarm.h) reaches.
int alarm_ring_due();
