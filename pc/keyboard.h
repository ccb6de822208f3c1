// The keyboard of our PC: the BIOS type-ahead buffer, the shift-state byte
// and the stream of make/break scan codes that the hardware interrupt sees.
//
// Data model. `g_keyboard` is one record:
//  - `buffer`: a ring of 16 BIOS key words (scan code << 8 | character), 15
//    usable, as the BIOS keeps them. A word that finds the ring full is
//    refused (the BIOS beeps; we keep it in the host's pending queue, see
//    `keyboard_deliver`), so typed keys are never lost.
//  - `shift`: the BIOS shift-state byte (0x01 right Shift, 0x02 left Shift,
//    0x04 Ctrl, 0x08 Alt, 0x10 Scroll Lock, 0x20 Num Lock, 0x40 Caps Lock,
//    0x80 Insert).
//  - `scans`: a ring of 64 scan-code bytes (bit 7 = break) in the order the
//    keyboard controller would have sent them; hooks that watch key releases
//    (the recording) read it. A full ring drops its oldest byte.
//  - `pending`: decoded key words that did not fit into `buffer` yet.
//  - `refused`: characters typed that code page 437 does not hold (text
//    of the terminal beyond it: a PC keyboard cannot type them), counted
//    so that the program can beep for them; they give no word.
//    `refused_meta` keeps the last of them that may be an Alt key sent as
//    an 8-bit character, so that the program can say how to send Alt.
//
// Terminal input reaches this record only through `keyboard_deliver`, so the
// terminal decoder, scripted tests and the fuzz target share one path.
#pragma once
#include <array>
#include <cstdint>

inline constexpr std::uint8_t kShiftRight = 0x01;
inline constexpr std::uint8_t kShiftLeft = 0x02;
inline constexpr std::uint8_t kShiftCtrl = 0x04;
inline constexpr std::uint8_t kShiftAlt = 0x08;
inline constexpr std::uint8_t kShiftScrollLock = 0x10;
inline constexpr std::uint8_t kShiftNumLock = 0x20;
inline constexpr std::uint8_t kShiftCapsLock = 0x40;
inline constexpr std::uint8_t kShiftInsert = 0x80;

// One decoded keyboard happening, as a PC keyboard would have produced it.
struct KeyEvent {
  enum class Kind : std::uint8_t {
    Press,    // a key went down (or repeats): `word` goes into the buffer
              // unless it is 0 (a bare modifier or lock key)
    Release,  // a key went up
    Shift,    // only `shift` changed (lock states, modifiers)
    Refused,  // a character code page 437 does not hold: counted, no word;
              // `word` is its Unicode code point (0xFFFF beyond 0xFFFF)
  };
  Kind kind = Kind::Press;
  std::uint16_t word = 0;   // BIOS key word; 0 = none
  std::uint8_t scan = 0;    // make code of the physical key (0 = unknown)
  std::uint8_t shift = 0;   // shift-state byte after the event
  bool shift_known = false; // false: leave `g_keyboard.shift` as it is
};

struct KeyboardState {
  std::array<std::uint16_t, 16> buffer{};
  std::uint8_t buffer_head = 0;  // next word to read
  std::uint8_t buffer_tail = 0;  // next free slot
  std::uint8_t shift = 0;
  std::array<std::uint8_t, 64> scans{};
  std::uint8_t scans_head = 0;
  std::uint8_t scans_tail = 0;
  std::array<std::uint16_t, 256> pending{};
  std::uint16_t pending_head = 0;
  std::uint16_t pending_count = 0;
  std::uint32_t presses = 0;    // key words accepted since reset
  std::uint16_t refused = 0;    // characters refused since the last take
  // The last of them in U+00A1-U+00FE, 0 when none: what a terminal that
  // sends Alt as the eighth bit (xterm without metaSendsEscape) makes of
  // Alt and a printable key, Alt-C as U+00E3.
  std::uint8_t refused_meta = 0;
  // The hot key as the keyboard interrupt sees it: the `presses` number of
  // the first Ctrl-Enter word (0x1C0A) made while exactly Ctrl and Right
  // Shift were down among Shift, Ctrl and Alt; 0 when none waits. The key
  // words of the buffer no longer carry the shift state they were made
  // with, so whoever watches for the hot key asks here.
  std::uint32_t hot_key_press = 0;
  // Monotonic time of the last input the terminal delivered (the reset's
  // moment before any): the idle sleep keeps its short quantum for a
  // while after it.
  std::int64_t last_input_us = 0;
};

extern KeyboardState g_keyboard;

void keyboard_reset();
// The terminal delivered input now.
void keyboard_note_input();

// INT 16h function 01h: 1 and the word when a key waits, else 0.
int bios_key_peek(std::uint16_t& word);
// INT 16h function 00h without the wait: the next word, or 0 when none.
std::uint16_t bios_key_take();
// INT 16h function 02h.
std::uint8_t bios_shift_state();

// Put a word into the type-ahead buffer (through `pending` when full).
void keyboard_push_word(std::uint16_t word);
// Record a make (bit 7 clear) or break (bit 7 set) scan code.
void keyboard_push_scan(std::uint8_t code);
// Next scan code byte for a hook, or -1.
int keyboard_take_scan();
// A decoded event from the terminal or a script.
void keyboard_deliver(const KeyEvent& event);
// The number of characters refused since the last call (kept at most
// 0xFFFF), and the count cleared.
int keyboard_take_refused();
// The character in U+00A1-U+00FE among those refused since the last
// keyboard_take_refused (the last one), 0 when none; the take clears it.
std::uint8_t keyboard_refused_meta();
// True when words are waiting anywhere (buffer or pending).
bool keyboard_has_input();
// The `presses` number the next bios_key_take returns a word of.
std::uint32_t keyboard_next_press();
