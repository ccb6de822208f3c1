// The PC speaker of our PC: port 61h bits 0-1 (timer 2 gate, speaker data)
// and 8253 timer channel 2 (ports 42h, 43h), rendered as a square wave on a
// backend: the audio device (SDL2), a WAV file, or silence.
//
// Data model. `g_speaker` holds the registers: the port 61h value, channel
// 2's divisor, its control word and the low/high byte state of port 42h.
// The speaker's output follows from them:
//   port 61h bits 1-0 = 11  square wave of 1193180 / divisor Hz (divisor 0
//                           counts as 65536; above 20 kHz nothing is heard)
//                     = 10  output held high (a click when it changes)
//                     = 0x  silent
// Programs that toggle bit 1 by hand in timed loops (the beeps) call
// `speaker_toggle_cycles`, which renders the wave they would have made and
// waits as long as it lasts, without spinning: with the host clock it
// sleeps, with the virtual clock it advances the clock.
//
// `g_speaker_output` is the backend's visible state (which backend, what it
// has done); the audio device's handles live inside pc/speaker.cpp. Tests
// reset both with `speaker_close()` and `g_speaker = SpeakerState{}`.
//
// Rendering. Samples are 16-bit mono at `kSpeakerRateHz`; high is
// +`kSpeakerAmplitude`, low -`kSpeakerAmplitude`, silence 0. A wave starts
// in phase (high first) whenever it changes; in mode 3 an odd divisor N is
// high for (N + 1) / 2 clocks and low for (N - 1) / 2.
//
// WAV backend: sample n of the file is the output at monotonic time
// open + n / kSpeakerRateHz, silence included, so lengths and gaps can be
// measured. Samples are written when the output changes, after each toggled
// burst and at close (up to the time of the call); the header is brought up
// to date each time (pc/wav_writer.h).
//
// Audio device backend (SDL2): the device is opened on the first sound, not
// at start-up, and closed again together with SDL's audio subsystem
// `device_linger_us` after the last sound, because an open SDL device keeps
// a thread waking the CPU even while paused. A device that cannot be opened
// makes the backend silence for the rest of the run, without a message.
#pragma once
#include <cstdint>

#include "pc/wav_writer.h"

inline constexpr std::uint32_t kSpeakerRateHz = 44100;
inline constexpr std::int16_t kSpeakerAmplitude = 8192;
inline constexpr std::uint32_t kSpeakerClockHz = 1193180;
inline constexpr std::uint32_t kSpeakerMaxHeardHz = 20000;
// The audio device is handed each toggled burst this long before the
// previous one ends, so bursts play back to back (device buffer 512 samples).
inline constexpr std::int64_t kSpeakerDeviceLeadUs = 30000;
inline constexpr std::int64_t kSpeakerDeviceLingerUs = 3000000;

struct SpeakerState {
  std::uint8_t port61 = 0;
  std::uint16_t divisor = 0;
  bool latch_high = false;     // next write to port 42h is the high byte
  std::uint8_t mode = 0;       // last channel 2 control word written to port 43h
};

extern SpeakerState g_speaker;

enum class SpeakerBackend : std::uint8_t {
  kSilent,   // nothing is played; waits still last as long as the sound
  kWav,      // a WAV file
  kDevice,   // the audio device (opened on the first sound)
};

struct SpeakerOutput {
  SpeakerBackend backend = SpeakerBackend::kSilent;
  std::int64_t device_linger_us = kSpeakerDeviceLingerUs;
  std::uint32_t device_opens = 0;      // times the device was opened
  std::uint32_t bursts_dropped = 0;    // toggled bursts the device had no room for
};

extern SpeakerOutput g_speaker_output;

// Choose the backend: `wav_path` non-null writes a WAV file; else, unless
// the environment has OMBREL_AUDIO=none, the audio device when one opens;
// else silence. 0, or the failure of wav_writer_open when the WAV file
// could not be created (-1, errno says why; kWavNotAFile; kWavRefused by
// `refuse`, pc/wav_writer.h); the backend is then silence.
int speaker_open(const char* wav_path, WavRefuse refuse = nullptr);
// Write what is pending (WAV: up to now), release the backend, reset
// `g_speaker_output`. Safe to call more than once.
void speaker_close();

void port_out(std::uint16_t port, std::uint8_t value);  // 42h, 43h, 61h
std::uint8_t port_in(std::uint16_t port);

// Toggle the speaker by hand: `cycles` full periods, each half lasting
// `half_period_us` (high first), then wait as long as they last. The
// output of port 61h takes over again afterwards.
void speaker_toggle_cycles(int cycles, std::int64_t half_period_us);

// True while the audio device is open (false for the other backends).
bool speaker_device_is_open();
