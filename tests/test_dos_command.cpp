// The DOS command (F4) in-process: whole runs of the command loop with
// scripted keys; the command processor is a small sh script (COMSPEC) that
// logs the command it was given and can copy a card file while it runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/card_text.h"
#include "cards/cds_format.h"
#include "core/dos_command.h"
#include "core/help.h"
#include "core/main_loop.h"
#include "core/screen.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "pc/clock.h"
#include "pc/drives.h"
#include "pc/idle.h"
#include "pc/keyboard.h"
#include "pc/video.h"
#include "system/console_hooks.h"
#include "system/dos.h"
#include "system/program_run.h"
#include "system/program_switch.h"
#include "system/tick_hook.h"
#include "tests/harness.h"
#include "tests/wait_script.h"
#include "tests/test_card_fixture.h"

namespace {
constexpr std::uint16_t kWordF4 = 0x3E00;
constexpr std::uint16_t kWordEnter = 0x1C0D;
constexpr std::uint16_t kWordEsc = 0x011B;
constexpr std::uint16_t kWordSpace = 0x3920;

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

class DosCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = harness.temp_drive_c();
    bin = harness.temp_dir();
    log = bin / "commands.log";
    // A command processor of the sh family (so it also reports its last
    // directory): it logs the command line and copies $SNAP while it runs.
    std::filesystem::create_directories(bin / "p");
    std::ofstream script(bin / "p" / "sh");
    script << "#!/bin/sh\nprintf '%s\\n' \"$2\" >> '" << log.string() << "'\n"
           << "[ -n \"$SNAP\" ] && cp \"$SNAP\" '" << (bin / "snap.bin").string() << "'\n"
           << "exec /bin/sh \"$@\"\n";
    script.close();
    chmod((bin / "p" / "sh").c_str(), 0755);
    setenv("COMSPEC", (bin / "p" / "sh").c_str(), 1);
    unsetenv("SNAP");
    g_wait_script.steps.clear();
    g_wait_script.waited_us = 0;
    g_idle.headless_wait = wait_script_wait;
  }
  void TearDown() override {
    unsetenv("COMSPEC");
    unsetenv("SNAP");
    g_idle.headless_wait = nullptr;
    program_switch_end();
    console_hooks_remove();
    tick_hook_remove();
    dos_reset();
    g_system_error = SystemErrorState{};
  }

  void arguments(std::initializer_list<const char*> args) {
    std::vector<char*> argv{const_cast<char*>("ombrel")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    start_read_arguments(static_cast<int>(argv.size() - 1), argv.data(), 1);
  }
  void keys(std::initializer_list<std::uint16_t> words) {
    for (std::uint16_t w : words) g_wait_script.steps.push_back(WaitStep{w, nullptr});
  }
  void text(const std::string& typed) {
    for (char ch : typed) g_wait_script.steps.push_back(WaitStep{static_cast<std::uint16_t>(static_cast<unsigned char>(ch)), nullptr});
  }
  void check(std::function<void()> f) { g_wait_script.steps.push_back(WaitStep{0, std::move(f)}); }
  // F4, the command, Enter.
  void command(const std::string& typed) {
    keys({kWordF4});
    text(typed);
    keys({kWordEnter});
  }
  void run() {
    if (!started) arguments({});
    try {
      main_loop();
    } catch (const WaitScriptEnded&) {
    }
  }
  std::string commands() const { return file_text(log); }
  std::uint16_t state_word(const std::filesystem::path& cds) const { return get16(read_file(cds), 6); }

  Harness harness;
  std::filesystem::path c, bin, log;
  bool started = false;
};

TEST_F(DosCommandTest, EmptyAnswerRunsNothingAndGivesTheCardBack) {
  std::string prompt, after;
  int cursor_row = -1, cursor_column = -1;
  keys({kWordF4});
  check([&] { prompt = screen_text(kRowMessage, 0, 3); });
  keys({kWordEnter});
  check([&] {
    after = screen_row(kRowMessage);
    bios_get_cursor(cursor_row, cursor_column);
  });
  run();
  EXPECT_EQ(prompt, "C> ");
  EXPECT_EQ(after, std::string(80, ' '));
  EXPECT_GE(cursor_row, 9);  // back in the front card's text
  EXPECT_LE(cursor_row, 12);
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(DosCommandTest, SecondF4WithoutAMenuOpensThePromptAgain) {
  std::string again;
  keys({kWordF4, kWordF4});
  check(nullptr);  // the command loop's own look for input comes first
  check([&] { again = screen_text(kRowMessage, 0, 2); });
  keys({kWordEsc});
  run();
  EXPECT_EQ(again, "C>");
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(DosCommandTest, CommandWordsAreTakenOffAndTheRestRunsAsTyped) {
  struct Case {
    const char* typed;
    const char* runs;
  };
  const Case cases[] = {
      {"share echo one", "echo one"},
      {"s echo two", "echo two"},
      {"  SHARE echo three", "echo three"},
      {"swap s echo four", "echo four"},
      {"shared", "shared"},  // no word: "share" needs its blank
  };
  for (const Case& k : cases) {
    command(k.typed);
    // A "swap" command asks for the disks before and after: a key each.
    if (std::string(k.typed).rfind("swap", 0) == 0) keys({kWordSpace, kWordSpace});
  }
  run();
  std::istringstream lines(commands());
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("pwd -P", 0) != 0) got.push_back(line);
  }
  ASSERT_EQ(got.size(), std::size(cases)) << commands();
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].runs) << cases[i].typed;
}

