// The PC speaker: the port model, the wave it makes, and the three backends
// (WAV file, SDL2 audio device, silence). See pc/speaker.h for the model.
//
// Wave arithmetic is exact in integers. Times inside a wave are counted in
// units of 1 / (kSpeakerRateHz * 1e6) s, so sample n of a wave that started
// at sample time 0 is at n * 1e6 and a time of t us is at t * kSpeakerRateHz.
//
// The audio device runs on SDL's own audio thread, which calls
// `device_callback` for every 512 samples. What the callback reads
// (`DeviceMix`) is changed by the main flow only while it holds SDL's device
// lock. The open device handle and its closing time are guarded by
// `g_device.mutex`; a closer thread, blocked on a condition variable with no
// time-out while the device is closed, closes it `device_linger_us` after
// the last sound so that nothing wakes the CPU while the program is idle.
#include "pc/speaker.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pc/clock.h"
#include "pc/wav_writer.h"

#ifdef OMBREL_HAVE_SDL2
#include <SDL.h>
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

SpeakerState g_speaker;
SpeakerOutput g_speaker_output;

namespace {

constexpr std::int64_t kUsPerSecond = 1000000;
// Longer half-periods are taken as this long (keeps the arithmetic in range).
constexpr std::int64_t kMaxHalfPeriodUs = 10000000;

enum class WaveKind : std::uint8_t { kSilent, kHigh, kSquare, kToggle };

struct Wave {
  WaveKind kind = WaveKind::kSilent;
  std::uint32_t divisor = 0;         // kSquare: timer clocks per period, 1-65536
  std::int64_t half_period_us = 0;   // kToggle
  bool operator==(const Wave&) const = default;
};

// Sample of `wave` at `elapsed` (units above) since the wave started.
std::int16_t wave_sample(const Wave& wave, std::int64_t elapsed) {
  if (elapsed < 0) elapsed = 0;
  switch (wave.kind) {
    case WaveKind::kSilent:
      return 0;
    case WaveKind::kHigh:
      return kSpeakerAmplitude;
    case WaveKind::kSquare: {
      auto clocks = static_cast<__int128>(elapsed) * kSpeakerClockHz /
                    (static_cast<__int128>(kSpeakerRateHz) * kUsPerSecond);
      auto phase = static_cast<std::uint32_t>(clocks % wave.divisor);
      return phase < (wave.divisor + 1) / 2 ? kSpeakerAmplitude : static_cast<std::int16_t>(-kSpeakerAmplitude);
    }
    case WaveKind::kToggle: {
      std::int64_t half = wave.half_period_us * kSpeakerRateHz;
      return elapsed % (2 * half) < half ? kSpeakerAmplitude : static_cast<std::int16_t>(-kSpeakerAmplitude);
    }
  }
  return 0;
}

// The output that port 61h and channel 2 make now.
Wave register_wave() {
  Wave w;
  switch (g_speaker.port61 & 0x03) {
    case 0x03: {
      std::uint32_t n = g_speaker.divisor ? g_speaker.divisor : 65536u;
      if (static_cast<std::uint64_t>(n) * kSpeakerMaxHeardHz < kSpeakerClockHz) break;  // inaudible
      w.kind = WaveKind::kSquare;
      w.divisor = n;
      break;
    }
    case 0x02:
      w.kind = WaveKind::kHigh;
      break;
    default:
      break;
  }
  return w;
}

// Number of samples that start before `us` microseconds: ceil(us * rate / 1e6).
std::int64_t samples_before(std::int64_t us) {
  if (us <= 0) return 0;
  auto scaled = static_cast<__int128>(us) * kSpeakerRateHz;
  return static_cast<std::int64_t>((scaled + kUsPerSecond - 1) / kUsPerSecond);
}

// --- WAV backend -----------------------------------------------------------

// The file's timeline: sample n is the output at origin_us + n / rate.
struct WavTimeline {
  WavWriter wav;
  std::int64_t origin_us = 0;
  std::int64_t rendered = 0;        // samples written so far
  Wave wave;                        // in force since wave_start_us
  std::int64_t wave_start_us = 0;
};

WavTimeline g_wav;

void wav_render_until(std::int64_t until_us) {
  std::int64_t end = samples_before(until_us - g_wav.origin_us);
  if (end <= g_wav.rendered) return;
  if (g_wav.wav.failed || g_wav.wav.data_bytes >= kWavMaxDataBytes) {
    g_wav.rendered = end;
    return;
  }
  std::array<std::int16_t, 2048> buf{};
  std::int64_t start_scaled = (g_wav.wave_start_us - g_wav.origin_us) * static_cast<std::int64_t>(kSpeakerRateHz);
  while (g_wav.rendered < end) {
    std::int64_t left = end - g_wav.rendered;
    std::size_t n = left < static_cast<std::int64_t>(buf.size()) ? static_cast<std::size_t>(left) : buf.size();
    for (std::size_t k = 0; k < n; ++k) {
      std::int64_t index = g_wav.rendered + static_cast<std::int64_t>(k);
      buf[k] = wave_sample(g_wav.wave, index * kUsPerSecond - start_scaled);
    }
    wav_writer_append(g_wav.wav, std::span<const std::int16_t>(buf.data(), n));
    g_wav.rendered += static_cast<std::int64_t>(n);
  }
}

void wav_set_wave(const Wave& wave, std::int64_t at_us) {
  g_wav.wave = wave;
  g_wav.wave_start_us = at_us;
}

// --- Audio device backend -------------------------------------------------

#ifdef OMBREL_HAVE_SDL2
// SDL is loaded on the first sound, not linked: a run that never sounds
// never maps the audio stack (and its dozens of libraries) at all, which
// keeps start-up fast and the resident size small.
struct SdlApi {
  bool tried = false;
  bool ok = false;
  void* library = nullptr;
  decltype(&SDL_LockAudioDevice) LockAudioDevice = nullptr;
  decltype(&SDL_UnlockAudioDevice) UnlockAudioDevice = nullptr;
  decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
  decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
  decltype(&SDL_SetHint) SetHint = nullptr;
  decltype(&SDL_LogSetOutputFunction) LogSetOutputFunction = nullptr;
};

SdlApi g_sdl;

template <typename F>
bool sdl_symbol(F& slot, const char* name) {
  slot = reinterpret_cast<F>(dlsym(g_sdl.library, name));
  return slot != nullptr;
}

bool sdl_load() {
  if (g_sdl.tried) return g_sdl.ok;
  g_sdl.tried = true;
  g_sdl.library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!g_sdl.library) return false;
  g_sdl.ok = sdl_symbol(g_sdl.LockAudioDevice, "SDL_LockAudioDevice") &&
             sdl_symbol(g_sdl.UnlockAudioDevice, "SDL_UnlockAudioDevice") &&
             sdl_symbol(g_sdl.QuitSubSystem, "SDL_QuitSubSystem") &&
             sdl_symbol(g_sdl.CloseAudioDevice, "SDL_CloseAudioDevice") &&
             sdl_symbol(g_sdl.PauseAudioDevice, "SDL_PauseAudioDevice") &&
             sdl_symbol(g_sdl.OpenAudioDevice, "SDL_OpenAudioDevice") &&
             sdl_symbol(g_sdl.InitSubSystem, "SDL_InitSubSystem") &&
             sdl_symbol(g_sdl.SetHint, "SDL_SetHint") &&
             sdl_symbol(g_sdl.LogSetOutputFunction, "SDL_LogSetOutputFunction");
  return g_sdl.ok;
}

