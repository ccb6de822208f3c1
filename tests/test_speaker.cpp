// The speaker device and the beeps, measured from what they render: WAV
// files written on the virtual clock are read back byte by byte and cut
// into tone segments by their half-period runs.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/beep.h"
#include "pc/clock.h"
#include "pc/speaker.h"
#include "tests/harness.h"

namespace {

struct WavRead {
  bool ok = false;
  std::uint64_t file_bytes = 0;
  std::uint32_t riff_size = 0;
  std::uint16_t format = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
  std::uint32_t data_size = 0;
  std::vector<std::int16_t> samples;
};

std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

WavRead read_wav(const std::string& path) {
  WavRead w;
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  w.file_bytes = b.size();
  if (b.size() < 44) return w;
  if (std::string(b.begin(), b.begin() + 4) != "RIFF" || std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " ||
      std::string(b.begin() + 36, b.begin() + 40) != "data")
    return w;
  w.riff_size = le(b, 4, 4);
  w.format = static_cast<std::uint16_t>(le(b, 20, 2));
  w.channels = static_cast<std::uint16_t>(le(b, 22, 2));
  w.rate = le(b, 24, 4);
  w.bits = static_cast<std::uint16_t>(le(b, 34, 2));
  w.data_size = le(b, 40, 4);
  for (std::size_t i = 44; i + 1 < b.size(); i += 2)
    w.samples.push_back(static_cast<std::int16_t>(le(b, i, 2)));
  w.ok = true;
  return w;
}

// The header describes exactly the bytes on disk.
void expect_consistent(const WavRead& w) {
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.format, 1);
  EXPECT_EQ(w.channels, 1);
  EXPECT_EQ(w.rate, kSpeakerRateHz);
  EXPECT_EQ(w.bits, 16);
  EXPECT_EQ(w.riff_size, w.file_bytes - 8);
  EXPECT_EQ(w.data_size, w.file_bytes - 44);
}

// A stretch of square wave: consecutive alternating runs of about the same
// length. Silence (0) and changes of pitch end a segment.
struct Segment {
  std::size_t start = 0;     // first sample
  std::size_t samples = 0;
  int half_periods = 0;      // runs, including a cut last one
  std::size_t last_run = 0;  // length of the last run
  // Pitch from the runs before the last, which may be cut short.
  double hz() const {
    return (half_periods - 1) / 2.0 / (static_cast<double>(samples - last_run) / kSpeakerRateHz);
  }
  double ms() const { return static_cast<double>(samples) * 1000.0 / kSpeakerRateHz; }
};

std::vector<Segment> tone_segments(const std::vector<std::int16_t>& s) {
  struct Run {
    std::size_t start, length;
    int sign;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < s.size();) {
    int sign = (s[i] > 0) - (s[i] < 0);
    std::size_t j = i;
    while (j < s.size() && ((s[j] > 0) - (s[j] < 0)) == sign) ++j;
    runs.push_back({i, j - i, sign});
    i = j;
  }
  std::vector<Segment> out;
  double mean = 0;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Run& run = runs[r];
    if (run.sign == 0) continue;
    bool last_run = r + 1 == runs.size() || runs[r + 1].sign == 0;
    bool continues = !out.empty() && out.back().start + out.back().samples == run.start &&
                     (std::abs(static_cast<double>(run.length) - mean) <= 1.5 ||
                      (last_run && static_cast<double>(run.length) < mean + 1.5));
    if (!continues) {
      out.push_back({run.start, 0, 0});
      mean = static_cast<double>(run.length);
    }
    Segment& seg = out.back();
    seg.samples += run.length;
    seg.last_run = run.length;
    ++seg.half_periods;
    if (!last_run) mean += (static_cast<double>(run.length) - mean) / seg.half_periods;
  }
  return out;
}

double samples_ms(std::size_t n) { return static_cast<double>(n) * 1000.0 / kSpeakerRateHz; }

constexpr double kOneSampleMs = 1000.0 / kSpeakerRateHz;

