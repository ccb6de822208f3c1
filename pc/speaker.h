// The PC speaker of our PC: port 61h bits 0-1 (timer 2 gate, speaker data)
// and 8253 timer channel 2 (ports 42h, 43h), rendered as a square wave on a
// backend: the audio device (SDL2), a WAV file, or silence.
//
// Data model. `g_speaker` holds the port 61h value, channel 2's divisor (and
// the low/high byte latch state of port 42h), and the backend. The output is
// high when bit 1 of port 61h is set and, with bit 0 set, follows channel 2's
// square wave of 1193180 / divisor Hz. Programs that toggle bit 1 by hand
// (the beeps) use `speaker_toggle_cycles`, which renders the wave they would
// have made and waits as long as it lasts.
#pragma once
#include <cstdint>

struct SpeakerState {
  std::uint8_t port61 = 0;
  std::uint16_t divisor = 0;
  bool latch_high = false;     // next write to port 42h is the high byte
  std::uint8_t mode = 0;       // last control word written to port 43h
};

extern SpeakerState g_speaker;

// Choose the backend: `wav_path` non-null writes a WAV file; else the audio
// device when one opens; else silence. Never fails.
void speaker_open(const char* wav_path);
void speaker_close();

void port_out(std::uint16_t port, std::uint8_t value);  // 42h, 43h, 61h
std::uint8_t port_in(std::uint16_t port);

// Toggle the speaker `cycles` times with a half-period of `half_period_us`.
void speaker_toggle_cycles(int cycles, std::int64_t half_period_us);