TEST_F(DosCommandTest, CommandOfFortyCharactersIsTakenAndTheFortyFirstIgnored) {
  std::string forty = "echo " + std::string(35, 'x');
  command(forty + "y");
  run();
  EXPECT_EQ(first_line(commands()), forty);
}

// "cards ..." runs the command word with the card directory as its one
// argument, the card files closed meanwhile. A directory name with blanks
// and a `$(...)` in it arrives whole and runs nothing, through a processor
// of the sh family and through any other.
TEST_F(DosCommandTest, CardsWordGetsTheCardDirectoryAsOneArgumentWithTheCardFilesClosed) {
  const std::string dir = "A $(touch pwned) B";
  std::filesystem::create_directories(c / dir);
  std::filesystem::create_directories(bin / "q");
  const std::filesystem::path ran = bin / "cards.log";
  {
    std::ofstream script(bin / "q" / "cards");
    script << "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$1\" "
           << "\"$(od -An -tx1 -j6 -N2 \"$PHBOOK\" | tr -d ' ')\" >> '" << ran.string() << "'\n";
  }
  chmod((bin / "q" / "cards").c_str(), 0755);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", ((bin / "q").string() + ":" + path).c_str(), 1);
  setenv("PHBOOK", (c / dir / "phbook.cds").c_str(), 1);
  std::string directory = "C:\\" + dir;
  arguments({(dir + "/c").c_str()});
  started = true;
  std::uint16_t after = 0xFFFF;
  command("cards xyz");
  // A processor that is not of the sh family.
  check([&] { setenv("COMSPEC", "/bin/true", 1); });
  command("cards");
  check([&] { after = state_word(c / dir / "phbook.cds"); });
  run();
  setenv("PATH", path.c_str(), 1);
  unsetenv("PHBOOK");
  const std::string once = "1|" + directory + "|feff\n";
  EXPECT_EQ(file_text(ran), once + once);
  EXPECT_FALSE(std::filesystem::exists(c / "pwned"));
  EXPECT_EQ(after, 0);  // open again
}