struct DeviceBurst {
  std::int64_t half_period_us = 0;
  std::int64_t samples = 0;
};

// Shared with the audio callback; changed only under SDL_LockAudioDevice.
struct DeviceMix {
  Wave steady;                        // the registers' output
  std::uint32_t steady_serial = 0;    // bumped on every change: restart in phase
  std::array<DeviceBurst, 16> bursts{};  // toggled bursts, played before `steady`
  int head = 0;
  int count = 0;
  // Callback side.
  std::int64_t burst_pos = 0;
  std::int64_t steady_pos = 0;
  std::uint32_t seen_serial = 0;
};

struct DeviceState {
  std::mutex mutex;                  // guards everything below
  std::condition_variable wake;      // the closer waits on it
  std::thread closer;
  bool closer_quit = false;
  SDL_AudioDeviceID id = 0;          // 0: closed
  bool failed = false;               // no device could be opened: silence
  bool tone_on = false;              // a register tone is sounding: keep open
  std::chrono::steady_clock::time_point close_at{};
  DeviceMix mix;
};

DeviceState g_device;
// Main flow only: monotonic time at which the last toggled burst handed to
// the device ends, and the last register output sent.
std::int64_t g_device_burst_end_us = 0;
Wave g_device_steady;

void sdl_log_swallow(void*, int, SDL_LogPriority, const char*) {}

