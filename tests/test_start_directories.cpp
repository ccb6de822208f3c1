// Where a run keeps its files: the directory arguments in their host-path
// and DOS forms, the long options, --where, the first card screen's note of
// new card files, and the switch that quiets the spoken prompts.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/startup.h"
#include "pc/drives.h"
#include "speech/prompts.h"
#include "speech/speech_file.h"
#include "tests/harness.h"
#include "tests/program_pty.h"

namespace fs = std::filesystem;

namespace {
TEST(StartDirectories, HostPathArgumentsAreToldFromDosArguments) {
  struct Case {
    const char* argument;
    char letter;
    const char* path;
  };
  for (const Case& k : {
           Case{"/home/me/cards/c", 'c', "/home/me/cards"},
           Case{"/home/me/voice/S", 's', "/home/me/voice"},
           Case{"./cards/c", 'c', "./cards"},
           Case{"cards/2024/s", 's', "cards/2024"},
           Case{"/no/such/dir", 'c', "/no/such/dir"},  // absolute: reported, never the start directory
           Case{"/tmp", 'c', "/tmp"},                  // an existing directory alone
           Case{"CARDS/c", 0, ""},                     // the DOS forms
           Case{"\\WORK\\CARDS/c", 0, ""},
           Case{"D:VOICE/s", 0, ""},
           Case{"./c", 0, ""},
           Case{"/o", 0, ""},
           Case{"/d", 0, ""},
           Case{"/dx", 0, ""},  // a switch with text after its letter
           Case{"nothing", 0, ""},
       }) {
    HostDirectoryArgument got = start_host_directory_argument(k.argument);
    EXPECT_EQ(got.letter, k.letter) << k.argument;
    EXPECT_EQ(got.path, k.path) << k.argument;
  }
}

class StartDirectoriesInProcess : public ::testing::Test {
 protected:
  Harness h;
  fs::path c = h.temp_drive_c();
};

// A host path gets a drive of its own; the start directory stays C:, and a
// second name for the same directory takes the same drive.
TEST_F(StartDirectoriesInProcess, HostDirectoryBecomesTheRootOfAFreeDrive) {
  fs::path cards = h.temp_dir() / "my cards" / "2024";
  fs::create_directories(cards);
  std::string card_argument = cards.string() + "/c";
  std::string speech_argument = (cards / ".." / ".." / "my cards" / "2024").string() + "/s";
  char* argv[] = {const_cast<char*>("ombrel"), card_argument.data(), speech_argument.data()};
  start_read_arguments(3, argv, 1);
  EXPECT_STREQ(g_start.card_directory, "D:\\");
  EXPECT_STREQ(g_start.speech_directory, "D:\\");
  EXPECT_EQ(start_host_path(g_start.card_directory), fs::canonical(cards).string());
  EXPECT_EQ(start_host_path(g_start.start_directory), fs::canonical(c).string());

  std::string missing = (h.temp_dir() / "gone" / "x").string() + "/c";
  char* argv2[] = {const_cast<char*>("ombrel"), missing.data()};
  start_read_arguments(2, argv2, 1);
  EXPECT_EQ(start_host_path(g_start.card_directory), "") << g_start.card_directory;
  EXPECT_EQ(start_use_host_directory('c', missing.c_str()), kHostDirectoryMissing);
}

// The user's switch quiets every spoken prompt.
TEST_F(StartDirectoriesInProcess, QuietPromptsPlayNothing) {
  static int played = 0;
  played = 0;
  g_prompts.play_list = [](SpeechFile&, const int*) {
    ++played;
    return 0;
  };
  std::snprintf(g_speech.prompts.name, sizeof g_speech.prompts.name, "o.msg");
  prompt_play(12);
  EXPECT_EQ(played, 1);
  g_prompts.quiet = true;
  prompt_play(12);
  EXPECT_EQ(played, 1);
  g_speech.prompts.name[0] = '\0';
}

class StartDirectoriesProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
    dir = fs::temp_directory_path() / ("ombrel-where-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "cards");
    fs::create_directories(dir / "a b" / "2024");
    dir = fs::canonical(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Standard output and error of the program run in `dir` with `args`, and
  // its exit status.
  std::pair<std::string, int> run(const std::string& args) const {
    std::string command = "cd '" + dir.string() + "' && " + program_binary() + " " + args + " 2>&1 </dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return {"", -1};
    std::string out;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    int status = pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }
  fs::path dir;
};

TEST_F(StartDirectoriesProgram, WherePrintsTheDirectoriesOfEveryForm) {
  const std::string d = dir.string();
  struct Case {
    std::string args;
    std::string cards;
    std::string speech;
  };
  for (const Case& k : {
           Case{"", d, d},
           Case{"'" + d + "/cards/c'", d + "/cards", d},
           Case{"'" + d + "/cards'", d + "/cards", d},
           Case{"./cards/c './a b/2024/s'", d + "/cards", d + "/a b/2024"},
           Case{"CARDS/c", d + "/cards", d},  // the DOS form, found whatever its case
           Case{"--cards cards --speech='a b/2024'", d + "/cards", d + "/a b/2024"},
           Case{"--cards cards ./c", d + "/cards", d},  // the long option wins
       }) {
    auto [out, status] = run("--where " + k.args);
    EXPECT_EQ(status, 0) << k.args << "\n" << out;
    EXPECT_EQ(out, "card files: " + k.cards + "\nrecordings: " + k.speech + "\no.cnf, o.dif: " + d + "\n") << k.args;
  }
  EXPECT_FALSE(fs::exists(dir / "phbook.cds"));  // --where touches nothing
}

TEST_F(StartDirectoriesProgram, AMissingHostDirectoryIsNamedAndNothingStarts) {
  const std::string d = dir.string();
  struct Case {
    std::string args;
    std::string line;
  };
  for (const Case& k : {
           Case{d + "/gone/c", "ombrel: no such directory '" + d + "/gone' (" + d + "/gone/c) (see --help)\n"},
           Case{"/no/such/place", "ombrel: no such directory '/no/such/place' (/no/such/place) (see --help)\n"},
           Case{"--cards nowhere", "ombrel: no such directory 'nowhere' (--cards) (see --help)\n"},
           Case{"--speech", "ombrel: --speech needs a value: the recordings' directory (see --help)\n"},
       }) {
    auto [out, status] = run(k.args);
    EXPECT_EQ(out, k.line) << k.args;
    EXPECT_EQ(status, 2) << k.args;
  }
  EXPECT_FALSE(fs::exists(dir / "phbook.cds"));
}

// A start that creates the card files says where on its first card screen;
// the next start there, which finds them, does not.
TEST(StartDirectoriesNotice, NewCardFilesAreNamedOnceOnTheFirstScreen) {
  if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
  for (int run = 0; run < 2; ++run) {
    ProgramPty p;
    if (run == 1) {
      ProgramPty first;
      first.start();
      ASSERT_TRUE(first.reach_card_screen());
      kill(first.pid, SIGTERM);
      ASSERT_TRUE(exited_with(first.wait_exit(), 0));
      for (const auto& entry : fs::directory_iterator(first.dir)) fs::copy(entry.path(), p.dir / entry.path().filename());
    }
    p.start();
    ASSERT_TRUE(p.reach_card_screen());
    std::string named = "New card files in " + fs::canonical(p.dir).string();
    bool shown = p.read_until(named, 0, run == 0 ? 20000 : 1000);
    EXPECT_EQ(shown, run == 0) << run;
    kill(p.pid, SIGTERM);
    EXPECT_TRUE(exited_with(p.wait_exit(), 0));
  }
}

// F6 with no cards answers with the error beep and a spoken prompt; the
// switch (an option or the environment) quiets the prompt and leaves the
// beep alone.
TEST(StartDirectoriesNotice, NoPromptsQuietsTheSpokenPrompts) {
  if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
  auto sounding = [](const std::vector<std::string>& args, const std::vector<std::string>& env) {
    ProgramPty p;
    std::vector<std::string> all = {"--wav", (p.dir / "out.wav").string()};
    all.insert(all.end(), args.begin(), args.end());
    p.start(all, env);
    if (!p.reach_card_screen()) return -1L;
    p.type("\x1b[17~");
    if (!p.read_until("Cannot find.")) return -1L;
    p.read_until("never shown", 0, 2500);  // the beep and the prompt play out
    kill(p.pid, SIGTERM);
    if (!exited_with(p.wait_exit(), 0)) return -1L;
    std::ifstream in(p.dir / "out.wav", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    long nonzero = 0;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) nonzero += bytes[i] != 0 || bytes[i + 1] != 0;
    return nonzero;
  };
  long loud = sounding({}, {});
  long quiet = sounding({"--no-prompts"}, {});
  long quiet_env = sounding({}, {"OMBREL_NO_PROMPTS=1"});
  ASSERT_GT(quiet, 0);  // the beep
  EXPECT_GT(loud, quiet * 3);
  EXPECT_GT(quiet_env, 0);
  EXPECT_GT(loud, quiet_env * 3);
}
}  // namespace
