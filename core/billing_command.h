// The time billing command: the account number and the value asked for on
// the message line, then a record appended to o.dif (phone/billing.h).
//
// From the keyboard (Alt-F3) the two answers are taken as typed. From the
// telephone (the Other menu's "8") each answer is read back digit by digit
// while the line is in use, and confirmed ("Is entry OK?   Yes   No"): No
// asks again, anything but Yes or No abandons, as does a key other than a
// push button that waits after the reading. Esc, or a key the line input
// left waiting, abandons at either prompt.
#pragma once
#include "core/keys.h"

inline constexpr char kBillingAccountPrompt[] = "Account number? ";
inline constexpr char kBillingValuePrompt[] = "Value? ";
inline constexpr char kBillingFailed[] = "Disk space exhausted.";

// The dialogue; `telephone` for a user on the telephone.
void billing_dialogue(bool telephone);

// Alt-F3: the dialogue from the keyboard.
void command_time_billing(KeyCode key);
