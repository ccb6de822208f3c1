/*
 * Carries decoded key events to the readers through two rings and an overflow queue.
 * keyboard_deliver updates the shift byte first, then files the scan code and the key word
 * separately. Words go straight into the small BIOS ring or queue behind it, and both peek and
 * take top the ring up from that queue, so words leave in typing order. Everything lives in
 * g_keyboard and is changed without locking.
 */
#include "pc/keyboard.h"

#include "pc/clock.h"

KeyboardState g_keyboard;

namespace {
constexpr std::uint8_t kBufferSlots = 16;
constexpr std::uint8_t kScanSlots = 64;
constexpr std::uint16_t kPendingSlots = 256;

bool buffer_full() {
  // One slot stays empty, because equal indices already mean an empty ring: with head 0 and tail
  // 15, (15 + 1) % 16 is 0, so 15 words count as full.
  return static_cast<std::uint8_t>((g_keyboard.buffer_tail + 1) % kBufferSlots) == g_keyboard.buffer_head;
}

// Move pending words into the BIOS buffer while it has room.
void refill() {
  while (g_keyboard.pending_count > 0 && !buffer_full()) {
    g_keyboard.buffer[g_keyboard.buffer_tail] = g_keyboard.pending[g_keyboard.pending_head];
    g_keyboard.buffer_tail = static_cast<std::uint8_t>((g_keyboard.buffer_tail + 1) % kBufferSlots);
    g_keyboard.pending_head = static_cast<std::uint16_t>((g_keyboard.pending_head + 1) % kPendingSlots);
    --g_keyboard.pending_count;
  }
}
}  // namespace

void keyboard_reset() {
  g_keyboard = KeyboardState{};
  g_keyboard.last_input_us = clock_monotonic_us();
}

void keyboard_note_input() { g_keyboard.last_input_us = clock_monotonic_us(); }

int bios_key_peek(std::uint16_t& word) {
  refill();
  if (g_keyboard.buffer_head == g_keyboard.buffer_tail) return 0;
  word = g_keyboard.buffer[g_keyboard.buffer_head];
  return 1;
}

std::uint16_t bios_key_take() {
  refill();
  if (g_keyboard.buffer_head == g_keyboard.buffer_tail) return 0;
  std::uint16_t word = g_keyboard.buffer[g_keyboard.buffer_head];
  g_keyboard.buffer_head = static_cast<std::uint8_t>((g_keyboard.buffer_head + 1) % kBufferSlots);
  // The take has just freed a slot, so the oldest pending word moves up now and the ring is as
  // full as it can be.
  refill();
  return word;
}

std::uint8_t bios_shift_state() { return g_keyboard.shift; }

void keyboard_push_word(std::uint16_t word) {
  if (word == 0) return;
  ++g_keyboard.presses;
  // The direct path needs an empty pending queue even when the ring has room; otherwise a new word
  // would overtake older ones.
  if (g_keyboard.pending_count == 0 && !buffer_full()) {
    g_keyboard.buffer[g_keyboard.buffer_tail] = word;
    g_keyboard.buffer_tail = static_cast<std::uint8_t>((g_keyboard.buffer_tail + 1) % kBufferSlots);
    return;
  }
  if (g_keyboard.pending_count == kPendingSlots) {
    // Even the host queue is full (a huge paste): the newest word is dropped,
    // as a full PC buffer drops it.
    return;
  }
  auto slot = static_cast<std::uint16_t>((g_keyboard.pending_head + g_keyboard.pending_count) % kPendingSlots);
  g_keyboard.pending[slot] = word;
  ++g_keyboard.pending_count;
}

void keyboard_push_scan(std::uint8_t code) {
  g_keyboard.scans[g_keyboard.scans_tail] = code;
  g_keyboard.scans_tail = static_cast<std::uint8_t>((g_keyboard.scans_tail + 1) % kScanSlots);
  // Tail meeting head would read as empty and lose all 64 codes, so head moves on and the newest
  // 63 remain.
  if (g_keyboard.scans_tail == g_keyboard.scans_head)
    g_keyboard.scans_head = static_cast<std::uint8_t>((g_keyboard.scans_head + 1) % kScanSlots);
}

int keyboard_take_scan() {
  if (g_keyboard.scans_head == g_keyboard.scans_tail) return -1;
  std::uint8_t code = g_keyboard.scans[g_keyboard.scans_head];
  g_keyboard.scans_head = static_cast<std::uint8_t>((g_keyboard.scans_head + 1) % kScanSlots);
  return code;
}

void keyboard_deliver(const KeyEvent& event) {
  if (event.shift_known) g_keyboard.shift = event.shift;
  switch (event.kind) {
    case KeyEvent::Kind::Press:
      if (event.scan != 0) keyboard_push_scan(event.scan & 0x7F);
      keyboard_push_word(event.word);
      // Relies on the two steps above: the shift byte is already this event's, and the push has
      // already counted this word in `presses`. The mask 0x0F ignores the lock bits, so Caps Lock
      // does not spoil the match. An earlier unclaimed hot key is kept.
      if (event.word == 0x1C0A && (g_keyboard.shift & 0x0F) == (kShiftCtrl | kShiftRight) &&
          g_keyboard.hot_key_press == 0) {
        g_keyboard.hot_key_press = g_keyboard.presses;
      }
      break;
    case KeyEvent::Kind::Release:
      if (event.scan != 0) keyboard_push_scan(static_cast<std::uint8_t>(event.scan | 0x80));
      break;
    case KeyEvent::Kind::Shift:
      break;
    case KeyEvent::Kind::Refused:
      if (g_keyboard.refused < 0xFFFF) ++g_keyboard.refused;
      if (event.word >= 0xA1 && event.word <= 0xFE) g_keyboard.refused_meta = static_cast<std::uint8_t>(event.word);
      break;
  }
}

int keyboard_take_refused() {
  int n = g_keyboard.refused;
  g_keyboard.refused = 0;
  g_keyboard.refused_meta = 0;
  return n;
}

std::uint8_t keyboard_refused_meta() { return g_keyboard.refused_meta; }

bool keyboard_has_input() {
  return g_keyboard.buffer_head != g_keyboard.buffer_tail || g_keyboard.pending_count > 0;
}

std::uint32_t keyboard_next_press() {
  // Adding 16 keeps the difference from going negative: head 14 and tail 2 give 4 words. With 10
  // presses and nothing pending the result is 7, the oldest of words 7 to 10. With nothing waiting
  // it is the number of the next word to come.
  auto in_buffer = static_cast<std::uint32_t>((g_keyboard.buffer_tail + kBufferSlots - g_keyboard.buffer_head) % kBufferSlots);
  return g_keyboard.presses - in_buffer - g_keyboard.pending_count + 1;
}
