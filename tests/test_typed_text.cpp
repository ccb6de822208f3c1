// Text beyond ASCII typed on a card, from the terminal's UTF-8 bytes
// through the key decoder, the input poll and the card editor into the
// card file, and found again with F6: the characters code page 437 holds
// become their bytes; one it does not hold, and the field mark's own byte,
// beep and leave the card as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "core/find_command.h"
#include "core/screen.h"
#include "pc/speaker.h"
#include "pc/term_keys.h"
#include "tests/loop_script.h"
#include "tests/phone_book_cards.h"

namespace {
constexpr std::uint16_t kWordF6 = 0x4000;
constexpr std::uint16_t kWordEnter = 0x1C0D;

// The terminal's bytes, as the front end hands them to the decoder.
void terminal_types(const std::string& utf8) {
  term_keys_feed(term_keys_state(), reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(),
                 clock_monotonic_us());
}

// Error beeps in the speaker's recording (beep_error is 147.6 ms of sound).
int beeps_in(const std::string& wav) {
  speaker_close();
  std::ifstream in(wav, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t sounding = 0;
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] != 0 || bytes[i + 1] != 0) ++sounding;
  }
  return static_cast<int>(std::lround(static_cast<double>(sounding) / (0.1476 * kSpeakerRateHz)));
}
}  // namespace

class TypedTextTest : public LoopTest {
 protected:
  void TearDown() override {
    speaker_close();
    LoopTest::TearDown();
  }
};

TEST_F(TypedTextTest, CodePage437LettersAreStoredAndFoundOthersBeep) {
  write_file(cds_path(kPhoneBook), phone_book_bytes({card_named("Ali"), card_named("Zorro")}));
  term_keys_reset(term_keys_state(), "xterm-256color");
  const std::string wav = (harness.temp_dir() / "beeps.wav").string();

  // Over "Ali": "Jürgen", a euro sign (not in code page 437), a shade
  // block (the field mark's byte 0xB1), then " Élodie".
  std::string name;
  // The sounds from here on are recorded (the start has sounds of its own).
  int opened = -1;
  g_script.steps.push_back(Step{0, [&] {
                                  opened = speaker_open(wav.c_str());
                                  terminal_types("J\xc3\xbcrgen\xe2\x82\xac\xe2\x96\x92 \xc3\x89lodie");
                                }});
  g_script.steps.push_back(Step{loop_script::kWordPgDn, [&] { name = row_text(9, 1, 20); }});
  g_script.steps.push_back(Step{kWordF6, nullptr});
  g_script.steps.push_back(Step{kWordEnter, [] { terminal_types("\xc3\x89lo"); }});  // the F6 answer
  std::string message;
  std::string found;
  g_script.steps.push_back(Step{0, [&] {
                                  message = row_text(kRowMessage, 0, 20);
                                  found = row_text(9, 1, 20);
                                }});
  ASSERT_EQ(run(), kRunScriptEnded);
  ASSERT_EQ(opened, 0);

  const std::string stored = "J\x81rgen \x90lodie       ";
  EXPECT_EQ(name, stored);
  EXPECT_EQ(found, stored);
  EXPECT_EQ(message, std::string(kFindFound) + "\x90lo");
  EXPECT_EQ(beeps_in(wav), 2);
  // The card file holds the code page 437 bytes.
  const Bytes file = read_file(cds_path(kPhoneBook));
  const std::string bytes(file.begin(), file.end());
  EXPECT_NE(bytes.find(stored + "\xb1"), std::string::npos);
}
