// The speech commands next to the other commands of the loop: time billing,
// which closes both speech files under a loaded recording, and a paste into
// a new card that moves to its sorted place when it is saved.
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/speech_commands.h"
#include "pc/keyboard.h"
#include "speech/speech_edit.h"
#include "tests/speech_fixture.h"

namespace {
constexpr std::uint16_t kWordEnter = 0x1C0D;

void script_tune(char note, int ticks) {
  script_note(note, 0, ticks);
  script_word(kWordEsc, ticks);
}

void type_line(const std::string& text) {
  for (char k : text) keyboard_push_word(static_cast<std::uint8_t>(k));
  keyboard_push_word(kWordEnter);
}
}  // namespace

// Alt-F3 with a recording loaded: billing closes both speech files, so the
// card forgets its recording and shows it can be played again; F9 then
// plays it whole and F10 records on, as before the billing.
TEST_F(SpeechTest, TimeBillingLetsGoOfTheLoadedRecording) {
  write_cards(kPhoneBook, 1);
  start();
  script_tune('a', 20);
  record();
  ASSERT_EQ(loaded().total_ticks, 21);

  type_line("1");
  type_line("2");
  press(kKeyAltF3);
  ASSERT_TRUE(std::filesystem::exists(c / "o.dif"));
  EXPECT_EQ(speech_loaded(), nullptr);
  EXPECT_EQ(status(), " Press Play (F9) to hear message.");

  EXPECT_NO_THROW(press(kKeyF9));
  ASSERT_NE(speech_loaded(), nullptr);
  EXPECT_EQ(loaded().total_ticks, 21);
  EXPECT_EQ(loaded().play_ticks, 21);  // played to the end
  EXPECT_EQ(status(), "  Stopped:00001 Marks:00000-00001");

  script_tune('b', 10);
  EXPECT_NO_THROW(record());
  EXPECT_EQ(g_system_error.code, 0);
  EXPECT_EQ(loaded().total_ticks, 21 + 11);
}

// A paste into a new card that moves to its sorted place when it is saved
// for the paste: the segment is copied from the card that was cut from
// (index positions shift under it as the new card moves), and the new card
// gets it, with one card behind the new one (its old place then names the
// new card itself) or two (it names a card without a recording).
TEST_F(SpeechTest, PasteIntoACardThatMovesWhenSaved) {
  for (int cards : {1, 2}) {
    SCOPED_TRACE(cards);
    TearDown();
    SetUp();
    write_cards(kPhoneBook, cards);
    start();
    front(0);
    script_tune('c', 40);
    record();
    SpeechFile& f = loaded();
    f.play = SpeechPoint{};
    speech_counters(f);
    press(kKeyAltF9);
    speech_seek(f, 18);
    speech_counters(f);
    press(kKeyAltF10);
    press(kKeyAltF7);
    ASSERT_EQ(loaded().total_ticks, 41 - 18);

    // In front of "Card 0", then sorted after the last card.
    press(kKeyF7);
    type_text("Zulu");
    poll_input();
    ASSERT_EQ(file().modified, 1);
    EXPECT_NO_THROW(press(kKeyAltF8));
    EXPECT_EQ(g_system_error.code, 0);
    EXPECT_EQ(message(), "");
    EXPECT_EQ(screen_text(9, 1, 4), "Zulu");
    ASSERT_EQ(file().front, cards);
    EXPECT_EQ(loaded().total_ticks, 18);
    const std::string zulu = loaded().name;
    for (int pos = 1; pos <= cards; ++pos) EXPECT_EQ(entry_speech(index_at(kPhoneBook, pos)), pos == cards) << pos;
    // The cut card keeps its segment erased, ready for another paste.
    front(0);
    EXPECT_EQ(speech_require(file(), false), 0);
    EXPECT_NE(loaded().name, zulu);
    EXPECT_EQ(loaded().total_ticks, 41 - 18);
    EXPECT_EQ(g_index.clipboard, index_position(kPhoneBook, 0));
  }
}
