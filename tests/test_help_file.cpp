// o.msg: the file built from data/ holds a help message for every help
// message the program names and a sound for every spoken prompt; it is
// found in the current, speech, program and data directories in that
// order, follows a switch to another program, and without it the program
// warns once and leaves the help area alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cardui/card_operations.h"
#include "cardui/help_hook.h"
#include "cards/managed_file.h"
#include "core/card_commands.h"
#include "core/help.h"
#include "core/screen.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "data/omsg_names.h"
#include "speech/speech_file.h"
#include "system/dos.h"
#include "tests/harness.h"
#include "tests/help_failure.h"
#include "tests/loop_script.h"
#include "tests/test_card_fixture.h"

namespace {
namespace fs = std::filesystem;

// The highest spoken prompt number the program plays: the confirmation of
// the last answer of the other-commands menu (110 + 2).
constexpr int kHighestPrompt = 112;

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  std::size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? "" : s.substr(first);
}

class HelpFile : public ::testing::Test {
 protected:
  void SetUp() override {
    c = h.temp_drive_c();
    fs::create_directories(c / "SPEECH");
    fs::create_directories(c / "program");
    fs::create_directories(c / "data");
    std::strcpy(g_start.speech_directory, "C:\\SPEECH");
    // Nothing outside the test's own directory is looked in.
    g_help.program_directory = (c / "program").string();
    g_help.data_directory = (c / "data").string();
  }
  void TearDown() override {
    dos_reset();
    g_system_error = SystemErrorState{};
  }
  Harness h;
  fs::path c;
};

// A small o.msg of one prompt whose first message starts with `title`.
Bytes small_file(const std::string& title) {
  Bytes b(64, 0);
  b[0] = 4;   // compression: 2-byte frames
  b[4] = 1;   // one live entry
  b[42] = 64;  // block 0 at 64, one entry
  b[46] = 1;
  Bytes block(512, 0);
  block[0] = 0x40;  // its sound right after the block: position 576
  block[1] = 0x02;
  block[4] = 2;  // 2 bytes
  block[8] = 1;  // 1 tick
  b.insert(b.end(), block.begin(), block.end());
  b.push_back(0x80 + 'a');
  b.push_back(0x80);
  const std::uint32_t base = static_cast<std::uint32_t>(b.size());
  for (int i = 0; i < 4; ++i) b[6 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(base >> (8 * i));
  std::string text = title + "\r\n";
  for (int i = 1; i < 9; ++i) text += "\r\n";
  b.push_back(4);  // offset of message 0: just after the table of one
  b.push_back(0);
  b.push_back(0);
  b.push_back(0);
  b.insert(b.end(), text.begin(), text.end());
  return b;
}
}  // namespace

TEST_F(HelpFile, BuiltFileHasEveryHelpMessageAndPrompt) {
  const fs::path built = OMBREL_BUILT_OMSG;
  ASSERT_TRUE(fs::exists(built)) << built;
  g_help.program_directory = built.parent_path().string();
  ASSERT_EQ(help_messages_find(), 0);
  EXPECT_FALSE(g_help.messages_missing);
  EXPECT_TRUE(g_speech.prompts.read_only);

  for (int id : kHelpNamed) {
    // Fill the area first, so that a message that draws nothing shows.
    for (int row = kRowHelpTop; row < 25; ++row) screen_write(row, 0, std::string(80, '\x01').c_str(), 80);
    ASSERT_EQ(help_page_failure(id), -1) << id;
    EXPECT_NE(trimmed(screen_row(kRowHelpTop)), "") << id;
    for (int row = kRowHelpTop; row < 25; ++row) {
      EXPECT_EQ(screen_row(row).find('\x01'), std::string::npos) << id << " row " << row;
    }
  }

  // Entry n is prompt n: each one a sound whose frames and silences walk
  // over exactly its bytes in its ticks.
  SpeechFile& prompts = g_speech.prompts;
  ASSERT_GT(prompts.header.live, kHighestPrompt);
  EXPECT_EQ(prompts.header.erased, 0);
  for (int n = 0; n < prompts.header.live; ++n) {
    SpeechEntry e = *speech_entry(prompts, n);
    ASSERT_GT(e.ticks, 0) << n;
    ASSERT_GT(e.position, 0) << n;
    std::int32_t walked = 0;
    EXPECT_EQ(speech_walk(prompts, e.position, e.ticks, walked), e.bytes) << n;
    EXPECT_EQ(walked, e.ticks) << n;
    EXPECT_LE(e.position + e.bytes, static_cast<std::int32_t>(g_help.messages_base)) << n;
  }
}

