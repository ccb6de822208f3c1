// The window front end's keyboard: key presses and releases by physical key
// (SDL's scancodes, which are the USB HID usage numbers of the keys) made
// into what the PC's keyboard and its BIOS give: the make and break codes
// of the key (scan code set 1) and the BIOS key word for the shift state.
//
// Data model. `WindowKeysState` remembers which modifier keys are down, left
// and right apart (Shift, Ctrl, Alt), and the Insert toggle; the lock
// states (Caps, Num, Scroll Lock) are the desktop's own, handed in with
// every key, so the status line shows the keyboard's real lights.
//
// Translation, as the BIOS does it: Alt wins over Ctrl, Ctrl over Shift;
// letters follow Caps Lock xor Shift; the keypad's digit keys follow Num
// Lock xor Shift (digits, else the navigation keys); the grey navigation
// keys, keypad Enter and keypad / are the keys they stand for; a modifier
// or lock key gives no word but its make and break codes. The keyboard is a
// US PC keyboard, whatever layout the desktop has. The hot key is the
// Ctrl-Enter word made while exactly Ctrl and Right Shift are down
// (pc/keyboard.h notes it).
#pragma once
#include <cstdint>

#include "pc/keyboard.h"

// USB HID usage numbers (SDL's scancode values) used by name.
inline constexpr int kHidEnter = 40;
inline constexpr int kHidScrollLock = 71;
inline constexpr int kHidLeftCtrl = 224;
inline constexpr int kHidLeftShift = 225;
inline constexpr int kHidLeftAlt = 226;
inline constexpr int kHidRightCtrl = 228;
inline constexpr int kHidRightShift = 229;
inline constexpr int kHidRightAlt = 230;

struct WindowKeysState {
  bool left_shift = false;
  bool right_shift = false;
  bool left_ctrl = false;
  bool right_ctrl = false;
  bool left_alt = false;
  bool right_alt = false;
  bool insert = false;
};

// The PC's make code of a key (0: the PC has no such key).
std::uint8_t window_key_make_code(int hid);

// The keyboard event for key `hid` going down (`down`, a repeat too) or up,
// `repeat` for the typematic repeat of a held key, with `locks` the lock states now (kShiftScrollLock, kShiftNumLock,
// kShiftCapsLock bits). Updates `state`; the event carries the new shift
// byte. A key the PC does not have gives a Shift event.
KeyEvent window_key_event(WindowKeysState& state, int hid, bool down, bool repeat, std::uint8_t locks);
// All keys up (the window lost the focus: the keys pressed meanwhile went
// elsewhere, and their releases will not come).
void window_keys_release_all(WindowKeysState& state);
