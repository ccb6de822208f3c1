// Playing from the command loop: the play modes of F9 and the push button
// "9", continuous play through In Messages and the Calendar, the handset
// that must be lifted, the card read out after push-button play, and the
// idle save once an unattended play has ended.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "cardui/card_leave.h"
#include "cards/cds_format.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/speech_commands.h"
#include "pc/serial.h"
#include "pc/speaker.h"
#include "speech/prompts.h"
#include "tests/pty_modem.h"
#include "tests/speech_fixture.h"

namespace {
constexpr std::uint16_t kWordF9 = 0x4300;
constexpr std::uint16_t kWordY = 0x1579;

// Watches the program's waits: each playback's play mode and starting
// position, keys typed after a playback has run some ticks, the answers
// typed to the "Remove ALL incoming messages?" question.
struct PlayWatch {
  std::vector<int> modes;   // play mode at the start of each playback
  std::vector<int> starts;  // play position in ticks at its start
  // For playback k: after this many ticks the key word is typed (0: none).
  std::vector<std::pair<int, std::uint16_t>> stops;
  std::vector<std::uint16_t> answers;  // typed once the question shows
  bool asked = false;
  bool playing = false;
  bool stop_typed = false;  // a stop key typed and not yet taken by the loop
  std::uint64_t start = 0;
  std::int64_t waited_us = 0;
  std::int64_t limit_us = 0;  // waiting past it ends the run (0: never)
  std::function<void(std::size_t)> on_playback;  // at the start of playback k (from 0)
};
PlayWatch g_watch;
struct WaitedEnough {};
void record_watch_reset();

void watch_wait(std::int64_t timeout_us) {
  PlayWatch& w = g_watch;
  const bool now = g_board.tick_mode == kTickPlaying;
  // Once the stop key has been taken, playing again is the next playback.
  const bool taken = w.stop_typed && !keyboard_has_input() && key_peek() == 0;
  if (now && (!w.playing || taken)) {
    w.stop_typed = false;
    w.start = timer_tick_count();
    w.modes.push_back(g_command_loop.play_mode);
    w.starts.push_back(g_speech_tick.loaded != nullptr ? g_speech_tick.loaded->play_ticks : -1);
    if (w.on_playback) w.on_playback(w.modes.size() - 1);
  }
  w.playing = now;
  const std::size_t k = w.modes.size();
  if (now && k <= w.stops.size() && w.stops[k - 1].second != 0 &&
      timer_tick_count() - w.start >= static_cast<std::uint64_t>(w.stops[k - 1].first)) {
    keyboard_push_word(w.stops[k - 1].second);
    w.stops[k - 1].second = 0;
    w.stop_typed = true;
  }
  if (!w.asked && screen_text(kRowMessage, 0, 40) == kRemoveAllMessagesMenu) {
    w.asked = true;
    for (std::uint16_t word : w.answers) keyboard_push_word(word);
  }
  if (timeout_us > 0) {
    clock_advance_us(timeout_us);
    w.waited_us += timeout_us;
    if (w.limit_us != 0 && w.waited_us > w.limit_us) throw WaitedEnough{};
  }
}

// The pitches heard in the WAV capture, in order, each once per stretch.
// A stretch is at least a few half-periods of one pitch: the half-period
// cut short where a note ends is not a note of its own.
std::vector<int> pitches_heard(const std::filesystem::path& wav) {
  constexpr int kHalfPeriodsOfANote = 4;
  Bytes b = read_file(wav);
  std::vector<int> out;
  int run = 0;
  std::int16_t last = 0;
  int pitch = 0;       // of the stretch being counted
  int half_periods = 0;
  auto close_run = [&] {
    if (last == 0 || run == 0) return;
    const double hz = kSpeakerRateHz / (2.0 * run);
    // The note nearest on a log scale among those the tests record.
    int best = 440;
    for (int n : {440, 880, 3520})
      if (std::fabs(std::log(hz / n)) < std::fabs(std::log(hz / best))) best = n;
    if (best != pitch) {
      pitch = best;
      half_periods = 0;
    }
    if (++half_periods == kHalfPeriodsOfANote && (out.empty() || out.back() != best)) out.push_back(best);
  };
  for (std::size_t i = 44; i + 1 < b.size(); i += 2) {
    auto v = static_cast<std::int16_t>(b[i] | (b[i + 1] << 8));
    if (v == last) {
      ++run;
      continue;
    }
    close_run();
    last = v;
    run = 1;
  }
  close_run();
  return out;
}

// The prompt lists spoken, seen through the prompts player's hook.
std::vector<std::vector<int>> g_spoken;
int spoken_list(SpeechFile&, const int* list) {
  std::vector<int> l;
  for (const int* p = list; *p >= 0; ++p) l.push_back(*p);
  g_spoken.push_back(l);
  return 0;
}
}  // namespace

