// Recording typed notes and playing them back on the timer tick, in
// process: scripted key presses and releases at given ticks, the virtual
// clock, real speech files on a temporary drive, and the WAV capture of the
// speaker measured for pitch and length.
#include <cmath>
#include <cstring>
#include <fstream>

#include "cards/next_alarm.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "cardui/message_line.h"
#include "core/speech_commands.h"
#include "pc/speaker.h"
#include "pc/video.h"
#include "speech/speech_player.h"
#include "speech/speech_tick.h"
#include "system/board.h"
#include "system/config.h"
#include "tests/private_tmpfs.h"
#include "tests/speech_fixture.h"

#include <sys/statvfs.h>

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
// Key `c` held from tick 0 to tick `release`, the terminal repeating it
// `per_second` times a second.
void script_repeats(char c, int per_second, int release) {
  auto scan = static_cast<std::uint8_t>(0x10 + (c & 0x1F));
  const auto word = static_cast<std::uint16_t>((scan << 8) | static_cast<std::uint8_t>(c));
  for (int i = 0;; ++i) {
    const int tick = static_cast<int>(i / kTickSeconds / per_second);
    if (tick >= release) break;
    g_script.events.push_back({tick, true, word, scan});
  }
  g_script.events.push_back({release, false, 0, scan});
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
      // A held key repeating 30 times a second for 18 ticks: the repeats add
      // no length, and the short rest after it stays.
      {"held a with repeats", 0x1F, [] {
         script_repeats('a', 30, 18);
         script_note('b', 22, 24);
         script_word(kWordEsc, 24);
       },
       times(frame('a', 2), 18) + Bytes{4} + times(frame('b', 2), 2) + Bytes{1}, 25},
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

// A full disk during a recording: "Disk recording space exhausted.", and
// what was recorded up to then stays in the recording and plays. The drive
// is a small tmpfs of its own (in a child process with its own mounts).
TEST_F(SpeechTest, FullDiskDuringARecording) {
  int status = run_in_child([&] {
    if (!mount_private_tmpfs(c, "size=128k")) return kMountNotPermitted;
    write_cards(kPhoneBook, 1);
    start();
    g_config.compression_bits = 0;  // 31-byte frames
    // Leave about 12 kB: room for the file's header and block and some
    // buffers of sound, not for 40 s of a held note.
    struct statvfs fs {};
    if (statvfs(c.c_str(), &fs) != 0) return 10;
    auto free_bytes = static_cast<long>(fs.f_bavail * fs.f_frsize);
    {
      std::ofstream filler(c / "filler", std::ios::binary);
      std::string block(static_cast<std::size_t>(free_bytes - 12 * 1024), 'x');
      filler.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    script_note('a', 0, 728);
    script_word(kWordEsc, 728);
    // Esc comes right after the recording has ended; the message stands
    // until it is handled (Esc then blanks it as it stops).
    press(push_button(1, '7'));
    if (message() != "Disk recording space exhausted.") return 11;
    while (KeyCode k = key_get()) press(k);
    SpeechFile& f = loaded();
    if (f.total_ticks < 100 || f.total_ticks >= 728) return 12;
    if (f.play.entry != f.header.live || f.play.entry == 0) return 16;  // just after what was recorded
    const std::int32_t recorded = f.total_ticks;
    // The next start finds it (the card's speech bit is in the index the
    // exit writes) and plays it to its end.
    speech_close_all();
    card_file_flush(file(), true);
    std::filesystem::remove(c / "filler");
    dos_reset();
    start();
    if (speech_require(file(), false) != 0) return 13;
    if (loaded().total_ticks != recorded) return 14;
    press(kKeyF9);
    if (loaded().play_ticks != recorded || loaded().play.entry != loaded().header.live) return 15;
    return 0;
  });
  if (child_exit_code(status) == kMountNotPermitted) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  EXPECT_EQ(child_exit_code(status), 0);
}

// Showing a card tells about its recording in the status field and clears
// the note strip, also in a card file without cards.
TEST_F(SpeechTest, CardNoticeInTheStatusField) {
  write_cards(kPhoneBook, 2);
  start();
  script_note('k', 0, 3);
  script_word(kWordEsc, 3);
  record();
  EXPECT_EQ(screen_text(kStripRowLetters, 57, 3), "  k");
  front(1);
  EXPECT_EQ(status(), " No spoken message for this card.");
  EXPECT_EQ(screen_text(kStripRowLetters, 0, 80), std::string(80, ' '));
  front(0);
  EXPECT_EQ(status(), " Press Play (F9) to hear message.");
  press(kKeyF9);
  EXPECT_EQ(screen_text(kStripRowLetters, 59, 1), "k");
  // A card file without cards: the field blank, the strip cleared.
  card_file_switch(kDictation);
  EXPECT_EQ(status(), std::string(33, ' '));
  EXPECT_EQ(screen_text(kStripRowLetters, 0, 80), std::string(80, ' '));
}

// An alarm that comes due while a recording plays rings then, and the
// playing goes on to its end.
TEST_F(SpeechTest, AlarmDuringPlaybackRingsAndPlaybackGoesOn) {
  write_cards(kPhoneBook, 1);
  start();
  script_note('e', 0, 1300);  // 71 s of one note
  script_word(kWordEsc, 1300);
  record();
  SpeechFile& f = loaded();
  f.play = SpeechPoint{0, 0, 0};
  speech_counters(f);
  // An appointment of the next minute, within the playing, armed.
  ASSERT_EQ(index_insert(kCalendar, 0), 0);
  index_at(kCalendar, 0).key2 = (date_now() + 1) | kAlarmFlag;
  g_next_alarm.next = index_at(kCalendar, 0).key2;
  EXPECT_EQ(speech_play(f, kSpeechNoLimit), 0);
  EXPECT_EQ(g_next_alarm.next, 0u);  // rang, and no other alarm is armed
  EXPECT_NE(screen_row(kRowMessage).find("Calendar Alarm."), std::string::npos) << screen_row(kRowMessage);
  EXPECT_EQ(f.play_ticks, 1301);
}

// While a playback (or a recording) owns the tick and the sound buffers, a
// list of prompts plays nothing and leaves them alone: an alarm ringing
// during a playback speaks nothing.
TEST_F(SpeechTest, PromptsWaitWhileTheTickPlays) {
  write_cards(kPhoneBook, 1);
  start();
  script_note('e', 0, 10);
  script_word(kWordEsc, 10);
  record();
  SpeechFile& f = loaded();
  speech_tick_set_mode(kTickPlaying);
  const int list[] = {0, -1};
  EXPECT_EQ(speech_play_list(f, list), 0);
  EXPECT_EQ(g_board.tick_mode, kTickPlaying);
  speech_tick_set_mode(kTickStopped);
}

// A spoken prompt draws its notes in the strip's field and gives the field
// back when it ends: the help page's last rows when no recording is
// shown, the recording's own strip after it has been played.
TEST_F(SpeechTest, SpokenPromptGivesTheStripFieldBack) {
  put_built_omsg(c);
  write_cards(kPhoneBook, 2);
  start();
  auto field = [] {
    std::string cells;
    for (int row : {kStripRowSharps, kStripRowLetters}) {
      for (int col = kStripFieldColumn; col < kStripFieldColumn + kStripFieldWidth; ++col) {
        cells.push_back(static_cast<char>(video_char_at(row, col)));
        cells.push_back(static_cast<char>(video_attr_at(row, col)));
      }
    }
    return cells;
  };
  script_note('k', 0, 3);
  script_word(kWordEsc, 3);
  record();
  press(kKeyF9);
  front(1);  // no recording: the help page in the help area
  for (bool recording : {false, true}) {
    if (recording) {
      front(0);
      press(kKeyF9);
      ASSERT_EQ(screen_text(kStripRowLetters, 59, 1), "k");
    }
    const std::string before = field();
    const std::uint64_t ticks = timer_tick_count();
    message_and_prompt(66, "Cannot locate: zzz");
    EXPECT_GT(timer_tick_count(), ticks + 5) << "the prompt played";
    EXPECT_EQ(field(), before) << recording;
  }
  // The recording's strip goes on from its own notes.
  script_note('m', 0, 3);
  script_word(kWordEsc, 3);
  record();
  EXPECT_EQ(screen_text(kStripRowLetters, 58, 2), "km");
}
