// The help area: the F1 cycle, the context pages stepping it back, the key
// summary under each card file's headers, and the help messages of o.msg.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards/card_text.h"
#include "core/help.h"
#include "core/help_text.h"
#include "core/screen.h"
#include "core/system_error.h"
#include "speech/speech_file.h"
#include "system/dos.h"
#include "tests/harness.h"
#include "tests/help_failure.h"
#include "tests/loop_script.h"
#include "tests/test_card_fixture.h"

namespace {
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The first line of the help area that is not blank: enough to tell the
// pages apart.
std::string help_title() {
  for (int row = kRowHelpTop; row < 25; ++row) {
    std::string line = trimmed(screen_row(row));
    if (!line.empty()) return line.substr(line.find_first_not_of(' '));
  }
  return "";
}

// An o.msg of `messages` (each a list of lines), its help texts at `base`.
Bytes help_file(const std::vector<std::vector<std::string>>& messages, std::uint32_t base = 64) {
  Bytes b(base, 0);
  b[6] = static_cast<std::uint8_t>(base);
  b[7] = static_cast<std::uint8_t>(base >> 8);
  std::string texts;
  std::vector<std::uint32_t> offsets;
  for (const auto& lines : messages) {
    offsets.push_back(static_cast<std::uint32_t>(4 * messages.size() + texts.size()));
    for (const auto& line : lines) texts += line + "\r\n";
  }
  for (std::uint32_t o : offsets) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(o >> (8 * i)));
  }
  b.insert(b.end(), texts.begin(), texts.end());
  return b;
}

std::vector<std::string> nine(const std::string& first) {
  std::vector<std::string> lines(9, "");
  lines[0] = first;
  return lines;
}
}  // namespace

TEST(HelpPages, TextsFitTheirRows) {
  for (const char* line : kHelpPages) EXPECT_LE(std::strlen(line), 80u) << line;
  for (const char* line : kKeySummary) EXPECT_LE(std::strlen(line), 80u) << line;
  // The introduction ends with its centred key line.
  std::string last = kHelpPages.back();
  EXPECT_NE(last.find("\xCD\xCD\xCD"), std::string::npos);
  std::size_t text = last.find("PRESS ANY KEY TO CONTINUE");
  ASSERT_NE(text, std::string::npos);
  EXPECT_LE(std::abs(static_cast<int>(text + 25 / 2) - 40), 1);
}

TEST(HelpPages, F1EightTimesGoesRoundTheCycleOnce) {
  Harness h;
  g_help.cycle_position = 0;
  std::vector<std::string> shown;
  for (int i = 0; i < 8; ++i) {
    help_cycle(kDictation);
    shown.push_back(help_title());
  }
  const std::vector<std::string> expected = {
      "DICTATION", "ADDITIONAL HELP", "SUGGESTIONS",
      trimmed(std::string(kKeySummary[2]).substr(2)),  // headers first
      trimmed(std::string(kKeySummary[2]).substr(2)),
      "FINDING CARDS", "CALLING OTHER PROGRAMS", "DICTATION"};
  EXPECT_EQ(shown, expected);
  // Pages 1 and 2 differ below their headers.
  g_help.cycle_position = 3;
  help_cycle(kDictation);
  EXPECT_EQ(trimmed(screen_row(19)), trimmed(kKeySummary[6]));
  help_cycle(kDictation);
  EXPECT_EQ(trimmed(screen_row(19)), trimmed(kKeySummary[13]));
}

TEST(HelpPages, ContextPageStepsTheCycleBack) {
  Harness h;
  g_help.cycle_position = 2;
  help_cycle(kPhoneBook);  // SUGGESTIONS, position 3 next
  show_help_page(kPhoneBook, kHelpRecording);
  EXPECT_EQ(help_title(), "RECORDING MUSIC");
  help_cycle(kPhoneBook);
  EXPECT_EQ(help_title(), "SUGGESTIONS");
  // From position 0 the step back goes round to 6.
  g_help.cycle_position = 0;
  show_help_page(kPhoneBook, kHelpModem);
  EXPECT_EQ(g_help.cycle_position, 6);
  // The cycle's own pages do not step it.
  show_help_page(kPhoneBook, 1004);
  EXPECT_EQ(g_help.cycle_position, 6);
}

