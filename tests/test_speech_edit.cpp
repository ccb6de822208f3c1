// Editing recordings with the speech commands of the command loop: marks,
// cut, paste into the same and another card, overwrite and its undo, and
// the seek keys, on real speech files.
#include "cardui/card_operations.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/speech_commands.h"
#include "speech/speech_edit.h"
#include "system/config.h"
#include "tests/speech_fixture.h"

namespace {
// A recording of `ticks` ticks of one note on the front card (Esc adds its
// silent tick).
void script_tune(char note, int ticks) {
  script_note(note, 0, ticks);
  script_word(kWordEsc, ticks);
}

// The play position at `ticks` from the start, as the seek commands put it.
void play_at(SpeechFile& f, std::int32_t ticks) {
  f.play = SpeechPoint{};
  speech_counters(f);
  speech_seek(f, ticks);
  speech_counters(f);
}

std::int32_t spc_end(const std::filesystem::path& path) {
  Bytes b = read_file(path);
  return static_cast<std::int32_t>(b.at(6) | (b.at(7) << 8) | (b.at(8) << 16) | (b.at(9) << 24));
}
}  // namespace

// Mark beginning after mark ending moves the ending along; mark ending
// before the beginning is refused and changes nothing.
TEST_F(SpeechTest, MarksKeepTheirOrder) {
  write_cards(kPhoneBook, 1);
  start();
  script_tune('a', 40);
  record();
  SpeechFile& f = loaded();
  struct Step {
    std::int32_t at;
    KeyCode key;
    std::int32_t begin;
    std::int32_t end;
    const char* message;
  };
  for (const Step& s : {Step{10, kKeyAltF9, 10, 41, ""}, Step{30, kKeyAltF10, 10, 30, ""},
                        Step{35, push_button(1, '6'), 35, 35, ""},
                        Step{5, push_button(3, '6'), 35, 35, "Marks are in wrong order."}}) {
    SCOPED_TRACE(s.at);
    play_at(f, s.at);
    press(s.key);
    EXPECT_EQ(f.mark_begin_ticks, s.begin);
    EXPECT_EQ(f.mark_end_ticks, s.end);
    EXPECT_EQ(message(), s.message);
  }
}

// Cut with both marks at one point moves nothing but still names this card
// with a count of 0; a cut segment pasted back into its own card comes back
// whole, and a second paste finds nothing to paste.
TEST_F(SpeechTest, CutAndPasteIntoTheSameCard) {
  write_cards(kPhoneBook, 1);
  start();
  script_tune('b', 40);
  record();
  // A second recording in the middle: the cut below spans three entries.
  play_at(loaded(), 20);
  script_tune('x', 5);
  record();
  SpeechFile& f = loaded();
  ASSERT_EQ(f.header.live, 3);
  Bytes whole = sound(f);
  SpeechFile& g = loaded();

  play_at(g, 12);
  press(kKeyAltF9);
  press(kKeyAltF10);
  press(kKeyAltF7);
  EXPECT_EQ(g.total_ticks, 47);
  EXPECT_EQ(g_index.clipboard, index_position(kPhoneBook, 0));
  EXPECT_EQ(g_speech_clipboard.count, 0);

  play_at(g, 11);
  press(kKeyAltF9);
  play_at(g, 36);
  press(kKeyAltF10);
  press(push_button(3, '2'));
  EXPECT_EQ(g.total_ticks, 47 - 25);
  EXPECT_EQ(g.header.erased, g_speech_clipboard.count);
  EXPECT_EQ(g_speech_clipboard.count, 4);  // the equal-marks cut split at 12
  // Pasted back where it was cut from.
  press(kKeyAltF8);
  EXPECT_EQ(g.total_ticks, 47);
  EXPECT_EQ(g_index.clipboard, -1);
  EXPECT_EQ(sound(g), whole);
  press(kKeyAltF8);
  EXPECT_EQ(message(), "Cannot paste.  No speech has been cut.");
}