// The disks exchanged may hold another o.msg: the help messages are looked
// for anew (here the first disk had none, the second has one).
TEST_F(DosCommandTest, SwapAloneSavesEverythingAsksForTheDiskAndReopens) {
  std::uint16_t during = 0, after = 0xFFFF;
  bool config_during = false, help_missing_before = false, help_missing_after = true;
  std::string shown;
  check([&] { help_missing_before = g_help.messages_missing; });
  command("SWAP");
  check([&] {
    during = state_word(c / "phbook.cds");
    config_during = std::filesystem::exists(c / "o.cnf");
    for (int row = 0; row < kScreenRows; ++row) shown += screen_row(row) + "\n";
    std::filesystem::copy_file(OMBREL_BUILT_OMSG, c / "o.msg");
  });
  keys({kWordSpace});
  check([&] {
    after = state_word(c / "phbook.cds");
    help_missing_after = g_help.messages_missing;
  });
  run();
  EXPECT_EQ(during, kClosedCleanly);
  EXPECT_TRUE(config_during);
  EXPECT_NE(shown.find(kSwapToOmbrel), std::string::npos) << shown;
  EXPECT_EQ(after, 0);  // open again
  EXPECT_TRUE(help_missing_before);
  EXPECT_FALSE(help_missing_after);
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(DosCommandTest, ChangeOfDirectoryIsFollowedWhenTheCardFilesOpenThere) {
  std::filesystem::create_directories(c / "OTHER");
  arguments({"./c"});  // the card files are those of the current directory
  started = true;
  command("cd OTHER");
  run();
  char now[kDirectoryBuffer];
  current_directory(now);
  EXPECT_STREQ(now, "C:\\OTHER");
  EXPECT_TRUE(std::filesystem::exists(c / "OTHER" / "phbook.cds"));
  EXPECT_EQ(state_word(c / "phbook.cds"), kClosedCleanly);  // the old ones were closed
  EXPECT_EQ(state_word(c / "OTHER" / "phbook.cds"), 0);
}

TEST_F(DosCommandTest, DirectoryWithoutUsableCardFilesIsNotFollowed) {
  // A directory where a card file cannot be made: its name is taken by a
  // directory.
  std::filesystem::create_directories(c / "OTHER" / "phbook.cds");
  arguments({"./c"});
  started = true;
  std::string message;
  command("cd OTHER");
  check([&] { message = screen_row(kRowMessage); });
  run();
  EXPECT_EQ(message.substr(0, std::strlen(kBadDiskMessage)), kBadDiskMessage);
  char now[kDirectoryBuffer];
  current_directory(now);
  EXPECT_STREQ(now, "C:\\");
  EXPECT_EQ(state_word(c / "phbook.cds"), 0);  // the old ones are used again
}

TEST_F(DosCommandTest, DirectoryOutsideEveryDriveIsNotFollowed) {
  arguments({"./c"});
  started = true;
  command("cd /");
  run();
  char now[kDirectoryBuffer];
  current_directory(now);
  EXPECT_STREQ(now, "C:\\");
}

// A card file that the command replaced is read again as the start reads
// it; what was held of the old one is dropped, not written over the new.
TEST_F(DosCommandTest, CardFileChangedByTheCommandIsOpenedAgain) {
  auto cards = [](int count) {
    std::vector<CdsEntry> active;
    for (int r = 0; r < count; ++r) active.push_back(CdsEntry{kCardNameKey, kIdBlank, r, false});
    return cds_bytes(kPhoneBook, count, active, {}, kClosedCleanly);
  };
  write_file(c / "phbook.cds", cards(1));
  write_file(c / "three.cds", cards(3));
  int count_after = -1;
  command("cp three.cds phbook.cds");
  check([&] { count_after = card_count(kPhoneBook); });
  run();
  EXPECT_EQ(count_after, 3);
  card_file_select(kSelectCloseAll);
  Bytes after = read_file(c / "phbook.cds");
  EXPECT_EQ(get16(after, 2), 3);  // three cards, not the one held before
}

TEST_F(DosCommandTest, CommandProcessorThatCannotBeStartedIsReported) {
  setenv("COMSPEC", (bin / "missing").c_str(), 1);
  std::string row16, frame;
  command("echo x");
  check([&] {
    row16 = screen_row(kRowMessage + 1);
    frame = screen_row(8);
  });
  run();
  EXPECT_EQ(row16.substr(0, std::strlen(kSwitchCannotCallText)), kSwitchCannotCallText);
  EXPECT_NE(frame.find("\xDA"), std::string::npos) << frame;  // the card stack is drawn again
}

TEST_F(DosCommandTest, CommandEndingAtOnceOrKilledGivesTheCardScreenBack) {
  const char* typed[] = {"true", "kill -9 $$", "exec 0<&-; exit 3"};
  std::string frame[3];
  std::uint16_t state[3] = {1, 1, 1};
  for (int i = 0; i < 3; ++i) {
    command(typed[i]);
    check([&, i] {
      frame[i] = screen_row(8);
      state[i] = state_word(c / "phbook.cds");
    });
  }
  run();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(frame[i].find("\xDA"), std::string::npos) << typed[i];
    EXPECT_EQ(state[i], 0) << typed[i];  // reopened
  }
}
}  // namespace

namespace {
// Running a program of the program menu: in the directory given, with its
// arguments, to its end; a program that cannot be started gives its DOS
// error.
TEST(RunProgram, RunsInTheDirectoryToItsEndOrGivesTheError) {
  Harness harness;
  std::filesystem::path c = harness.temp_drive_c();
  std::filesystem::create_directories(c / "SUB");
  const char* arguments[] = {"-c", "pwd -P > where.txt; echo \"$1\" > first.txt", "sh", "one two", nullptr};
  EXPECT_EQ(run_program("sh", arguments, "C:\\SUB"), 0);
  EXPECT_EQ(file_text(c / "SUB" / "where.txt"), std::filesystem::canonical(c / "SUB").string() + "\n");
  EXPECT_EQ(file_text(c / "SUB" / "first.txt"), "one two\n");
  EXPECT_EQ(run_program("no-such-program-here", nullptr, nullptr), kDosErrFileNotFound);
  EXPECT_EQ(run_program("sh", nullptr, "C:\\MISSING"), kDosErrPathNotFound);
  EXPECT_EQ(run_program("C:\\MISSING.EXE", nullptr, nullptr), kDosErrFileNotFound);
}
}  // namespace