// The libraries below SDL (ALSA in particular) print to standard error
// when no card is there, which would land on the raw-mode screen. Standard
// error points at /dev/null while SDL opens and closes the device.
struct StderrMute {
  int saved = -1;
  StderrMute() {
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) return;
    saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved >= 0) dup2(null_fd, 2);
    close(null_fd);
  }
  ~StderrMute() {
    if (saved < 0) return;
    dup2(saved, 2);
    close(saved);
  }
  StderrMute(const StderrMute&) = delete;
  StderrMute& operator=(const StderrMute&) = delete;
};

void device_callback(void*, Uint8* stream, int len) {
  DeviceMix& m = g_device.mix;
  int count = len / 2;
  for (int i = 0; i < count; ++i) {
    std::int16_t v = 0;
    if (m.count > 0) {
      const DeviceBurst& b = m.bursts[static_cast<std::size_t>(m.head)];
      Wave toggle{WaveKind::kToggle, 0, b.half_period_us};
      v = wave_sample(toggle, m.burst_pos * kUsPerSecond);
      if (++m.burst_pos >= b.samples) {
        m.head = (m.head + 1) % static_cast<int>(m.bursts.size());
        --m.count;
        m.burst_pos = 0;
        m.steady_pos = 0;
      }
    } else {
      if (m.seen_serial != m.steady_serial) {
        m.seen_serial = m.steady_serial;
        m.steady_pos = 0;
      }
      v = wave_sample(m.steady, m.steady_pos * kUsPerSecond);
      ++m.steady_pos;
    }
    std::memcpy(stream + 2 * i, &v, sizeof v);
  }
}

// With g_device.mutex held. True when the device is open afterwards.
bool device_open_locked() {
  if (g_device.id) return true;
  if (g_device.failed) return false;
  StderrMute mute;
  if (!sdl_load()) {
    g_device.failed = true;
    return false;
  }
  g_sdl.LogSetOutputFunction(sdl_log_swallow, nullptr);
  g_sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  g_sdl.SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Ombrel");
  if (g_sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
    g_device.failed = true;
    return false;
  }
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = static_cast<int>(kSpeakerRateHz);
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  want.callback = device_callback;
  g_device.mix = DeviceMix{};
  g_device.mix.steady = g_device_steady;
  SDL_AudioDeviceID id = g_sdl.OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    g_sdl.QuitSubSystem(SDL_INIT_AUDIO);
    g_device.failed = true;
    return false;
  }
  g_device.id = id;
  g_sdl.PauseAudioDevice(id, 0);
  ++g_speaker_output.device_opens;
  return true;
}

// With g_device.mutex held.
void device_close_locked() {
  if (!g_device.id) return;
  StderrMute mute;
  g_sdl.CloseAudioDevice(g_device.id);
  g_sdl.QuitSubSystem(SDL_INIT_AUDIO);
  g_device.id = 0;
}

void device_closer_run() {
  std::unique_lock<std::mutex> lock(g_device.mutex);
  while (!g_device.closer_quit) {
    if (!g_device.id || g_device.tone_on) {
      g_device.wake.wait(lock);
      continue;
    }
    auto now = std::chrono::steady_clock::now();
    if (now < g_device.close_at) {
      g_device.wake.wait_until(lock, g_device.close_at);
      continue;
    }
    g_sdl.LockAudioDevice(g_device.id);
    bool busy = g_device.mix.count > 0;
    g_sdl.UnlockAudioDevice(g_device.id);
    if (busy) {
      g_device.close_at = now + std::chrono::milliseconds(100);
      continue;
    }
    device_close_locked();
  }
}