// Pasting into another card copies the segment's sound into that card's
// file, whose end of file grows by the segment's size; the source keeps its
// erased entries and the clipboard, so a second paste copies it again.
TEST_F(SpeechTest, PasteIntoAnotherCardCopiesTheSound) {
  write_cards(kPhoneBook, 2);
  start();
  front(0);
  script_tune('c', 40);
  record();
  SpeechFile& f = loaded();
  play_at(f, 10);
  press(kKeyAltF9);
  play_at(f, 30);
  press(kKeyAltF10);
  press(kKeyAltF7);
  const int source_erased = f.header.erased;

  front(1);
  script_tune('d', 4);
  record();
  SpeechFile& d = loaded();
  speech_close_all();
  const std::int32_t before = spc_end(c / "phbook02.spc");
  front(1);
  press(kKeyAltF8);
  EXPECT_EQ(message(), "");
  SpeechFile& pasted = loaded();
  EXPECT_EQ(pasted.total_ticks, 5 + 20);
  speech_close_all();
  // 20 ticks of 2-byte frames, and the changed entry block at a place of
  // its own (the old one stays until the new header is written).
  EXPECT_EQ(spc_end(c / "phbook02.spc"), before + 40 + 512);
  front(1);
  press(kKeyAltF8);
  EXPECT_EQ(loaded().total_ticks, 5 + 40);
  (void)d;
  // The source card: its recording as cut, the segment still erased.
  front(0);
  EXPECT_EQ(speech_require(file(), false), 0);
  EXPECT_EQ(loaded().header.erased, source_erased);
  EXPECT_EQ(loaded().total_ticks, 21);
  EXPECT_NE(g_index.clipboard, -1);
}

// Record overwrite at the very beginning erases the whole recording first;
// undo brings it back, next to the new sound.
TEST_F(SpeechTest, OverwriteAtTheBeginningAndUndo) {
  write_cards(kPhoneBook, 1);
  start();
  script_tune('e', 20);
  record();
  Bytes old_sound = sound(loaded());
  press(push_button(3, '4'));  // beginning
  EXPECT_EQ(loaded().play.entry, 0);
  script_tune('f', 5);
  record(push_button(3, '7'));
  EXPECT_EQ(loaded().total_ticks, 6);
  Bytes new_sound = sound(loaded());
  press(kKeyAltF1);
  EXPECT_EQ(loaded().total_ticks, 6 + 21);
  Bytes after = sound(loaded());
  Bytes both = old_sound;
  both.insert(both.end(), new_sound.begin(), new_sound.end());
  EXPECT_EQ(after, both);
  EXPECT_EQ(g_index.undo, -1);
}

// Rewind and fast forward apply the pending seek the held keys built up;
// at or below 0 they go straight to the beginning, at or past the end to
// the end.
TEST_F(SpeechTest, SeekKeysMoveThePlayPosition) {
  write_cards(kPhoneBook, 1);
  start();
  script_tune('g', 60);
  record();
  SpeechFile& f = loaded();
  struct Case {
    std::int32_t at;
    int pending;
    KeyCode key;
    std::int32_t expected;
    int entry;
  };
  for (const Case& k : {Case{40, -18, push_button(1, '4'), 22, 0}, Case{10, 36, push_button(2, '5'), 46, 0},
                        Case{10, -18, push_button(2, '4'), 0, 0}, Case{50, 18, push_button(1, '5'), 61, 1}}) {
    SCOPED_TRACE(k.at);
    play_at(f, k.at);
    g_loop.pending_seek = k.pending;
    press(k.key);
    EXPECT_EQ(f.play_ticks, k.expected);
    EXPECT_EQ(f.play.entry, k.entry);
    EXPECT_EQ(f.pending_seek, 0);
  }
}