struct SpeakerTest : ::testing::Test {
  Harness h;
  std::string wav;
  void SetUp() override {
    g_speaker = SpeakerState{};
    wav = (h.temp_dir() / "out.wav").string();
  }
  void TearDown() override {
    speaker_close();
    unsetenv("OMBREL_AUDIO");
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("AUDIODEV");
  }
  void tone_divisor(std::uint16_t divisor) {
    port_out(0x43, 0xB6);
    port_out(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
    port_out(0x42, static_cast<std::uint8_t>(divisor >> 8));
  }
};

TEST_F(SpeakerTest, BeepErrorTwoSegments) {
  ASSERT_EQ(speaker_open(wav.c_str()), 0);
  std::int64_t t0 = clock_monotonic_us();
  beep_error();
  // 120 x 2 x 240 us, then 100 x 2 x 450 us.
  EXPECT_EQ(clock_monotonic_us() - t0, 57600 + 90000);
  speaker_close();
  WavRead w = read_wav(wav);
  expect_consistent(w);
  EXPECT_NEAR(samples_ms(w.samples.size()), 147.6, kOneSampleMs);
  auto segs = tone_segments(w.samples);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].start, 0u);
  EXPECT_EQ(segs[0].half_periods, 240);
  EXPECT_NEAR(segs[0].hz(), 1e6 / 480, 5);
  EXPECT_NEAR(segs[0].ms(), 57.6, kOneSampleMs);
  EXPECT_EQ(segs[1].start, segs[0].samples);
  EXPECT_EQ(segs[1].half_periods, 200);
  EXPECT_NEAR(segs[1].hz(), 1e6 / 900, 3);
  EXPECT_NEAR(segs[1].ms(), 90.0, kOneSampleMs);
  EXPECT_EQ(segs[0].samples + segs[1].samples, w.samples.size());
}

TEST_F(SpeakerTest, BeepWarbleRing) {
  ASSERT_EQ(speaker_open(wav.c_str()), 0);
  std::int64_t t0 = clock_monotonic_us();
  beep_warble(100);
  EXPECT_EQ(clock_monotonic_us() - t0, 1152000);
  speaker_close();
  WavRead w = read_wav(wav);
  expect_consistent(w);
  EXPECT_NEAR(samples_ms(w.samples.size()), 1152.0, kOneSampleMs);
  auto segs = tone_segments(w.samples);
  ASSERT_EQ(segs.size(), 16u);
  for (std::size_t i = 0; i < segs.size(); ++i) {
    SCOPED_TRACE(i);
    bool high = i % 2 == 0;
    EXPECT_EQ(segs[i].half_periods, high ? 240 : 200);
    EXPECT_NEAR(segs[i].hz(), high ? 1e6 / 600 : 1e6 / 720, 5);
    EXPECT_NEAR(segs[i].ms(), 72.0, 2 * kOneSampleMs);
  }
}

TEST_F(SpeakerTest, PortToneThenSilence) {
  ASSERT_EQ(speaker_open(wav.c_str()), 0);
  tone_divisor(static_cast<std::uint16_t>(kSpeakerClockHz / 440));
  port_out(0x61, static_cast<std::uint8_t>(port_in(0x61) | 0x03));
  clock_advance_us(500000);
  port_out(0x61, static_cast<std::uint8_t>(port_in(0x61) & ~0x03));
  clock_advance_us(250000);
  speaker_close();
  WavRead w = read_wav(wav);
  expect_consistent(w);
  EXPECT_EQ(w.samples.size(), 33075u);  // 0.75 s
  auto segs = tone_segments(w.samples);
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_EQ(segs[0].start, 0u);
  EXPECT_NEAR(segs[0].ms(), 500.0, kOneSampleMs);
  EXPECT_NEAR(segs[0].hz(), 440.0, 2.0);
  for (std::size_t i = segs[0].samples; i < w.samples.size(); ++i) ASSERT_EQ(w.samples[i], 0) << i;
}

// Port 61h bits 1-0 decide what channel 2's wave does to the speaker.
TEST_F(SpeakerTest, GateBits) {
  struct Case {
    std::uint8_t port61;
    std::int16_t min, max;
  };
  const Case cases[] = {
      {0x00, 0, 0},
      {0x01, 0, 0},                                    // gate on, speaker data off
      {0x02, kSpeakerAmplitude, kSpeakerAmplitude},    // held high
      {0x03, -kSpeakerAmplitude, kSpeakerAmplitude},   // the square wave
      {0xFC, 0, 0},                                    // other bits do not sound
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.port61));
    g_speaker = SpeakerState{};
    ASSERT_EQ(speaker_open(wav.c_str()), 0);
    tone_divisor(2711);
    port_out(0x61, c.port61);
    clock_advance_us(100000);
    speaker_close();
    WavRead w = read_wav(wav);
    expect_consistent(w);
    ASSERT_EQ(w.samples.size(), 4410u);
    auto [lo, hi] = std::minmax_element(w.samples.begin(), w.samples.end());
    EXPECT_EQ(*lo, c.min);
    EXPECT_EQ(*hi, c.max);
  }
}