// With g_device.mutex held: keep the device open until `sound_us` from now
// plus the linger time.
void device_keep_open_locked(std::int64_t sound_us) {
  auto until = std::chrono::steady_clock::now() +
               std::chrono::microseconds(sound_us + kSpeakerDeviceLeadUs + g_speaker_output.device_linger_us);
  if (until > g_device.close_at) g_device.close_at = until;
  if (!g_device.closer.joinable()) {
    g_device.closer_quit = false;
    g_device.closer = std::thread(device_closer_run);
  }
  g_device.wake.notify_all();
}

// The device could not be opened: silence from now on.
void device_give_up() { g_speaker_output.backend = SpeakerBackend::kSilent; }

void device_set_steady(const Wave& wave) {
  if (wave == g_device_steady) return;
  g_device_steady = wave;
  bool sounding = wave.kind != WaveKind::kSilent;
  std::unique_lock<std::mutex> lock(g_device.mutex);
  if (!g_device.id && !sounding) return;
  if (!device_open_locked()) {
    lock.unlock();
    device_give_up();
    return;
  }
  g_sdl.LockAudioDevice(g_device.id);
  g_device.mix.steady = wave;
  ++g_device.mix.steady_serial;
  g_sdl.UnlockAudioDevice(g_device.id);
  g_device.tone_on = sounding;
  device_keep_open_locked(0);
}

// Returns false when the device is not there (the backend became silence).
bool device_burst(std::int64_t half_period_us, std::int64_t duration_us) {
  std::unique_lock<std::mutex> lock(g_device.mutex);
  if (!device_open_locked()) {
    lock.unlock();
    device_give_up();
    return false;
  }
  g_sdl.LockAudioDevice(g_device.id);
  DeviceMix& m = g_device.mix;
  if (m.count < static_cast<int>(m.bursts.size())) {
    auto& slot = m.bursts[static_cast<std::size_t>((m.head + m.count) % static_cast<int>(m.bursts.size()))];
    slot.half_period_us = half_period_us;
    slot.samples = samples_before(duration_us);
    ++m.count;
  } else {
    ++g_speaker_output.bursts_dropped;
  }
  g_sdl.UnlockAudioDevice(g_device.id);
  device_keep_open_locked(duration_us);
  return true;
}

void device_shutdown() {
  {
    std::lock_guard<std::mutex> lock(g_device.mutex);
    g_device.closer_quit = true;
    g_device.wake.notify_all();
  }
  if (g_device.closer.joinable()) g_device.closer.join();
  std::lock_guard<std::mutex> lock(g_device.mutex);
  device_close_locked();
  g_device.closer_quit = false;
  g_device.failed = false;
  g_device.tone_on = false;
  g_device.close_at = {};
  g_device_burst_end_us = 0;
  g_device_steady = Wave{};
}
#endif  // OMBREL_HAVE_SDL2

// --- Common ----------------------------------------------------------------

void wait_until_us(std::int64_t until_us) {
  std::int64_t now = clock_monotonic_us();
  if (until_us <= now) return;
  if (g_clock.virtual_clock) {
    clock_advance_us(until_us - now);
    return;
  }
  timespec ts{static_cast<time_t>(until_us / kUsPerSecond), static_cast<long>(until_us % kUsPerSecond) * 1000};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// The registers changed: the backend follows.
void output_changed() {
  Wave wave = register_wave();
  switch (g_speaker_output.backend) {
    case SpeakerBackend::kWav:
      if (wave != g_wav.wave) {
        std::int64_t now = clock_monotonic_us();
        wav_render_until(now);
        wav_set_wave(wave, now);
        wav_writer_flush(g_wav.wav);
      }
      break;
    case SpeakerBackend::kDevice:
#ifdef OMBREL_HAVE_SDL2
      device_set_steady(wave);
#endif
      break;
    case SpeakerBackend::kSilent:
      break;
  }
}

}  // namespace

