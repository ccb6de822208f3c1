// Alt-F6: the settings dialogue's answers and what they store, on the
// headless screen through the command loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/screen.h"
#include "pc/video.h"
#include "system/config.h"
#include "tests/loop_script.h"

namespace {
// Key words hold the character in the low byte: Enter carries 0x0D there, while Alt-F6 has no
// character and leaves it 0.
constexpr std::uint16_t kWordAltF6 = 0x6D00;
constexpr std::uint16_t kWordEnter = 0x1C0D;
constexpr char kEsc = '\x1b';

struct SettingsCase {
  const char* name;
  bool monochrome;
  // One entry per question asked, so a refused answer adds an entry and a monochrome case has
  // three instead of four.
  std::vector<std::string> answers;  // each ended by Enter, except an Esc
  int port;                          // stored: 0 COM1, 1 COM2
  // Seconds times 100: "45" is stored as 4500. Answers below 2 seconds end up as 200, and an empty
  // one keeps 6000.
  std::uint32_t redial;              // hundredths
  std::uint16_t dial_tone;
  bool color;
};

class SettingsDialog : public LoopTest, public ::testing::WithParamInterface<SettingsCase> {};

// An empty answer becomes a lone Enter, "45" becomes '4', '5', Enter, and an answer ending in Esc
// gets no Enter because Esc already finishes it. The cast to an unsigned byte keeps a char above
// 0x7F from being sign-extended into the high byte.
std::vector<std::uint16_t> words_of(const std::string& answer) {
  std::vector<std::uint16_t> words;
  for (char c : answer) words.push_back(static_cast<std::uint8_t>(c) == 0x1B ? kWordEsc : static_cast<std::uint8_t>(c));
  if (answer.empty() || answer.back() != kEsc) words.push_back(kWordEnter);
  return words;
}
}  // namespace

TEST_P(SettingsDialog, StoresTheAnswers) {
  const SettingsCase& t = GetParam();
  if (t.monochrome) {
    g_video.equipment = kEquipmentMonochrome;
  }
  // The steps capture this by reference and run later, inside run(), so it has to outlive that
  // call.
  std::vector<std::string> messages;
  keys({kWordAltF6});
  for (const std::string& answer : t.answers) {
    std::vector<std::uint16_t> words = words_of(answer);
    for (std::size_t i = 0; i < words.size(); ++i) {
      // The message row is noted once per answer, at its first key; the remaining keys are only
      // fed in.
      if (i == 0) {
        key_then_check(words[i], [&] { messages.push_back(screen_row(kRowMessage)); });
      } else {
        keys({words[i]});
      }
    }
  }
  // Queued after all the keys, so its row is the last in messages and shows what the finished
  // dialogue left behind.
  g_script.steps.push_back(Step{0, [&] { messages.push_back(screen_row(kRowMessage)); }});
  ASSERT_EQ(run(), kRunScriptEnded);
  EXPECT_EQ(g_config.modem_port, t.port);
  EXPECT_EQ(g_config.redial_delay, t.redial);
  EXPECT_EQ(g_config.dial_tone_wait, t.dial_tone);
  EXPECT_EQ(g_screen.use_color, t.color);
  // The dialogue ends with a blank message line.
  EXPECT_EQ(messages.back(), std::string(80, ' '));
}

// Only leading digits count: "12 secs" gives 12 and "7.5" gives 7, whereas " 5" starts with a
// blank and gives 0, which is then raised to 2 seconds. "x" is refused, so the "2" after it
// answers the same port question.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsDialog,
    ::testing::Values(
        SettingsCase{"PortThreeIsCom1AndRetryOneIs2Seconds", false, {"3", "1", "", "n"}, 0, 200, 2, false},
        SettingsCase{"PortZeroIsCom1", false, {"0", "", "", "y"}, 0, 6000, 2, true},
        SettingsCase{"Com2AndAnUnboundedDialToneWait", false, {"2", "45", "900", "y"}, 1, 4500, 900, true},
        SettingsCase{"LeadingBlankReadsAsZero", false, {"", " 5", "", "y"}, 0, 200, 2, true},
        SettingsCase{"NumberThenBlankAndText", false, {"", "12 secs", "7.5", "y"}, 0, 1200, 7, true},
        SettingsCase{"EmptyAnswersKeepEverything", false, {"", "", "", "\x1b"}, 0, 6000, 2, false},
        SettingsCase{"EscAtTheSecondKeepsThePort", false, {"2", "\x1b"}, 1, 6000, 2, false},
        SettingsCase{"NonNumberIsAskedAgain", false, {"x", "2", "", "", "y"}, 1, 6000, 2, true},
        // 42949673 s would be 4 hundredths and 65536 s 0 seconds in the
        // fields: refused and asked again; the largest they hold are taken.
        SettingsCase{"AnswersTheFieldsCannotHoldAreAskedAgain", false,
                     {"", "42949673", "42949672", "65536", "65535", "y"}, 0, 4294967200u, 65535, true},
        SettingsCase{"MonochromeIsNotAskedForColour", true, {"2", "", "3"}, 1, 6000, 3, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(LoopTest, SettingsQuestionsAndTheColourRedraw) {
  write_cards(kPhoneBook, 7);
  std::vector<std::string> asked;
  auto note = [&] { asked.push_back(screen_row(kRowMessage)); };
  keys({kWordAltF6});
  key_then_check('2', note);
  // Not noted: the port question is already recorded at '2'. This Enter moves on, so the next
  // noted key finds the retry question still on the row.
  keys({kWordEnter});
  key_then_check(kWordEnter, note);
  key_then_check(kWordEnter, note);
  key_then_check('y', note);
  // Both start at values the checks below reject, so a step that never ran would fail the test.
  std::uint8_t status_attr = 0;
  bool stack_redrawn = false;
  g_script.steps.push_back(Step{0, [&] {
                                  status_attr = screen_attr(kRowStatus, 33);
                                  stack_redrawn = screen_row(1).find("Card 4") != std::string::npos;
                                }});
  ASSERT_EQ(run(), kRunScriptEnded);
  // Must stop here on a mismatch, since the four entries are indexed below.
  ASSERT_EQ(asked.size(), 4u);
  // Compares the beginning only, as the row continues to the full screen width after the question.
  auto starts = [](const std::string& line, const std::string& text) { return line.rfind(text, 0) == 0; };
  EXPECT_PRED2(starts, asked[0], "Modem communications port: 1.  (Must be 1 or 2)  New value? ");
  EXPECT_PRED2(starts, asked[1], "Seconds between Auto Dialer retries: 60.  New value? ");
  EXPECT_PRED2(starts, asked[2], "Maximum wait for dial tone: 2 secs.  New value? ");
  EXPECT_PRED2(starts, asked[3], "Color display: No.  Use color?   No   Yes");
  // Colour now: the status line in its colour attribute and the stack
  // drawn again with its five frames.
  EXPECT_EQ(status_attr, 0x30);
  EXPECT_EQ(g_video.mode, 3);
  EXPECT_TRUE(stack_redrawn);
}
