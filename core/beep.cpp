#include "core/beep.h"

#include "pc/speaker.h"
#include "pc/terminal.h"

namespace {
constexpr std::uint16_t kPortSpeaker = 0x61;
constexpr std::uint8_t kSpeakerGateBits = 0x03;  // timer 2 gate, speaker data

// Speaker gate off for a hand-toggled sound; returns the saved gate bits.
// The screen is sent to the terminal first: a beep waits as long as it
// sounds (up to a second for a ring), and what was drawn before it, such as
// the message it goes with, must not wait behind it.
std::uint8_t beep_begin() {
  terminal_present();
  std::uint8_t value = port_in(kPortSpeaker);
  port_out(kPortSpeaker, static_cast<std::uint8_t>(value & ~kSpeakerGateBits));
  return static_cast<std::uint8_t>(value & kSpeakerGateBits);
}

void beep_end(std::uint8_t saved_gate) {
  std::uint8_t value = port_in(kPortSpeaker);
  // The port is read afresh, so its other bits keep their present values.
  port_out(kPortSpeaker, static_cast<std::uint8_t>((value & ~kSpeakerGateBits) | saved_gate));
}

void beep_cycles(int cycles, int half_period_units) {
  speaker_toggle_cycles(cycles, half_period_units * kBeepLoopUnitUs);
}
}  // namespace

void beep_warble(int n) {
  std::uint8_t saved = beep_begin();
  for (int i = 0; i < 8; ++i) {
    beep_cycles(120, n);
    beep_cycles(n, 120);
  }
  beep_end(saved);
}

void beep_error() {
  std::uint8_t saved = beep_begin();
  beep_cycles(120, 80);
  beep_cycles(100, 150);
  beep_end(saved);
}

void beep_console(int n) { terminal_bell(n); }
