// The telephone commands of the command loop: counting rings and answering
// into In Messages, the handset lifted or hung up (with hook-flash
// detection), a number dialed by hand on the keypad, mute, dialing through
// the modem (F5, Alt-F5, "#", the automatic redial) and the telephone
// command menu reached with "*".
//
// The telephone events come from the line-event simulation of the input
// poll (Alt-digits and keypad mode for the keypad, /d with Shift- and
// Ctrl-function keys for the handset and the ring); the commands behave the
// same whatever produces them. They work on the loop's globals (`g_loop`:
// phone state, handset lifted, call connected, muted, push-button command
// mode, ring suppression, dial-entry mode, call start) and on its own state
// (`g_command_loop`: ring count and deadline, hook-flash window, dial-entry
// pointer and deadline, play mode, record key, next key).
//
// Dial-entry mode: a lift without rings (dialing by hand) turns it on,
// "Please dial telephone number." stands on the message line and the digits
// pressed on the keypad are collected into o.cnf's last number (46
// characters at most), marked as keyed by hand for the redial. It ends 15
// seconds after the last digit, at "*", or at any other key.
#pragma once
#include "core/keys.h"
#include "data/omsg_names.h"

inline constexpr char kTelephoneMenu[] = "Tone F? 1=Help 2=Switch 5=Dial 6=Find 7=Insert 8=Remove 9=Play 0=Other";
inline constexpr char kOtherMenu[] = "Other F?  7=Record  8=TimeBill  9=Play";
inline constexpr char kNoCardsToDial[] = "Cannot dial.  There are no cards";
inline constexpr char kPleaseDial[] = "Please dial telephone number.";
inline constexpr char kAutoRedialWord[] = "AutoRedial";

inline constexpr int kDialEntryHundredths = 1500;  // 15 s after the last digit
inline constexpr int kRingTimeoutHundredths = 1000;
inline constexpr int kHookFlashHundredths = 100;
inline constexpr int kDialNumberMax = 46;

// The dial-entry filter, run before the dispatch while dial-entry mode is
// on. True when it used the key up; otherwise `key` goes on to the dispatch
// (0 when it was dropped).
bool dial_entry_filter(KeyCode& key);

// The idle duty of the automatic redial: true when it was due (the next key
// is then the automatic redial).
bool redial_due();

void command_mute(KeyCode key);            // F3
void command_dial(KeyCode key);            // F5, Alt-F5, "#", automatic redial
void command_telephone_menu(KeyCode key);  // "*", "**", "***"
void command_ring(KeyCode key);            // ring event: the warble, then the ring count
void command_ring_count(KeyCode key);      // the ring after its warble; ring during the banner
void command_lift(KeyCode key);            // handset lifted
void command_hang_up_flash(KeyCode key);   // handset hung up, with the hook-flash check
void command_hang_up(KeyCode key);         // hang up