// A beep made while a note sounds interrupts it; the gate comes back.
TEST_F(SpeakerTest, BeepRestoresGate) {
  ASSERT_EQ(speaker_open(wav.c_str()), 0);
  tone_divisor(2711);
  port_out(0x61, 0x4B);
  clock_advance_us(100000);
  beep_error();
  EXPECT_EQ(port_in(0x61), 0x4B);
  clock_advance_us(200000);
  port_out(0x61, 0x48);
  speaker_close();
  auto segs = tone_segments(read_wav(wav).samples);
  ASSERT_EQ(segs.size(), 4u);
  EXPECT_NEAR(segs[0].hz(), 440, 2);
  EXPECT_NEAR(segs[0].ms(), 100, kOneSampleMs);
  EXPECT_NEAR(segs[1].hz(), 2083, 5);
  EXPECT_NEAR(segs[2].hz(), 1111, 3);
  EXPECT_NEAR(segs[3].hz(), 440, 2);
  EXPECT_NEAR(segs[3].ms(), 200, kOneSampleMs);
}

// The file is valid while it grows (a killed program leaves a readable
// file) and after close, with the silence between sounds in it.
TEST_F(SpeakerTest, WavValidBeforeAndAfterClose) {
  ASSERT_EQ(speaker_open(wav.c_str()), 0);
  WavRead empty = read_wav(wav);
  expect_consistent(empty);
  EXPECT_EQ(empty.data_size, 0u);

  clock_advance_us(1000000);
  beep_error();
  WavRead open = read_wav(wav);
  expect_consistent(open);
  EXPECT_NEAR(samples_ms(open.samples.size()), 1147.6, kOneSampleMs);
  auto segs = tone_segments(open.samples);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_NEAR(samples_ms(segs[0].start), 1000.0, kOneSampleMs);

  clock_advance_us(500000);
  speaker_close();
  WavRead closed = read_wav(wav);
  expect_consistent(closed);
  EXPECT_NEAR(samples_ms(closed.samples.size()), 1647.6, kOneSampleMs);
}

TEST_F(SpeakerTest, WavUnwritablePathIsSilence) {
  std::string bad = (h.temp_dir() / "no-such-dir" / "x.wav").string();
  EXPECT_EQ(speaker_open(bad.c_str()), -1);
  EXPECT_EQ(g_speaker_output.backend, SpeakerBackend::kSilent);
  std::int64_t t0 = clock_monotonic_us();
  beep_error();
  EXPECT_EQ(clock_monotonic_us() - t0, 147600);
}

TEST_F(SpeakerTest, SoxAgrees) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  ASSERT_EQ(speaker_open(wav.c_str()), 0);
  tone_divisor(static_cast<std::uint16_t>(kSpeakerClockHz / 440));
  port_out(0x61, 0x03);
  clock_advance_us(500000);
  port_out(0x61, 0x00);
  speaker_close();
  auto run = [](const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[256];
    while (std::fgets(line, sizeof line, p)) out += line;
    pclose(p);
    return out;
  };
  auto number_after = [](const std::string& out, const std::string& label) {
    auto at = out.find(label);
    if (at == std::string::npos) return -1.0;
    return std::atof(out.c_str() + out.find(':', at) + 1);
  };
  EXPECT_NEAR(std::atof(run("sox --i -D '" + wav + "'").c_str()), 0.5, 0.001);
  // sox's rough frequency assumes a sine: keep the fundamental only.
  std::string stat = run("sox '" + wav + "' -n sinc -600 stat 2>&1");
  EXPECT_NEAR(number_after(stat, "Rough   frequency"), 440, 5) << stat;
}

// --- Backends without a file -------------------------------------------------