class PlayModeTest : public SpeechTest {
 protected:
  void TearDown() override {
    speaker_close();
    g_watch = PlayWatch{};
    record_watch_reset();
    g_spoken.clear();
    SpeechTest::TearDown();
  }
  // Records `note` for 10 ticks on card `pos` of the current card file.
  void record_card(int pos, char note) {
    front(pos);
    script_note(note, 0, 10);
    script_word(kWordEsc, 12);
    record();
  }
  void start_watching() { g_idle.headless_wait = watch_wait; }
  // One key, then every key it left queued, and the idle passes that go on
  // playing while the play mode stays set.
  void play(KeyCode key) {
    press(key);
    for (int pass = 0; pass < 20; ++pass) {
      while (KeyCode k = key_get()) press(k);
      if (g_command_loop.play_mode == 0 || g_loop.phone_state == 0) return;
      press(kKeyNone);
    }
    ADD_FAILURE() << "the play mode never ended";
  }
};

// F9 counts the play mode up to 3 and a fourth F9 keeps it there; mode 1
// goes on from where a playback stopped, modes 2 and 3 start over. Played
// to its end, the Phone Book card ends the play mode.
TEST_F(PlayModeTest, F9CountsToThreeAndOnlyTheFirstContinues) {
  write_cards(kPhoneBook, 1);
  start();
  script_note('a', 0, 30);
  script_word(kWordEsc, 30);
  record();
  start_watching();
  g_watch.stops = {{12, kWordEsc}, {5, kWordF9}, {5, kWordF9}, {5, kWordF9}, {0, 0}};
  play(kKeyF9);  // stopped by Esc at 12 ticks
  EXPECT_EQ(g_command_loop.play_mode, 0);
  play(kKeyF9);
  EXPECT_EQ(g_watch.modes, (std::vector<int>{1, 1, 2, 3, 3}));
  ASSERT_EQ(g_watch.starts.size(), 5u);
  EXPECT_GE(g_watch.starts[1], 11);  // on from the stop
  for (std::size_t k : {2u, 3u, 4u}) EXPECT_LE(g_watch.starts[k], 1) << k;
  EXPECT_EQ(g_command_loop.play_mode, 0);
  EXPECT_EQ(loaded().play.entry, loaded().header.live);  // played to the end
}

// Continuous play through In Messages: F9 plays every card in turn, then
// asks whether to remove them all. No answer (the question gives up by
// itself), "y", and "y" with an Esc right behind it, which stops the
// removal. The Calendar ends with its notice instead. Every way through
// ends the play mode with the first card in front.
TEST_F(PlayModeTest, ContinuousPlayToTheLastCard) {
  struct Case {
    CardFileCode code;
    std::vector<std::uint16_t> answers;
    int cards_left;
    const char* message;
  };
  const Case cases[] = {
      {kInMessages, {}, 3, ""},
      {kInMessages, {kWordY}, 0, ""},
      {kInMessages, {kWordY, kWordEsc}, 3, ""},
      {kCalendar, {}, 3, kLastCardMessage},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "file " << t.code << ", answers " << t.answers.size());
    TearDown();
    SetUp();
    write_cards(t.code, 3);
    start(t.code);
    record_card(0, 'a');
    record_card(1, 'h');
    record_card(2, 'v');
    front(0);
    start_watching();
    g_watch.answers = t.answers;
    const std::filesystem::path wav = c / "play.wav";
    ASSERT_EQ(speaker_open(wav.c_str()), 0);
    play(kKeyF9);
    speaker_close();
    EXPECT_EQ(pitches_heard(wav), (std::vector<int>{440, 880, 3520}));
    EXPECT_EQ(g_watch.modes, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(g_watch.asked, t.code == kInMessages);
    EXPECT_EQ(g_command_loop.play_mode, 0);
    EXPECT_EQ(card_count(t.code), t.cards_left);
    EXPECT_EQ(file().front, 0);
    EXPECT_EQ(message(), t.message);
  }
}

