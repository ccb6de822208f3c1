// Names that lead to something other than a regular file: a FIFO or a
// device where a card file, o.cnf or the sound file is expected. None of
// them may hold the program or be taken as a file.
#include <sys/stat.h>

#include <unistd.h>

#include "system/var_cnf.h"
#include "tests/phone_book_cards.h"
#include "tests/program_pty.h"
#include "tests/test_spc_files.h"
#include "tests/test_startup_fixture.h"

namespace {
using OddFiles = RunTest;

TEST_F(OddFiles, DeviceAsCardFileEndsTheStartAndStaysUntouched) {
  for (const char* device : {"/dev/null", "/dev/zero"}) {
    SCOPED_TRACE(device);
    std::filesystem::path phbook = cds_path(kPhoneBook);
    std::filesystem::remove(phbook);
    std::filesystem::create_symlink(device, phbook);
    EXPECT_EQ(start_run(), kExitStartFailed);
    EXPECT_EQ(screen_row(0).substr(0, std::strlen(kStartCardDirectoryMessage)), kStartCardDirectoryMessage);
    EXPECT_TRUE(std::filesystem::is_symlink(phbook));
    EXPECT_TRUE(std::filesystem::is_character_file(phbook));
    dos_reset();
  }
}

TEST_F(OddFiles, FifoIsNeitherOpenedNorCreatedOver) {
  ASSERT_EQ(mkfifo((c / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(dos_open("pipe", 0), -1);  // no writer: an open would wait for one
  EXPECT_EQ(dos_error(), kDosErrAccessDenied);
  EXPECT_EQ(dos_open("pipe", 1), -1);  // no reader
  EXPECT_EQ(dos_error(), kDosErrAccessDenied);
  EXPECT_EQ(dos_creat("pipe"), -1);
  EXPECT_EQ(dos_error(), kDosErrAccessDenied);
  EXPECT_TRUE(std::filesystem::is_fifo(c / "pipe"));
}

class OddFilesProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
  }
};

// o.cnf as a FIFO counts as missing: the start goes on with the start
// values, and the exit leaves the FIFO where it was.
TEST_F(OddFilesProgram, FifoConfigurationFileStartsNormally) {
  ProgramPty p;
  ASSERT_EQ(mkfifo((p.dir / "o.cnf").c_str(), 0600), 0);
  p.start();
  ASSERT_TRUE(p.reach_card_screen()) << p.output;
  p.type("\x1b");
  ASSERT_TRUE(p.read_until("Are you sure?"));
  p.type("y");
  EXPECT_TRUE(exited_with(p.wait_exit(), 0));
  EXPECT_TRUE(std::filesystem::is_fifo(p.dir / "o.cnf"));
  EXPECT_EQ(p.state_word("phbook.cds"), kClosedCleanly);
}

// With /o, a var.cnf whose menu offers nothing (line 5 without "?" or
// ":") is not used: the first card screen warns, and F4 F4 opens the
// prompt again where the menu would have ended the run with a System
// Error. A heading of exactly 36 characters is no damage: F4 F4 offers the
// menu of line 5. Either way Exit ends the run normally.
TEST_F(OddFilesProgram, CustomizationFileMenuNeverEndsTheRun) {
  struct Case {
    const char* what;
    std::string file;
    const char* after_f4_f4;
    bool warned;
  };
  const std::string menu_lines = "Run which?  Edit  Sort\r\nedit.sh\r\nsort.sh\r\n";
  const Case cases[] = {
      {"damaged", ";\r\n\r\n\r\n\r\nRun one  Edit  Sort\r\nedit.sh\r\n", "C>", true},
      {"heading of 36", std::string(36, 'H') + "\r\n\r\n\r\n\r\n" + menu_lines, "Run which?", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // With o.msg found (its missing warning would share the message line)
    // and its prompts quiet, so that no prompt takes the keys typed here.
    ProgramPty p;
    write_file(p.dir / "var.cnf", Bytes(k.file.begin(), k.file.end()));
    p.start({"--no-prompts", "/o"});
    ASSERT_TRUE(p.reach_card_screen()) << p.output;
    EXPECT_EQ(p.read_until(kVarCnfDamagedMessage, 0, k.warned ? 20000 : 500), k.warned);
    p.type("\x1bOS");
    ASSERT_TRUE(p.read_until("C>"));
    std::size_t from = p.output.size();
    p.type("\x1bOS");
    EXPECT_TRUE(p.read_until(k.after_f4_f4, from)) << p.output.substr(from);
    // Esc leaves the prompt or the menu: the message line is blanked from
    // its start, where the cursor stood. Only then the next Esc, which
    // right after the first would make the two one Alt-Esc.
    from = p.output.size();
    p.type("\x1b");
    ASSERT_TRUE(p.read_until("\r  ", from)) << p.output.substr(from);
    p.type("\x1b");
    ASSERT_TRUE(p.read_until("Are you sure?", from)) << p.output.substr(from);
    p.type("y");
    EXPECT_TRUE(exited_with(p.wait_exit(), 0));
    EXPECT_EQ(p.output.find("System Error"), std::string::npos);
  }
}

TEST_F(OddFilesProgram, SoundFileThatCannotBeWrittenIsAnError) {
  struct Case {
    const char* name;
    const char* reason;
  };
  for (const Case& k : {Case{"pipe.wav", "not a regular file"}, Case{"nodir/x.wav", "No such file or directory"}}) {
    SCOPED_TRACE(k.name);
    ProgramPty p;
    ASSERT_EQ(mkfifo((p.dir / "pipe.wav").c_str(), 0600), 0);
    p.start({"--wav", k.name});
    int status = p.wait_exit(10000);
    EXPECT_TRUE(exited_with(status, 2)) << status;
    EXPECT_NE(p.output.find(std::string("ombrel: cannot write the sound file '") + k.name + "': " + k.reason),
              std::string::npos)
        << p.output;
    EXPECT_EQ(p.output.find("\x1b[?1049h"), std::string::npos);  // the terminal was never taken
  }
}

// A sound file of another name (here one that was there before) is emptied
// and written once the start has passed.
TEST_F(OddFilesProgram, SoundFileIsWrittenOnceTheStartPassed) {
  ProgramPty p;
  write_file(p.dir / "sound.wav", Bytes(1000, 0x5A));
  p.start({"--wav", "sound.wav"});
  ASSERT_TRUE(p.reach_card_screen()) << p.output;
  p.type("\x1b");
  ASSERT_TRUE(p.read_until("Are you sure?"));
  p.type("y");
  EXPECT_TRUE(exited_with(p.wait_exit(), kExitOk));
  Bytes wav = read_file(p.dir / "sound.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(static_cast<std::size_t>(get32(wav, 4)) + 8, wav.size());  // the sizes follow what was written
}

// The sound file is one of the program's own files: by its name, another
// spelling of it, a link to it (symbolic or hard), a recording, or a name
// one of them is yet to take. The start is refused before anything is
// written into it (a name that was new is not left behind), and the card
// files are closed cleanly.
TEST_F(OddFilesProgram, OwnFileAsSoundFileIsRefusedUntouched) {
  struct Case {
    const char* name;
    const char* target;  // "": the file itself; else a link to `target`
    bool hard = false;
  };
  for (const Case& k : {Case{"phbook.cds", ""}, Case{"PHBOOK.CDS", ""}, Case{"card.wav", "calndr.cds"},
                        Case{"hard.wav", "calndr.cds", true}, Case{"phbook01.spc", ""}, Case{"o.cnf", ""},
                        Case{"o.dif", ""}}) {
    SCOPED_TRACE(k.name);
    ProgramPty p;
    const Bytes cards = phone_book_bytes({card_named(numbered(1000)), card_named(numbered(2000))});
    write_file(p.dir / "phbook.cds", cards);
    write_file(p.dir / "calndr.cds", cards);
    write_file(p.dir / "phbook01.spc", Bytes(300, 0x5A));
    write_file(p.dir / "o.cnf", Bytes(76, 0));
    if (*k.target != '\0') {
      if (k.hard) {
        std::filesystem::create_hard_link(p.dir / k.target, p.dir / k.name);
      } else {
        std::filesystem::create_symlink(k.target, p.dir / k.name);
      }
    }
    const bool existed = std::filesystem::exists(p.dir / k.name);
    const Bytes before = existed ? read_file(p.dir / k.name) : Bytes{};
    p.start({"--wav", k.name});
    ASSERT_TRUE(p.read_until("\x1b[c")) << p.output;
    p.type(kAnswerDa1);
    int status = p.wait_exit(10000);
    EXPECT_TRUE(exited_with(status, kExitStartFailed)) << status << p.output;
    EXPECT_NE(p.output.find(std::string("Sound file is one of Ombrel's own files: ") + k.name), std::string::npos)
        << p.output;
    EXPECT_EQ(std::filesystem::exists(p.dir / k.name), existed);
    if (existed) {
      EXPECT_EQ(read_file(p.dir / k.name), before);
    }
    for (const char* name : kCardFileNames) EXPECT_EQ(p.state_word(name), kClosedCleanly) << name;
  }
}

// A second copy started where Ombrel runs is refused for the card files in
// use before it has looked at its sound file: a card file named as the
// sound file keeps its cards, and a new name is not created. The first
// copy goes on and ends with its cards as they were.
TEST_F(OddFilesProgram, StartRefusedForCardsInUseLeavesTheSoundFileAlone) {
  ProgramPty first;
  const Bytes cards = phone_book_bytes({card_named(numbered(1000)), card_named(numbered(2000))});
  write_file(first.dir / "phbook.cds", cards);
  first.start();
  ASSERT_TRUE(first.read_until("\x1b[c")) << first.output;
  first.type(kAnswerDa1);
  ASSERT_TRUE(first.read_until(numbered(1000))) << first.output;
  for (const char* wav : {"phbook.cds", "new.wav"}) {
    SCOPED_TRACE(wav);
    ProgramPty second;
    second.start({"--wav", (first.dir / wav).string(), "--drive", "C=" + first.dir.string()});
    int status = second.wait_exit(10000);
    EXPECT_TRUE(exited_with(status, kExitStartFailed)) << status << second.output;
    EXPECT_NE(second.output.find("Card file in use"), std::string::npos) << second.output;
  }
  EXPECT_FALSE(std::filesystem::exists(first.dir / "new.wav"));
  std::size_t mark = first.output.size();
  first.type("\x1b");
  ASSERT_TRUE(first.read_until("Are you sure?", mark));
  first.type("y");
  EXPECT_TRUE(exited_with(first.wait_exit(), kExitOk)) << first.output.substr(mark);
  EXPECT_EQ(read_file(first.dir / "phbook.cds"), cards);
}
}  // namespace