// A recording takes the space of erased entries first once neither the
// clipboard nor the undo record needs them: the sound does not make the
// file grow, and the rest of the reused run stays erased.
TEST_F(SpeechTest, RecordingReusesErasedSpace) {
  write_cards(kPhoneBook, 2);
  start();
  g_config.compression_bits = 0;  // 31-byte frames
  front(0);
  script_tune('a', 40);
  record();
  SpeechFile* f = &loaded();
  const SpeechEntry old_sound = *speech_entry(*f, 0);
  play_at(*f, 0);
  press(kKeyAltF9);
  press(push_button(3, '5'));  // end
  press(kKeyAltF10);
  press(kKeyAltF7);
  ASSERT_EQ(f->header.live, 0);
  ASSERT_EQ(f->header.erased, 1);
  // A cut on another card takes over the clipboard and the undo record.
  front(1);
  script_tune('b', 5);
  record();
  press(kKeyAltF7);
  front(0);
  ASSERT_EQ(speech_require(file(), false), 0);
  f = &loaded();
  const std::int32_t end_before = f->header.end_of_file;
  script_tune('c', 10);
  record();
  f = &loaded();
  // The sound takes no new room; only the changed entry block goes to a
  // place of its own.
  EXPECT_EQ(f->header.end_of_file, end_before + 512);
  ASSERT_EQ(f->header.live, 1);
  const SpeechEntry made = *speech_entry(*f, 0);
  EXPECT_EQ(made.position, old_sound.position);
  EXPECT_EQ(made.bytes, 10 * 31 + 1);
  EXPECT_EQ(made.ticks, 11);
  ASSERT_EQ(f->header.erased, 1);
  const SpeechEntry rest = *speech_entry(*f, -1);
  EXPECT_EQ(rest.position, old_sound.position + made.bytes);
  EXPECT_EQ(rest.bytes, old_sound.bytes - made.bytes);
}

// Cut, then overwrite from the play position on the same card, then
// paste: the overwrite's erasure lies in front of the cut in the erased
// list, and the paste still brings the cut segment, into the same card or
// into another one; the overwritten sound stays erased.
TEST_F(SpeechTest, PasteAfterAnOverwriteBringsTheCutSegment) {
  for (bool same_card : {true, false}) {
    SCOPED_TRACE(same_card);
    TearDown();
    SetUp();
    write_cards(kPhoneBook, 2);
    start();
    front(0);
    // Four recordings a b c d, one entry each.
    for (char note : {'a', 'b', 'c', 'd'}) {
      script_tune(note, 10);
      record();
    }
    SpeechFile& f = loaded();
    ASSERT_EQ(f.header.live, 4);
    const std::vector<SpeechEntry> abcd = entries(f);
    // b cut; "777" at c overwrites c d with x.
    play_at(f, 11);
    press(kKeyAltF9);
    play_at(f, 22);
    press(kKeyAltF10);
    press(kKeyAltF7);
    ASSERT_EQ(g_speech_clipboard.count, 1);
    ASSERT_EQ(f.play.entry, 1);
    script_tune('x', 5);
    record(push_button(3, '7'));
    ASSERT_EQ(loaded().header.live, 2);
    ASSERT_EQ(loaded().header.erased, 3);
    const SpeechEntry x = *speech_entry(loaded(), 1);

    if (same_card) {
      press(kKeyAltF8);
      SpeechFile& g = loaded();
      const std::vector<SpeechEntry> now = entries(g);
      ASSERT_EQ(now.size(), 3u);
      EXPECT_EQ(now[0].position, abcd[0].position);
      EXPECT_EQ(now[1].position, x.position);
      EXPECT_EQ(now[2].position, abcd[1].position);
      EXPECT_EQ(now[2].bytes, abcd[1].bytes);
      // c and d, most recently erased first.
      ASSERT_EQ(g.header.erased, 2);
      EXPECT_EQ(speech_entry(g, -1)->position, abcd[3].position);
      EXPECT_EQ(g_index.clipboard, -1);
    } else {
      const Bytes source = read_file(c / "phbook01.spc");
      front(1);
      press(kKeyAltF8);
      EXPECT_EQ(message(), "");
      SpeechFile& d = loaded();
      ASSERT_EQ(d.header.live, 1);
      EXPECT_EQ(d.total_ticks, abcd[1].ticks);
      const SpeechEntry pasted = *speech_entry(d, 0);
      speech_close_all();
      const Bytes dest = read_file(c / "phbook02.spc");
      ASSERT_EQ(pasted.bytes, abcd[1].bytes);
      EXPECT_TRUE(std::equal(dest.begin() + pasted.position, dest.begin() + pasted.position + pasted.bytes,
                             source.begin() + abcd[1].position));
      EXPECT_NE(g_index.clipboard, -1);
    }
  }
}