TEST_F(HelpFile, LookedForInTheCurrentSpeechProgramAndDataDirectories) {
  const fs::path places[] = {c / "o.msg", c / "SPEECH" / "o.msg", c / "program" / "o.msg", c / "data" / "o.msg"};
  const char* titles[] = {"CURRENT", "SPEECH", "PROGRAM", "DATA"};
  for (int first = 0; first < 4; ++first) {
    for (int i = 0; i < 4; ++i) {
      if (i >= first) {
        write_file(places[i], small_file(titles[i]));
      } else {
        fs::remove(places[i]);
      }
    }
    ASSERT_EQ(help_messages_find(), 0) << first;
    // Looking again takes the place of the file opened before.
    ASSERT_EQ(help_messages_find(), 0) << first;
    EXPECT_EQ(std::count_if(g_managed.slot.begin(), g_managed.slot.end(),
                            [](const ManagedFile& slot) { return slot.handle >= 0; }),
              1);
    ASSERT_EQ(help_page_failure(2000), -1) << first;
    EXPECT_EQ(trimmed(screen_row(kRowHelpTop)), titles[first]);
    // Back from another program, the file is read through the reopened
    // handle, also when it lies outside the drives.
    files_suspend();
    EXPECT_LT(g_speech.prompts.handle, 0);
    ASSERT_EQ(files_resume(), 0);
    screen_write(kRowHelpTop, 0, std::string(80, ' ').c_str(), 80);
    ASSERT_EQ(help_page_failure(2000), -1) << first;
    EXPECT_EQ(trimmed(screen_row(kRowHelpTop)), titles[first]);
    help_messages_close();
    for (const ManagedFile& slot : g_managed.slot) EXPECT_EQ(slot.handle, kManagedFree) << first;
  }
  for (const fs::path& p : places) fs::remove(p);
  EXPECT_EQ(help_messages_find(), -1);
  EXPECT_TRUE(g_help.messages_missing);
}

TEST_F(HelpFile, DamagedFiles) {
  // A header cut short is no speech file: the next place is looked in,
  // and the file itself stays.
  Bytes good = small_file("SPEECH");
  write_file(c / "o.msg", Bytes(good.begin(), good.begin() + 40));
  write_file(c / "SPEECH" / "o.msg", good);
  ASSERT_EQ(help_messages_find(), 0);
  EXPECT_EQ(help_page_failure(2000), -1);
  EXPECT_EQ(trimmed(screen_row(kRowHelpTop)), "SPEECH");
  EXPECT_TRUE(fs::exists(c / "o.msg"));
  help_messages_close();
  fs::remove(c / "SPEECH" / "o.msg");
  EXPECT_EQ(help_messages_find(), -1);
  EXPECT_EQ(fs::file_size(c / "o.msg"), 40u);

  struct Case {
    const char* what;
    Bytes bytes;
    int id;
    int detail;
  };
  Bytes past_base = good;
  past_base[6] = 0xF0;  // the help texts would begin past the end
  Bytes cut_text(good.begin(), good.end() - 3);
  // Bases whose table entries lie past the largest file offset: near it,
  // and beyond it (read as a signed number, -1).
  auto with_base = [&](std::uint32_t base) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[6 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(base >> (8 * i));
    return b;
  };
  const Case cases[] = {
      {"a table entry past the largest offset", with_base(0x7FFFFFFCu), 2001, 0},
      {"a base past the largest offset", with_base(0xFFFFFFFFu), 2001, 0},
      {"a base at the largest offset", with_base(0x7FFFFFFFu), 2000, 1},
      {"an id past the table reads text as an offset", good, 2001, 3},
      {"a far id reads beyond the file", good, 9000, 1},
      {"the base past the end", past_base, 2000, 1},
      {"the file ends inside the last line", cut_text, 2000, 3},
  };
  for (const Case& k : cases) {
    write_file(c / "o.msg", k.bytes);
    ASSERT_EQ(help_messages_find(), 0) << k.what;
    EXPECT_EQ(help_page_failure(k.id), k.detail) << k.what;
    dos_reset();
    managed_reset();
    speech_reset();
  }
}

// The harness looks for o.msg on the test's drive only.
class HelpFileInTheLoop : public LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    write_cards(kPhoneBook, 2);
  }
  std::vector<std::string> help_area() {
    std::vector<std::string> rows;
    for (int row = kRowHelpTop; row < 25; ++row) rows.push_back(screen_row(row));
    return rows;
  }
};

constexpr std::uint16_t kWordF1 = 0x3B00;
constexpr std::uint16_t kWordF6 = 0x4000;

TEST_F(HelpFileInTheLoop, WithoutTheFileTheWarningShowsOnceAndF1InAPromptChangesNothing) {
  std::vector<std::string> before;
  int warnings = 0;
  auto count_warning = [&] {
    if (trimmed(screen_row(kRowMessage)) == kHelpMessagesMissing) ++warnings;
  };
  key_then_check(kWordF6, [&] {
    count_warning();
    EXPECT_TRUE(g_help.messages_missing);
  });
  key_then_check(kWordF1, [&] { before = help_area(); });  // at "Find what? "
  key_then_check(kWordEsc, [&] {
    EXPECT_EQ(help_area(), before);
    EXPECT_EQ(trimmed(screen_row(kRowMessage)), "Find what?");
  });
  key_then_check(kWordEsc, count_warning);
  key_then_check(kWordY, nullptr);  // Exit: nothing to close
  EXPECT_EQ(run(), kRunExited);
  EXPECT_EQ(warnings, 1);
}

TEST_F(HelpFileInTheLoop, F1InAPromptShowsItsMessageAndExitClosesTheFile) {
  fs::copy_file(OMBREL_BUILT_OMSG, c / "o.msg");
  std::string title;
  key_then_check(kWordF6, [&] { EXPECT_NE(trimmed(screen_row(kRowMessage)), kHelpMessagesMissing); });
  key_then_check(kWordF1, nullptr);
  key_then_check(kWordEsc, [&] { title = trimmed(screen_row(kRowHelpTop)); });
  key_then_check(kWordEsc, nullptr);
  key_then_check(kWordY, nullptr);
  EXPECT_EQ(run(), kRunExited);
  EXPECT_EQ(title, "FIND A CARD (F6)");
  EXPECT_EQ(g_speech.prompts.name[0], '\0');
  for (const ManagedFile& slot : g_managed.slot) EXPECT_EQ(slot.handle, kManagedFree);
}
