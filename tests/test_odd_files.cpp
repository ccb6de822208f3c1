// Names that lead to something other than a regular file: a FIFO or a
// device where a card file, o.cnf or the sound file is expected. None of
// them may hold the program or be taken as a file.
#include <sys/stat.h>

#include "system/var_cnf.h"
#include "tests/program_pty.h"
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
}  // namespace
