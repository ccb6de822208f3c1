// The program menu of var.cnf in-process: whole runs of the command loop
// with /o and scripted keys. The menu's programs are small sh scripts that
// log where they ran, with which arguments, and the Phone Book's state word
// while they ran (fe ff: closed cleanly).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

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
#include "system/var_cnf.h"
#include "tests/harness.h"
#include "tests/wait_script.h"
#include "tests/phone_book_cards.h"
#include "tests/test_card_fixture.h"

namespace {
constexpr std::uint16_t kWordF1 = 0x3B00;
constexpr std::uint16_t kWordF4 = 0x3E00;
constexpr std::uint16_t kWordEsc = 0x011B;
constexpr std::uint16_t kWordPgDn = 0x5100;

// The name on the front card.
std::string front() { return trim(screen_text(9, 1, 20)); }

std::string crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

class VarMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = harness.temp_drive_c();
    std::filesystem::create_directories(c / "SUB");
    log = c / "ran.log";
    for (const char* name : {"edit.sh", "sort.sh"}) {
      std::ofstream script(c / name);
      script << "#!/bin/sh\nprintf '%s %s %s %s\\n' " << name << " \"$(pwd -P)\" \"$#\" "
             << "\"$(od -An -tx1 -j6 -N2 phbook.cds | tr -d ' ')\" >> '" << log.string() << "'\n";
      script.close();
      chmod((c / name).c_str(), 0755);
    }
    g_wait_script.steps.clear();
    g_wait_script.waited_us = 0;
    g_idle.headless_wait = wait_script_wait;
  }
  void TearDown() override {
    g_idle.headless_wait = nullptr;
    program_switch_end();
    console_hooks_remove();
    tick_hook_remove();
    dos_reset();
    g_system_error = SystemErrorState{};
  }

  void var_cnf(const std::vector<std::string>& lines) {
    std::string s = crlf(lines);
    write_file(c / "var.cnf", Bytes(s.begin(), s.end()));
  }
  void keys(std::initializer_list<std::uint16_t> words) {
    for (std::uint16_t w : words) g_wait_script.steps.push_back(WaitStep{w, nullptr});
  }
  void check(std::function<void()> f) { g_wait_script.steps.push_back(WaitStep{0, std::move(f)}); }
  // F4 F4: the prompt, then the menu. The command loop looks for input
  // once before the second F4 is read.
  void menu() {
    keys({kWordF4, kWordF4});
    check(nullptr);
  }
  // Runs the loop with /o; the exit status of a run that ended the
  // program, or -1.
  int run() {
    char program[] = "ombrel";
    char o[] = "/o";
    char* argv[] = {program, o, nullptr};
    start_read_arguments(2, argv, 1);
    try {
      main_loop();
    } catch (const WaitScriptEnded&) {
    } catch (const ProgramExit& e) {
      return e.status;
    }
    return -1;
  }
  std::string ran() const { return file_text(log); }

  Harness harness;
  std::filesystem::path c, log;
};

const std::vector<std::string> kRunWhich = {";no banner", "", "", "", "Run which?  Edit  Sort", "edit.sh", "sort.sh"};

// Sort runs the program of line 7 in the start directory, with no
// arguments and the card files closed; the directory the run was in comes
// back, and so do the card screen and the open Phone Book.
TEST_F(VarMenuTest, AnAnswerRunsItsProgramInTheStartDirectoryWithTheCardFilesClosed) {
  var_cnf(kRunWhich);
  std::string question, after_title, after_dir;
  check([&] { ASSERT_EQ(change_directory("\\SUB"), 0); });
  menu();
  check([&] { question = screen_row(kRowMessage); });
  keys({'s'});
  check([&] {
    after_title = screen_text(kRowStatus, 0, 80);
    char here[kDirectoryBuffer];
    current_directory(here);
    after_dir = here;
  });
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(question.substr(0, 22), "Run which?  Edit  Sort");
  EXPECT_EQ(ran(), "sort.sh " + std::filesystem::canonical(c).string() + " 0 feff\n");
  EXPECT_EQ(after_dir, "C:\\SUB");
  EXPECT_NE(after_title.find("Phone Book"), std::string::npos) << after_title;
  EXPECT_EQ(get16(read_file(c / "phbook.cds"), 6), 0);  // open again
}

// A program that cannot be started gives the DOS code of its cause, the
// same code a file call with that errno gives.
TEST_F(VarMenuTest, AProgramThatCannotStartGivesTheDosCodeOfItsCause) {
  std::filesystem::create_symlink("loop", c / "loop");
  write_file(c / "plain.txt", Bytes{'x'});
  struct Case {
    const char* name;
    int error;
  };
  for (const Case& k : {Case{"missing.sh", kDosErrFileNotFound}, Case{"loop", kDosErrPathNotFound},
                        Case{"plain.txt", kDosErrAccessDenied}, Case{"SUB", kDosErrAccessDenied}}) {
    EXPECT_EQ(run_program((c / k.name).c_str(), nullptr, nullptr), k.error) << k.name;
  }
}

