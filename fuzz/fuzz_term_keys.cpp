// libFuzzer target for the terminal key decoder.
//
// Input layout: byte 0 chooses the set-up (bit 0 TERM=linux, bit 1 kitty
// protocol on, bit 2 Backspace sends 0x08). Then chunks: one control byte
// (bits 0-3: chunk length - 1; bits 4-6: time since the last chunk in steps
// of 40 ms; bit 7: let time pass with term_keys_timeout first) and up to 16
// bytes fed at once.
//
// Checked on every input: the decoder never holds more than its bound; a
// timeout always moves the deadline past the present (a front end sleeping
// on it cannot spin); every word has a PC scan code, or none and a code page
// 437 character; once time has passed, nothing is left open.
#include <cstddef>
#include <cstdint>

#include "pc/keyboard.h"
#include "pc/term_keys.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void drain() {
  for (std::uint16_t w; (w = bios_key_take()) != 0;) check((w >> 8) == 0 ? (w & 0xFF) >= 0x80 : (w >> 8) <= 0xA6);
  while (keyboard_take_scan() >= 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  keyboard_reset();
  TermKeysState& st = term_keys_state();
  term_keys_reset(st, (data[0] & 1) ? "linux" : "xterm-256color");
  term_keys_set_kitty(st, (data[0] & 2) != 0);
  if (data[0] & 4) term_keys_set_backspace(st, 0x08);
  std::int64_t t = 1'000'000;
  std::size_t i = 1;
  while (i < size) {
    std::uint8_t control = data[i++];
    std::size_t n = 1 + (control & 0x0F);
    if (n > size - i) n = size - i;
    t += ((control >> 4) & 7) * 40'000;
    if (control & 0x80) {
      term_keys_timeout(st, t);
      check(term_keys_deadline(st) > t);
    }
    term_keys_feed(st, data + i, n, t);
    i += n;
    check(term_keys_held_bytes(st) <= kTermKeysMaxSequence);
    drain();
  }
  for (int k = 0; k < 16 && term_keys_deadline(st) != INT64_MAX; ++k) {
    std::int64_t due = term_keys_deadline(st);
    check(due >= t);
    t = due;
    term_keys_timeout(st, t);
    check(term_keys_deadline(st) > t);
    drain();
  }
  check(term_keys_deadline(st) == INT64_MAX);
  term_keys_timeout(st, t + 10'000'000);
  check(term_keys_held_bytes(st) == 0);
  drain();
  return 0;
}