// The other ways out of continuous play. A card without a recording in
// the middle is passed after its pause, and the play goes on. A key that
// stops the read-out after push-button play stops the play there (the
// key, Esc, is the next command). A last card that cannot be saved (a
// date the Calendar cannot read, typed while it played) stays in front
// with its error, and the play ends without the notice.
TEST_F(PlayModeTest, ContinuousPlayEndsOtherwise) {
  struct Case {
    const char* what;
    CardFileCode code;
    std::vector<char> notes;  // per card; ' ': no recording
    KeyCode key;
    std::vector<int> heard;
    int front;
    const char* message;
  };
  const Case cases[] = {
      {"a card without a recording", kCalendar, {'a', ' ', 'v'}, kKeyF9, {440, 3520}, 0, kLastCardMessage},
      {"Esc during the read-out", kCalendar, {'a', 'h', 'v'}, push_button(1, '9'), {440}, 0, ""},
      {"the last card cannot be saved", kCalendar, {'a', 'h'}, kKeyF9, {440, 880}, 1, nullptr},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    TearDown();
    SetUp();
    // The drive is the same for every case: the recordings of the case
    // before go.
    for (const auto& entry : std::filesystem::directory_iterator(c)) {
      if (entry.path().extension() == ".spc") std::filesystem::remove(entry.path());
    }
    const int n = static_cast<int>(t.notes.size());
    write_cards(t.code, n);
    start(t.code);
    for (int k = 0; k < n; ++k) {
      if (t.notes[static_cast<std::size_t>(k)] != ' ') record_card(k, t.notes[static_cast<std::size_t>(k)]);
    }
    front(0);
    start_watching();
    if (t.key == push_button(1, '9')) {
      // The read-out is stopped by an Esc typed while it speaks.
      std::strcpy(g_speech.prompts.name, "o.msg");
      g_prompts.play_list = [](SpeechFile&, const int*) {
        keyboard_push_word(kWordEsc);
        return 1;
      };
    }
    if (t.message == nullptr) {
      g_watch.on_playback = [&](std::size_t k) {
        if (static_cast<int>(k) != n - 1) return;
        std::memcpy(file().text.data(), "32-45-85", 8);
        file().modified = 1;
      };
    }
    const std::filesystem::path wav = c / "play.wav";
    ASSERT_EQ(speaker_open(wav.c_str()), 0);
    play(t.key);
    speaker_close();
    g_speech.prompts.name[0] = '\0';
    // The recordings, and after them only the error beep of a card that
    // cannot be saved.
    std::vector<int> heard = pitches_heard(wav);
    const bool beeped = heard.size() > t.heard.size();
    if (beeped) heard.resize(t.heard.size());
    EXPECT_EQ(heard, t.heard);
    EXPECT_EQ(beeped, t.message == nullptr);
    EXPECT_EQ(g_command_loop.play_mode, 0);
    EXPECT_EQ(file().front, t.front);
    if (t.message != nullptr) {
      EXPECT_EQ(message(), t.message);
    } else {
      EXPECT_EQ(message(), kDateNotInterpreted);
      EXPECT_NE(file().modified, 0);
    }
  }
}

// Nothing is played to a hung-up handset: F9 asks for it to be picked up.
// Lifted within 8 seconds, the idle duties play the card; after 8 seconds
// the request and the play mode are gone. A card without a recording
// only complains.
TEST_F(PlayModeTest, HandsetHungUp) {
  struct Case {
    bool recording;
    int lift_after_s;
    int plays;
  };
  const Case cases[] = {{true, 7, 1}, {true, 9, 0}, {false, 1, 0}};
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.recording << " " << t.lift_after_s);
    TearDown();
    SetUp();
    write_cards(kPhoneBook, 1);
    start();
    if (t.recording) record_card(0, 'a');
    start_watching();
    g_loop.phone_state = 0;
    press(kKeyF9);
    EXPECT_EQ(message(), t.recording ? kPickUpPhoneMessage : kNoSpeechMessage);
    EXPECT_EQ(g_command_loop.play_mode, t.recording ? 1 : 0);
    press(kKeyNone);
    EXPECT_TRUE(g_watch.modes.empty());
    clock_advance_us(t.lift_after_s * 1000000LL);
    press(kKeyNone);
    press(kEventLifted);
    play(kKeyNone);
    EXPECT_EQ(static_cast<int>(g_watch.modes.size()), t.plays);
    EXPECT_EQ(g_command_loop.play_mode, 0);
  }
}