// A program that puts another Phone Book in place of ours: on return the
// file is opened again as the start opens it, so its cards are the ones
// shown and rolled through, not the old file's index.
TEST_F(VarMenuTest, ACardFileTheProgramChangedIsOpenedAgain) {
  write_file(c / "phbook.cds", phone_book_bytes({card_named(numbered(1000))}));
  write_file(c / "other.cds", phone_book_bytes({card_named(numbered(5000)), card_named(numbered(6000)),
                                                card_named(numbered(7000))}));
  {
    std::ofstream script(c / "copy.sh");
    script << "#!/bin/sh\ncp other.cds phbook.cds\n";
  }
  chmod((c / "copy.sh").c_str(), 0755);
  var_cnf({";", "", "", "", "Run which?  Copy", "copy.sh"});
  std::string before, first, second;
  check([&] { before = front(); });
  menu();
  keys({'c'});
  check([&] { first = front(); });
  keys({kWordPgDn});
  check([&] { second = front(); });
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(before, numbered(1000));
  EXPECT_EQ(first, numbered(5000));
  EXPECT_EQ(second, numbered(6000));
}

// F1 in the menu shows var.cnf's help lines; Esc runs nothing.
TEST_F(VarMenuTest, F1ShowsTheHelpLinesAndEscRunsNothing) {
  std::vector<std::string> lines = kRunWhich;
  lines.resize(15);
  lines.push_back("Edit: the editor of this site");
  lines.push_back("Sort: sorts the phone list");
  var_cnf(lines);
  std::string help16, help17, help24, message;
  menu();
  keys({kWordF1});
  check([&] {
    help16 = screen_row(16);
    help17 = screen_row(17);
    help24 = screen_row(24);
  });
  keys({kWordEsc});
  check([&] { message = screen_row(kRowMessage); });
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(help16, "Edit: the editor of this site" + std::string(51, ' '));
  EXPECT_EQ(help17, "Sort: sorts the phone list" + std::string(54, ' '));
  EXPECT_EQ(help24, std::string(80, ' '));
  EXPECT_EQ(message, std::string(80, ' '));
  EXPECT_FALSE(std::filesystem::exists(log));
}

// A five-line file: the answers are there but name no program, so choosing
// one runs nothing and the card screen comes back.
TEST_F(VarMenuTest, AFiveLineFileRunsNothingAndGivesTheCardScreenBack) {
  var_cnf({"Site", "", "", "", "Run which?  Edit  Sort"});
  std::string title;
  menu();
  keys({'e'});
  check([&] { title = screen_text(kRowStatus, 0, 80); });
  EXPECT_EQ(run(), -1);
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_NE(title.find("Phone Book"), std::string::npos) << title;
}

// With the menu switched off by ";" the second F4 opens the prompt again.
TEST_F(VarMenuTest, MenuSwitchedOffGivesThePromptAgain) {
  var_cnf({"", "", "", "", ";Run which?  Edit  Sort", "edit.sh", "sort.sh"});
  std::string again;
  menu();
  check([&] { again = screen_text(kRowMessage, 0, 2); });
  keys({kWordEsc});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(again, "C>");
  EXPECT_FALSE(std::filesystem::exists(log));
}

// A file whose menu cannot be offered (line 5 without "?" or ":") is not
// used at all: the start warns, and F4 F4 opens the prompt again instead of
// ending the run.
TEST_F(VarMenuTest, DamagedFileIsWarnedAboutAndF4F4GivesThePromptAgain) {
  var_cnf({";", "", "", "", "Run one  Edit  Sort", "edit.sh"});
  std::string warning, again;
  check([&] { warning = screen_row(kRowMessage); });
  menu();
  check([&] { again = screen_text(kRowMessage, 0, 2); });
  keys({kWordEsc});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(trim(warning), kVarCnfDamagedMessage);
  EXPECT_EQ(again, "C>");
  EXPECT_EQ(g_system_error.code, 0);
  EXPECT_FALSE(std::filesystem::exists(log));
}

// A heading of exactly 36 characters takes its line end with it, so the
// menu line stays line 5 and the programs stay theirs.
TEST_F(VarMenuTest, HeadingOfThirtySixCharactersKeepsTheMenuOnLineFive) {
  var_cnf({std::string(36, 'H'), "", "", "", "Run which?  Edit  Sort", "edit.sh", "sort.sh"});
  std::string shown;
  menu();
  check([&] { shown = screen_row(kRowMessage); });
  keys({'s'});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(trim(shown), "Run which?  Edit  Sort");
  EXPECT_EQ(ran().substr(0, 8), "sort.sh ");
}
}  // namespace
