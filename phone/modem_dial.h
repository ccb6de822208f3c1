// Dialing through a Hayes-command modem that shares the line with the
// user's telephone set, and the automatic redial.
//
// The dialer sends the number as a voice-call dial command, asks the user
// to pick up the handset and press Esc, then hangs the modem up again and
// leaves the call to the telephone. Nothing is ever read from the modem:
// the only sign of success is the user's Esc. A dial that nobody confirms
// can be repeated automatically, at least 32 seconds apart, until the user
// confirms, lifts or hangs up the handset.
//
// Data model. `g_dial` is shared with the command loop's telephone
// commands:
//   last_number_keyed  o.cnf's last number holds digits the user keyed on
//                      the telephone keypad (dial-entry mode); cleared when
//                      the dialer stores a dial string
//   redial_at          TimeOfDay of the next automatic redial; 0 = none
//   redial_wait_start  when that wait began (for time_reached)
// The settings are o.cnf's (system/config.h): modem_port (0 COM1, 1 COM2),
// dial_tone_wait (seconds, for each ";"), redial_delay (hundredths) and
// last_number (46 characters and a NUL).
//
// The dial command: "ATDT", the dial string with each ";" replaced by
// commas (a comma makes a Hayes modem pause about two seconds), then ";"
// (back to command mode after dialing, as for a voice call) and a carriage
// return; at most kModemCommandMax characters. Then "ATH" and a carriage
// return once the wait for Esc is over.
#pragma once
#include <cstdint>

#include "core/timeofday.h"
#include "data/omsg_names.h"

struct CardFile;

struct DialState {
  bool last_number_keyed = false;
  TimeOfDay redial_at = 0;
  TimeOfDay redial_wait_start = 0;
};

extern DialState g_dial;

void dial_reset();

// Dial modes.
inline constexpr int kDialCard = 0;       // the front card's number (F5)
inline constexpr int kDialNameOrId = 1;   // "Dial whom? ..." (Alt-F5, "#")
inline constexpr int kDialAutoRedial = 2; // the last number, again after a delay

// modem_dial results.
inline constexpr int kModemConfirmed = 0;       // the user pressed Esc
inline constexpr int kModemNotConfirmed = -1;   // no Esc within 35 seconds
inline constexpr int kModemMissing = 1;         // no modem, or it did not take a character

inline constexpr int kModemCommandMax = 42;
inline constexpr int kModemPollsPerCharacter = 500;
inline constexpr int kModemWaitSeconds = 35;
inline constexpr int kRedialFloorHundredths = 3200;
inline constexpr int kModemMissingPauseHundredths = 200;
inline constexpr int kPickUpColumn = 53;

inline constexpr char kDialWhomPrompt[] = "Dial whom? (id code or name or #number) ";
inline constexpr int kDialWhomColumn = 40;
inline constexpr char kNotInPhoneBook[] = "Cannot locate in phone book: ";
inline constexpr char kRedialingMessage[] = "Redialing last number.";
inline constexpr char kDialingMessage[] = "Automatically dialing: ";
inline constexpr char kCallNotCompleted[] = "Call not completed.";
inline constexpr char kRepeatDialing[] = "Repeat dialing after delay.";
inline constexpr char kModemNotConnected[] = "Modem not connected (or data set not ready)";
inline constexpr char kPickUpPhone[] = "PICK UP PHONE AND PRESS ESC";

// The dial command for `dial_string` with `dial_tone_wait` seconds per ";"
// into `out` (NUL-terminated, kModemCommandMax + 1 bytes); its length.
// Control bytes (below 0x20, 0x7F) and bytes above 0x7E of the dial string
// are left out: this is the one place every dial command is made.
int modem_command(const char* dial_string, int dial_tone_wait, char* out);
// The redial of a number keyed by hand, with a wait for dial tone after a
// leading "9" or "8" (an outside line): '95551234' gives '9;5551234',
// '812125551234' gives '8;12125551234'. `out` holds 48 bytes.
void keyed_redial_string(const char* number, char* out);

// The whole dial command (F5, Alt-F5 and "#", AutoRedial) on the current
// card file `card_file`.
void dial_command(CardFile* card_file, int mode);
// Sends the dial command on o.cnf's modem port, waits up to 35 seconds for
// Esc (the input poll goes on: keys, the clock, ticks), hangs the modem up.
// kModemConfirmed, kModemNotConfirmed or kModemMissing; a modem that is
// missing, not ready, held by another program or gone mid-dial shows
// kModemNotConnected first.
int modem_dial(const char* dial_string);
// Plays the recording of the card at `position` of `card_file` to a caller
// when the phone state is not 0; with `was_keying` the line is released
// first. The result of the playback, or 0.
int announce_card(CardFile* card_file, int position, bool was_keying);
// The telephone board lets the line go: the speaker and the tick stop and
// the call is no longer connected.
void dial_release_line();
