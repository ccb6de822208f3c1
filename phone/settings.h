// Alt-F6, "Set Configuration": a short dialogue on the message line that
// changes the modem port, the automatic redial interval, the dial-tone wait
// and, on a colour display, the use of colour. The values live in the
// configuration record (`g_config`, system/config.h, and the colour setting
// `g_screen.use_color`), which is written to o.cnf when the program ends.
//
//   question                                   stored as
//   "Modem communications port: "              modem_port: 0 COM1, 1 COM2
//                                              (any answer but 1 or 2 is 1)
//   "Seconds between Auto Dialer retries: "    redial_delay in hundredths,
//                                              at least 200; answers of
//                                              at most 42949672 seconds
//   "Maximum wait for dial tone: "             dial_tone_wait, seconds, as typed
//                                              (at most 65535)
//   "Color display: ..."                       use_color; asked only on a
//                                              colour adapter
//
// Esc or a command key at any question ends the dialogue; the answers
// given before it keep their new values.
#pragma once
#include <cstdint>

struct CardFile;

// The answer to one numeric question. `value` is shown after `question`,
// followed by `tail`; the answer (at most 8 characters) replaces it when it
// starts with a decimal number, at most `max`, followed by the end, a "."
// or a blank (a leading blank reads as 0). Anything else (a number above
// `max` among it) beeps and asks again. Returns
// -1 when the dialogue is to stop (Esc, or a key left waiting), else 0;
// an empty answer leaves `value` unchanged.
int setting_prompt(const char* question, const char* tail, std::uint32_t& value, std::uint32_t max, int help);

void settings_dialog(CardFile& file);
