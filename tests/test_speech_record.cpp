// Recording typed notes and playing them back on the timer tick, in
// process: scripted key presses and releases at given ticks, the virtual
// clock, real speech files on a temporary drive, and the WAV capture of the
// speaker measured for pitch and length.
#include <cmath>
#include <cstring>
#include <fstream>

#include "core/keys.h"
#include "core/loop_state.h"
#include "core/speech_commands.h"
#include "pc/speaker.h"
#include "speech/speech_player.h"
#include "speech/speech_status.h"
#include "system/config.h"
#include "tests/speech_fixture.h"

namespace {
constexpr std::uint8_t kSound = 0x80;
constexpr double kTickSeconds = 65536.0 / 1193180.0;

Bytes frame(char note, int size) {
  Bytes b(static_cast<std::size_t>(size), 0);
  b.front() = static_cast<std::uint8_t>(kSound | note);
  b.back() = kSound;
  return b;
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes times(const Bytes& b, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out = out + b;
  return out;
}
}  // namespace

// What a recording stores for typed notes, rests and pauses: one frame per
// tick of a held note ("1" is "a" typed another way, "\" a silent rest of
// full frame size), silence packed 12 ticks to a byte and at most 150
// silent ticks of a pause kept. The tick that sees Esc is recorded too.
TEST_F(SpeechTest, RecordingStoresFramesAndPackedSilence) {
  struct Case {
    const char* what;
    std::uint16_t compression_bits;
    void (*script)();
    Bytes expected;
    std::int32_t ticks;
  };
  const Case cases[] = {
      {"held a, code 4", 0x1F, [] { script_note('a', 0, 3); script_word(kWordEsc, 3); },
       times(frame('a', 2), 3) + Bytes{1}, 4},
      {"1 is a", 0x1F, [] { script_note('1', 0, 2); script_word(kWordEsc, 2); }, times(frame('a', 2), 2) + Bytes{1}, 3},
      {"rest, code 0", 0x00, [] { script_note('\\', 0, 1); script_word(kWordEsc, 1); }, frame(' ', 31) + Bytes{1}, 2},
      {"20 s pause", 0x1F, [] { script_note('b', 0, 1); script_word(kWordEsc, 1 + 364); },
       frame('b', 2) + Bytes(12, 12) + Bytes{6}, 151},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    write_cards(kPhoneBook, 2);
    start();
    g_config.compression_bits = k.compression_bits;
    k.script();
    record();
    SpeechFile& f = loaded();
    EXPECT_EQ(f.total_ticks, k.ticks);
    // The play position lies just after the new recording.
    EXPECT_EQ(f.play.entry, f.header.live);
    EXPECT_EQ(sound(f), k.expected);
    dos_reset();
    std::filesystem::remove_all(c);
    std::filesystem::create_directories(c);
  }
}

// Esc keeps every recorded tick; a push button ("8") that ends the
// recording was typed on the same keyboard and loses its last 5 ticks.
TEST_F(SpeechTest, PushButtonStopTrimsFiveTicks) {
  std::int32_t total[2] = {};
  for (int i = 0; i < 2; ++i) {
    write_cards(kPhoneBook, 1);
    start();
    script_note('c', 0, 20);
    script_word(i == 0 ? kWordEsc : kWordAlt8, 20);
    record();
    total[i] = loaded().total_ticks;
    EXPECT_EQ(speech_entry(loaded(), 0)->ticks, total[i]);
    dos_reset();
  }
  EXPECT_EQ(total[0], 21);
  EXPECT_EQ(total[1], total[0] - 5);
}

// The note map: the letters, the second way to type them, the rests and
// the keys that are forwarded to the program rather than played.
TEST(SpeechNotes, KeysAndPitches) {
  struct Key {
    std::uint16_t word;
    std::uint8_t note;
  };
  for (const Key& k : {Key{'a', 'a'}, Key{'1', 'a'}, Key{'!', 'A'}, Key{'@', 'B'}, Key{'0', 'j'}, Key{')', 'J'},
                       Key{'-', 'k'}, Key{'=', 'l'}, Key{'+', 'L'}, Key{']', 'n'}, Key{'}', 'N'}, Key{';', 'o'},
                       Key{'"', 'P'}, Key{'`', 'q'}, Key{'~', 'Q'}, Key{',', 'r'}, Key{'<', 'R'}, Key{'.', 's'},
                       Key{'/', 't'}, Key{'?', 'T'}, Key{'z', 'z'}, Key{' ', ' '}, Key{'\\', ' '}, Key{'|', ' '},
                       Key{0x7F, ' '}, Key{0xE1, ' '}, Key{0x011B, 0}, Key{0x4400, 0}, Key{0x4A2D, 0},
                       Key{0x4E2B, 0}, Key{0x0D, 0}}) {
    SCOPED_TRACE(k.word);
    EXPECT_EQ(note_of_key(k.word), k.note);
  }
  struct Pitch {
    char note;
    int hz;
  };
  for (const Pitch& p : {Pitch{'a', 440}, Pitch{'g', 784}, Pitch{'h', 880}, Pitch{'n', 1568}, Pitch{'o', 1760},
                         Pitch{'v', 3520}, Pitch{'z', 5272}, Pitch{'A', 466}, Pitch{'G', 831}, Pitch{'H', 932},
                         Pitch{'Z', 5584}, Pitch{' ', 0}, Pitch{1, 0}}) {
    SCOPED_TRACE(p.note);
    EXPECT_EQ(note_frequency(p.note), p.hz);
  }
}

// The position shown moves only when it has gone 9 ticks or more from the
// value last drawn; a recount redraws at once.
TEST_F(SpeechTest, CountersMoveAfterNineTicks) {
  write_cards(kPhoneBook, 1);
  start();
  script_note('d', 0, 40);
  script_word(kWordEsc, 40);
  record();
  SpeechFile& f = loaded();
  f.play = SpeechPoint{};
  speech_counters(f);
  speech_show_counters();
  EXPECT_EQ(status(), "  Stopped:00000 Marks:00000-00002");
  struct Step {
    std::int32_t ticks;
    const char* shown;
  };
  // Last drawn 0: 8 ticks stay; 9 ticks give (9 + 9) / 18 = 1 s, drawn as
  // 18; then 26 is still within 9 of it, 27 is not.
  for (const Step& s : {Step{8, "00000"}, Step{9, "00001"}, Step{26, "00001"}, Step{27, "00002"}, Step{10, "00001"}}) {
    SCOPED_TRACE(s.ticks);
    f.play_ticks = s.ticks;
    speech_show_counters();
    EXPECT_EQ(screen_text(kRowStatus, 57, 5), s.shown);
  }
}

namespace {
struct Wav {
  std::vector<std::int16_t> samples;
};
Wav read_samples(const std::filesystem::path& path) {
  Bytes b = read_file(path);
  Wav w;
  for (std::size_t i = 44; i + 1 < b.size(); i += 2)
    w.samples.push_back(static_cast<std::int16_t>(b[i] | (b[i + 1] << 8)));
  return w;
}
// Runs of equal samples: (value, length).
std::vector<std::pair<int, int>> runs(const std::vector<std::int16_t>& s) {
  std::vector<std::pair<int, int>> out;
  for (std::int16_t v : s) {
    if (!out.empty() && out.back().first == v) ++out.back().second;
    else out.push_back({v, 1});
  }
  return out;
}
}  // namespace

// The sound heard: "a", "h" and "v" recorded for 10, 12 and 14 ticks and
// played back into the WAV capture sound at 440, 880 and 3520 Hz (within
// 1 %), each for its number of ticks, and then the speaker is silent.
TEST_F(SpeechTest, PlaybackSoundsTheRecordedPitchesForTheirTicks) {
  write_cards(kPhoneBook, 1);
  start();
  script_note('a', 0, 10);
  script_note('h', 10, 22);
  script_note('v', 22, 36);
  script_word(kWordEsc, 36);
  record();
  std::filesystem::path wav = c / "play.wav";
  ASSERT_EQ(speaker_open(wav.c_str()), 0);
  press(kKeyF9);
  speaker_close();
  EXPECT_EQ(status().substr(0, 10), "  Stopped:");
  EXPECT_EQ(g_board.tick_mode, kTickStopped);

  // Classify each run of the square wave by its half period; a note is the
  // stretch of runs of its class.
  struct Note {
    double hz;
    int ticks;
    double samples = 0;
    int half_periods = 0;
  };
  Note notes[] = {{440, 10}, {880, 12}, {3520, 14}};
  double silent_after = 0;
  bool sounding_seen = false;
  for (auto [value, length] : runs(read_samples(wav).samples)) {
    if (value == 0) {
      if (sounding_seen) silent_after += length;
      continue;
    }
    sounding_seen = true;
    double hz = kSpeakerRateHz / (2.0 * length);
    Note* best = &notes[0];
    for (Note& n : notes)
      if (std::fabs(std::log(hz / n.hz)) < std::fabs(std::log(hz / best->hz))) best = &n;
    best->samples += length;
    ++best->half_periods;
  }
  for (const Note& n : notes) {
    SCOPED_TRACE(n.hz);
    double seconds = n.samples / kSpeakerRateHz;
    double measured = n.half_periods / 2.0 / seconds;
    EXPECT_NEAR(measured, n.hz, n.hz * 0.01);
    EXPECT_NEAR(seconds, n.ticks * kTickSeconds, 0.002);
  }
  EXPECT_GT(silent_after, 0);
}

// Playback that starts inside an entry starts at its byte offset, and a
// stop at the very end of an entry leaves the position at the start of the
// next one; the marks ring the console bell through the line events.
TEST_F(SpeechTest, PlaybackFromInsideAnEntry) {
  write_cards(kPhoneBook, 1);
  start();
  script_note('e', 0, 6);
  script_word(kWordEsc, 6);
  record();
  SpeechFile& f = loaded();
  ASSERT_EQ(f.header.live, 1);
  f.play = SpeechPoint{0, 4 * 2, 4};  // code 4: 2-byte frames
  speech_counters(f);
  EXPECT_EQ(speech_play(f, kSpeechNoLimit), 0);
  EXPECT_EQ(f.play.entry, 1);
  EXPECT_EQ(f.play.byte_offset, 0);
  EXPECT_EQ(f.play_ticks, 7);
}