TEST(HelpPages, KeySummaryUnderTheCardFileHeaders) {
  Harness h;
  show_help_page(kCalendar, kHelpKeys1);
  EXPECT_EQ(screen_row(16), std::string(80, ' '));
  EXPECT_EQ(screen_row(17), kKeySummary[1]);
  EXPECT_EQ(screen_row(18), std::string(80, ' '));
  EXPECT_EQ(screen_row(19), "         Function and Command Keys          Ctrl-F1  = Quick Common Operations  ");
  EXPECT_EQ(screen_row(24), "  F9 = Play Music     F10= Record Music     Grey +/- = Music fast fwd./rewind   ");
  // Mute and the modem page work: the summary names them as it names the
  // other keys.
  EXPECT_EQ(screen_row(21), "  F3 = Mute           F4 = DOS Command          PgUp = Roll to Previous Card    ");
  show_help_page(kInMessages, kHelpKeys2);
  EXPECT_EQ(screen_row(17), kKeySummary[4]);
  EXPECT_EQ(screen_row(24), "  Alt-F9 = Mark Beginning   Alt-F10= Mark Ending        Alt-Z = Zero call timer ");
  EXPECT_NE(screen_text(16, 0, 80 * 9).find("Alt-F4 = Modem              Alt-D"), std::string::npos);
  EXPECT_EQ(screen_attr(20, 5), 0x17);
  show_help_page(kInMessages, kHelpBlank);
  for (int row = 16; row < 25; ++row) EXPECT_EQ(screen_row(row), std::string(80, ' ')) << row;
}

TEST(HelpPages, IntroductionCoversTheWholeScreen) {
  Harness h(true);  // monochrome
  show_help_page(kPhoneBook, kHelpIntroduction);
  EXPECT_EQ(trimmed(screen_row(24)), trimmed(kHelpPages.back()));
  EXPECT_EQ(trimmed(screen_row(2)).find("OMBREL") != std::string::npos, true);
  EXPECT_EQ(screen_attr(0, 0), 0x07);
}

class HelpMessages : public ::testing::Test {
 protected:
  void SetUp() override { c = h.temp_drive_c(); }
  void open(const Bytes& bytes) {
    if (g_speech.prompts.handle >= 0) dos_close(g_speech.prompts.handle);
    write_file(c / "o.msg", bytes);
    g_speech.prompts.handle = dos_open("O.MSG", 0);
    ASSERT_GE(g_speech.prompts.handle, 0);
    g_help.messages_base = static_cast<std::uint32_t>(bytes[6] | bytes[7] << 8);
  }
  void TearDown() override {
    dos_reset();
    g_system_error = SystemErrorState{};
  }
  Harness h;
  std::filesystem::path c;
};

TEST_F(HelpMessages, MessageByIdWithLongLinesCut) {
  std::vector<std::string> second = nine("Second message");
  second[8] = std::string(85, 'x');
  open(help_file({nine("First message"), second}, 100));
  g_help.cycle_position = 4;
  show_help_page(kPhoneBook, 2001);
  EXPECT_EQ(trimmed(screen_row(16)), "Second message");
  EXPECT_EQ(screen_row(24), std::string(80, 'x'));
  EXPECT_EQ(g_help.cycle_position, 3);
  show_help_page(kPhoneBook, 2000);
  EXPECT_EQ(trimmed(screen_row(16)), "First message");
}

TEST_F(HelpMessages, DamagedFileIsSystemError193) {
  Bytes whole = help_file({nine("Only")});
  Bytes cut(whole.begin(), whole.end() - 5);  // ends inside the last line
  open(cut);
  EXPECT_EQ(help_page_failure(2000), 3);
  // An id past the table reads text as an offset, which points past the
  // end: the file ends before the message's first line.
  open(whole);
  EXPECT_EQ(help_page_failure(2005), 3);
  Bytes short_table(whole.begin(), whole.begin() + 66);  // two bytes of the offset
  open(short_table);
  EXPECT_EQ(help_page_failure(2000), 1);
}

TEST_F(HelpMessages, NothingWithoutTheFile) {
  g_speech.prompts.handle = -1;
  show_help_page(kPhoneBook, kHelpKeys1);
  std::string before = screen_row(19);
  show_help_page(kPhoneBook, 2003);
  EXPECT_EQ(screen_row(19), before);
}

class HelpInTheLoop : public LoopTest {};

TEST_F(HelpInTheLoop, FirstFileShowsAdditionalHelpThenF1AndSwitchesCycle) {
  std::vector<std::string> titles;
  auto note = [&] { titles.push_back(help_title()); };
  key_then_check(0x3B00, note);  // F1 (the first screen is noted here)
  key_then_check(0x3C00, note);  // F2
  key_then_check('d', note);     // Dictation: its own page
  key_then_check(0x3B00, note);
  g_script.steps.push_back(Step{0, note});
  EXPECT_EQ(run(), kRunScriptEnded);
  ASSERT_EQ(titles.size(), 5u);
  EXPECT_EQ(titles[0], "ADDITIONAL HELP");
  EXPECT_EQ(titles[1], "SUGGESTIONS");
  EXPECT_EQ(titles[3], "DICTATION");
  EXPECT_EQ(titles[4], "ADDITIONAL HELP");
}