// After push-button play the card is read out: a Phone Book number as it
// would be dialed (the field itself when it cannot be interpreted), the id
// code of a Dictation card. Then the play mode ends.
TEST_F(PlayModeTest, PushButtonPlayReadsTheCardOut) {
  struct Case {
    CardFileCode code;
    int column;
    const char* field;
    std::vector<int> spoken;
  };
  const Case cases[] = {
      {kPhoneBook, kPhoneNumber, "555-1234", {5, 5, 5, 1, 2, 3, 4}},
      {kPhoneBook, kPhoneNumber, "JKL 9", {5, 5, 5, 9}},
      {kPhoneBook, kPhoneNumber, "12 Nobody#", {1, 2}},  // no such card: the field's digits
      {kDictation, kDictationIdCode, "42", {4, 2}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.field);
    TearDown();
    SetUp();
    write_cards(t.code, 1);
    start(t.code);
    record_card(0, 'a');
    std::memcpy(file().text.data() + t.column, t.field, std::strlen(t.field));
    start_watching();
    std::strcpy(g_speech.prompts.name, "o.msg");
    g_prompts.play_list = spoken_list;
    play(push_button(1, '9'));
    g_speech.prompts.name[0] = '\0';
    EXPECT_EQ(g_watch.modes, std::vector<int>{11});
    ASSERT_EQ(g_spoken.size(), 1u);
    EXPECT_EQ(g_spoken[0], t.spoken);
    EXPECT_EQ(g_command_loop.play_mode, 0);
  }
}

// An unattended continuous play through In Messages ends (the question
// gives up by itself) and five idle minutes later the card files are
// saved: the In Messages file is closed cleanly on disk.
TEST_F(PlayModeTest, IdleSaveAfterAnUnattendedContinuousPlay) {
  write_cards(kInMessages, 2);
  start(kInMessages);
  record_card(0, 'a');
  record_card(1, 'h');
  front(0);
  start_watching();
  play(kKeyF9);
  const std::filesystem::path cds = c / kCardFileNames[kInMessages / 2];
  EXPECT_NE(get16(read_file(cds), 6), kClosedCleanly);  // open while in use
  g_watch.limit_us = g_watch.waited_us + 400LL * 1000000;
  try {
    for (;;) main_loop_step();
  } catch (const WaitedEnough&) {
  }
  EXPECT_EQ(get16(read_file(cds), 6), kClosedCleanly);
}

// F5 on a Phone Book card plays its recording to the caller before the
// modem (a pseudo-terminal here) is given the dial command.
TEST_F(PlayModeTest, DialPlaysTheCardsRecordingFirst) {
  PtyModem modem;
  ASSERT_FALSE(modem.path.empty());
  write_cards(kPhoneBook, 1);
  start();
  ASSERT_EQ(serial_set_device(0, modem.path.c_str()), 0);
  record_card(0, 'h');
  std::memcpy(file().text.data() + kPhoneNumber, "555-1234", 8);
  const std::filesystem::path wav = c / "dial.wav";
  ASSERT_EQ(speaker_open(wav.c_str()), 0);
  press(kKeyF5);  // nobody confirms: the dial gives up after 35 s
  speaker_close();
  const std::string sent = modem.take();
  serial_reset();
  // The recorded "h" first (any beep of the dial comes after it).
  const std::vector<int> heard = pitches_heard(wav);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), 880);
  EXPECT_EQ(sent.substr(0, 14), "ATDT555-1234;\r");
}