int speaker_open(const char* wav_path, WavRefuse refuse) {
  speaker_close();
  if (wav_path) {
    int opened = wav_writer_open(g_wav.wav, wav_path, kSpeakerRateHz, refuse);
    if (opened != 0) return opened;
    g_wav.origin_us = clock_monotonic_us();
    g_wav.rendered = 0;
    wav_set_wave(register_wave(), g_wav.origin_us);
    g_speaker_output.backend = SpeakerBackend::kWav;
    return 0;
  }
  const char* audio = std::getenv("OMBREL_AUDIO");
  if (audio && std::strcmp(audio, "none") == 0) return 0;
#ifdef OMBREL_HAVE_SDL2
  g_speaker_output.backend = SpeakerBackend::kDevice;
  g_device_steady = Wave{};
  output_changed();  // a tone already on at start sounds at once
#endif
  return 0;
}

void speaker_close() {
  if (g_wav.wav.file) {
    wav_render_until(clock_monotonic_us());
    wav_writer_close(g_wav.wav);
  }
  g_wav = WavTimeline{};
#ifdef OMBREL_HAVE_SDL2
  device_shutdown();
#endif
  g_speaker_output = SpeakerOutput{};
}

void port_out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case 0x61:
      g_speaker.port61 = value;
      output_changed();
      break;
    case 0x43:
      // Only channel 2 is ours; a latch command (access bits 00) changes
      // nothing that sounds.
      if ((value & 0xC0) != 0x80 || (value & 0x30) == 0) break;
      g_speaker.mode = value;
      g_speaker.latch_high = false;
      break;
    case 0x42: {
      int access = (g_speaker.mode >> 4) & 0x03;
      if (access == 1) {
        g_speaker.divisor = value;
      } else if (access == 2) {
        g_speaker.divisor = static_cast<std::uint16_t>(value << 8);
      } else if (g_speaker.latch_high) {
        g_speaker.divisor = static_cast<std::uint16_t>((g_speaker.divisor & 0x00FF) | (value << 8));
        g_speaker.latch_high = false;
      } else {
        g_speaker.divisor = static_cast<std::uint16_t>((g_speaker.divisor & 0xFF00) | value);
        g_speaker.latch_high = true;
        break;  // the count is complete with its high byte
      }
      output_changed();
      break;
    }
    default:
      break;
  }
}

std::uint8_t port_in(std::uint16_t port) { return port == 0x61 ? g_speaker.port61 : 0xFF; }

void speaker_toggle_cycles(int cycles, std::int64_t half_period_us) {
  if (cycles <= 0 || half_period_us <= 0) return;
  if (half_period_us > kMaxHalfPeriodUs) half_period_us = kMaxHalfPeriodUs;
  std::int64_t duration_us = 2 * half_period_us * cycles;
  std::int64_t now = clock_monotonic_us();
  std::int64_t until = now + duration_us;
  switch (g_speaker_output.backend) {
    case SpeakerBackend::kWav: {
      wav_render_until(now);
      Wave steady = g_wav.wave;
      wav_set_wave(Wave{WaveKind::kToggle, 0, half_period_us}, now);
      wav_render_until(until);
      wav_set_wave(steady, until);
      wav_writer_flush(g_wav.wav);
      break;
    }
    case SpeakerBackend::kDevice:
#ifdef OMBREL_HAVE_SDL2
      // Bursts follow each other on the device's timeline, which starts
      // when the device is open; the wait ends a little before the burst
      // does so that the next one is queued in time. A device that fails
      // to open costs no more than the sound would have lasted.
      if (device_burst(half_period_us, duration_us)) {
        std::int64_t start = clock_monotonic_us();
        if (g_device_burst_end_us > start) start = g_device_burst_end_us;
        until = start + duration_us;
        g_device_burst_end_us = until;
        if (!g_clock.virtual_clock) until -= kSpeakerDeviceLeadUs;
      }
#endif
      break;
    case SpeakerBackend::kSilent:
      break;
  }
  wait_until_us(until);
}

bool speaker_device_is_open() {
#ifdef OMBREL_HAVE_SDL2
  std::lock_guard<std::mutex> lock(g_device.mutex);
  return g_device.id != 0;
#else
  return false;
#endif
}