TEST_F(SpeakerTest, AudioNoneIsSilentAndTimed) {
  setenv("OMBREL_AUDIO", "none", 1);
  EXPECT_EQ(speaker_open(nullptr), 0);
  EXPECT_EQ(g_speaker_output.backend, SpeakerBackend::kSilent);
  std::int64_t t0 = clock_monotonic_us();
  beep_warble(100);
  EXPECT_EQ(clock_monotonic_us() - t0, 1152000);
  EXPECT_FALSE(speaker_device_is_open());
}

#ifdef OMBREL_HAVE_SDL2
// Standard error is caught in a file while `body` runs.
template <typename F>
std::string stderr_of(const std::string& path, F body) {
  std::fflush(stderr);
  int saved = dup(2);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 2);
  close(fd);
  body();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// No device: the first sound finds none, the beep still lasts its time, and
// nothing reaches the terminal (ALSA complains about a missing PCM on
// standard error unless it is kept away).
TEST_F(SpeakerTest, NoDeviceFallsBackToSilence) {
  struct Case {
    const char* driver;
    const char* audiodev;
  };
  const Case cases[] = {{"ombrel-no-such-driver", nullptr}, {"alsa", "ombrel_no_such_pcm"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    if (c.audiodev) setenv("AUDIODEV", c.audiodev, 1);
    std::string err = stderr_of((h.temp_dir() / "stderr.txt").string(), [&] {
      EXPECT_EQ(speaker_open(nullptr), 0);
      EXPECT_EQ(g_speaker_output.backend, SpeakerBackend::kDevice);  // not opened yet
      std::int64_t t0 = clock_monotonic_us();
      beep_error();
      EXPECT_EQ(clock_monotonic_us() - t0, 147600);
      EXPECT_EQ(g_speaker_output.backend, SpeakerBackend::kSilent);
      EXPECT_FALSE(speaker_device_is_open());
      beep_error();  // no second attempt, no message
      speaker_close();
    });
    EXPECT_EQ(err, "");
  }
}

std::vector<std::string> task_ids() {
  std::vector<std::string> ids;
  DIR* d = opendir("/proc/self/task");
  if (!d) return ids;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ids.push_back(e->d_name);
  closedir(d);
  return ids;
}

// Timeslices (scheduler wake-ups) of the threads not in `before` (the main
// thread and whatever the test runner or a sanitizer runs).
std::uint64_t new_threads_timeslices(const std::vector<std::string>& before) {
  std::uint64_t sum = 0;
  for (const std::string& id : task_ids()) {
    if (std::find(before.begin(), before.end(), id) != before.end()) continue;
    std::ifstream in("/proc/self/task/" + id + "/schedstat");
    std::uint64_t run = 0, wait = 0, slices = 0;
    if (in >> run >> wait >> slices) sum += slices;
  }
  return sum;
}

bool wait_device_closed(int timeout_ms) {
  for (int i = 0; i < timeout_ms / 10; ++i) {
    if (!speaker_device_is_open()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !speaker_device_is_open();
}

// SDL's dummy driver is a device that opens and plays into nothing: the
// device opens on the first sound, closes after the linger time, reopens
// on the next one, and once closed no thread of ours wakes.
TEST_F(SpeakerTest, DeviceOpensLazilyAndClosesWhenIdle) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::vector<std::string> runner_threads = task_ids();
  EXPECT_EQ(speaker_open(nullptr), 0);
  g_speaker_output.device_linger_us = 100000;
  EXPECT_FALSE(speaker_device_is_open());
  std::int64_t t0 = clock_monotonic_us();
  beep_error();
  EXPECT_EQ(clock_monotonic_us() - t0, 147600);
  if (g_speaker_output.backend != SpeakerBackend::kDevice) GTEST_SKIP() << "SDL has no dummy audio driver here";
  EXPECT_TRUE(speaker_device_is_open());
  EXPECT_EQ(g_speaker_output.device_opens, 1u);
  ASSERT_TRUE(wait_device_closed(3000));

  std::uint64_t before = new_threads_timeslices(runner_threads);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(new_threads_timeslices(runner_threads) - before, 1u);

  // A note from the ports keeps the device open while it sounds.
  tone_divisor(2711);
  port_out(0x61, 0x03);
  EXPECT_TRUE(speaker_device_is_open());
  EXPECT_EQ(g_speaker_output.device_opens, 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(speaker_device_is_open());
  port_out(0x61, 0x00);
  EXPECT_TRUE(wait_device_closed(3000));
}
#endif

}  // namespace