namespace {
// Recordings seen by the wait, and what happens in them: a ring after 10
// recorded ticks of the first, Esc after 10 ticks of the second.
struct RecordWatch {
  int recordings = 0;
  bool recording = false;
  std::uint64_t start = 0;
  bool done = false;
};
RecordWatch g_record;
void record_watch_reset() { g_record = RecordWatch{}; }

void record_wait(std::int64_t timeout_us) {
  RecordWatch& w = g_record;
  const bool now = g_board.tick_mode == kTickRecording;
  if (now && !w.recording) {
    ++w.recordings;
    w.start = timer_tick_count();
    w.done = false;
  }
  w.recording = now;
  if (now && !w.done && timer_tick_count() - w.start >= 10) {
    w.done = true;
    if (w.recordings == 1) line_event_put(kLineRing);
    else keyboard_push_word(kWordEsc);
  }
  if (timeout_us > 0) clock_advance_us(timeout_us);
}
}  // namespace

// A ring during a recording ends it with the record key kept: once the
// ring has been handled the idle duties record on, after what was already
// recorded. The Esc that ends the second part then stops for good.
TEST_F(PlayModeTest, RingDuringARecordingAndRecordingGoesOn) {
  write_cards(kPhoneBook, 1);
  start();
  g_idle.headless_wait = record_wait;
  press(push_button(1, '7'));
  EXPECT_EQ(key_peek(), kEventRing);
  EXPECT_EQ(g_command_loop.record_key, push_button(1, '7'));
  while (KeyCode k = key_get()) press(k);
  EXPECT_EQ(g_command_loop.record_key, push_button(1, '7'));
  const std::int32_t first = loaded().total_ticks;
  EXPECT_GE(first, 10);
  press(kKeyNone);  // the idle duties record again
  while (KeyCode k = key_get()) press(k);
  EXPECT_EQ(g_record.recordings, 2);
  EXPECT_GE(loaded().total_ticks, first + 10);
  EXPECT_EQ(g_command_loop.record_key, 0);
  press(kKeyNone);
  EXPECT_EQ(g_record.recordings, 2);
}

// Recording with the handset hung up asks for it to be picked up and keeps
// the record key only until the 8 seconds are over: lifting it later
// records nothing.
TEST_F(PlayModeTest, RecordWithTheHandsetHungUp) {
  write_cards(kPhoneBook, 1);
  start();
  g_idle.headless_wait = record_wait;
  g_loop.phone_state = 0;
  press(push_button(1, '7'));
  EXPECT_EQ(message(), kPickUpPhoneMessage);
  EXPECT_EQ(g_command_loop.record_key, push_button(1, '7'));
  clock_advance_us(9 * 1000000LL);
  press(kKeyNone);
  EXPECT_EQ(g_command_loop.record_key, 0);
  EXPECT_EQ(message(), "");
  press(kEventLifted);
  press(kKeyNone);
  EXPECT_EQ(g_record.recordings, 0);
}

// Push buttons "000" with the handset lifted undo the cut and then play
// the card from the restored sound, as push button 9 would; with the
// handset hung up, or with nothing to undo, nothing plays.
TEST_F(PlayModeTest, UndoByPushButtonsPlaysTheCard) {
  struct Case {
    const char* what;
    int phone_state;
    bool cut;
    std::vector<int> modes;
  };
  const Case cases[] = {{"lifted", 1, true, {11}}, {"hung up", 0, true, {}}, {"nothing to undo", 1, false, {}}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    TearDown();
    SetUp();
    write_cards(kPhoneBook, 1);
    start();
    record_card(0, 'a');
    SpeechFile& f = loaded();
    const std::int32_t recorded = f.total_ticks;
    if (t.cut) {
      press(push_button(3, '4'));  // beginning
      press(kKeyAltF9);
      press(push_button(3, '5'));  // end
      press(kKeyAltF10);
      press(kKeyAltF7);
      ASSERT_EQ(f.total_ticks, 0);
    }
    start_watching();
    g_loop.phone_state = t.phone_state;
    play(push_button(3, '0'));
    EXPECT_EQ(g_watch.modes, t.modes);
    if (!t.modes.empty()) {
      EXPECT_EQ(g_watch.starts, std::vector<int>{0});
      EXPECT_EQ(f.total_ticks, recorded);
    }
    EXPECT_EQ(g_command_loop.play_mode, 0);
  }
}
