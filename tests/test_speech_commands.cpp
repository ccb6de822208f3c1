// The speech commands next to the other commands of the loop: time billing,
// which closes both speech files under a loaded recording, and a paste into
// a new card that moves to its sorted place when it is saved.
#include "core/keys.h"
#include "core/loop_state.h"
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
