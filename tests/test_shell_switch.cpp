// Another program from F4 for real: the binary the build made runs in an
// 80 x 25 tmux pane (the hot key is its Shift-F11 fallback there) or on a
// pseudo-terminal that answers the kitty keyboard query (the real Ctrl +
// Right Shift + Enter).
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/program_pty.h"
#include "tests/test_card_fixture.h"
#include "tests/tmux_pane.h"

namespace {
constexpr char kWhen[] = "1985-05-15 10:00:00";
constexpr char kNoEntries[] = "No Phone Book Entries";
constexpr char kReturnQuestion[] = "Return to other program?   Yes   No";
// A program that asks for a line and writes down what it got.
constexpr char kAskScript[] = "echo $$ > pid.txt; printf 'name? '; read a; echo \"[$a]\" > got.txt\n";

bool row_has(const std::vector<std::string>& lines, int row, const std::string& text) {
  return row < static_cast<int>(lines.size()) && lines[static_cast<std::size_t>(row)].find(text) != std::string::npos;
}

// The process has ended (gone, or a zombie nobody has reaped yet).
bool ended(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// What a pane shows, cell by cell, from `capture-pane -e`: each character
// up to the last one of its row with the colours and attributes it is
// drawn with. (A capture names an attribute change only where it is
// needed, so two equal screens can be captured differently.)
std::vector<std::string> visible_cells(const std::string& capture) {
  std::vector<std::string> cells;
  std::string fg, bg;
  std::set<int> flags;
  std::size_t row = 0, column = 0;
  for (std::size_t i = 0; i < capture.size(); ++i) {
    char ch = capture[i];
    if (ch == '\n') {
      ++row;
      column = 0;
      continue;
    }
    if (ch == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
      std::size_t end = capture.find('m', i);
      std::vector<int> params;
      std::istringstream in(capture.substr(i + 2, end - i - 2));
      for (std::string part; std::getline(in, part, ';');) params.push_back(part.empty() ? 0 : std::stoi(part));
      if (params.empty()) params.push_back(0);
      for (std::size_t k = 0; k < params.size(); ++k) {
        int p = params[k];
        auto extended = [&](std::string& slot) {
          std::size_t n = k + 1 < params.size() && params[k + 1] == 5 ? 2 : 4;
          slot.clear();
          for (std::size_t j = 0; j <= n && k + j < params.size(); ++j) slot += std::to_string(params[k + j]) + ",";
          k += n;
        };
        if (p == 0) {
          fg.clear();
          bg.clear();
          flags.clear();
        } else if (p == 39) {
          fg.clear();
        } else if (p == 49) {
          bg.clear();
        } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) {
          fg = std::to_string(p);
        } else if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107)) {
          bg = std::to_string(p);
        } else if (p == 38) {
          extended(fg);
        } else if (p == 48) {
          extended(bg);
        } else if (p >= 21 && p <= 29) {
          flags.erase(p == 22 ? 1 : p - 20);
        } else {
          flags.insert(p);
        }
      }
      i = end;
      continue;
    }
    std::string cell = std::to_string(row) + ":" + std::to_string(column++) + " " + ch + " " + fg + "/" + bg;
    for (int f : flags) cell += " " + std::to_string(f);
    cells.push_back(cell);
  }
  return cells;
}

class ShellSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
    if (!have_tool("tmux")) GTEST_SKIP() << "tmux is needed";
    dir = std::filesystem::temp_directory_path() / (server.socket + "-dir");
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "ask.sh") << kAskScript;
    server.start("p", dir, program_binary(), kWhen);
    ASSERT_TRUE(card_screen()) << screen();
  }
  void TearDown() override {
    server.end("p");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  bool wait(const std::function<bool(const std::vector<std::string>&)>& ready) {
    return server.wait("p", ready, 15000);
  }
  // Our own screen: the picture a program starts from has the card stack
  // too, but with the prompt still on the message line.
  bool card_screen() {
    return wait([](const auto& l) {
      return row_has(l, 9, kNoEntries) && row_has(l, 14, "Phone Book") && !row_has(l, 15, "C>");
    });
  }
  // F4 and a command typed at the prompt.
  void command(const std::string& text) {
    server.keys("p", "F4");
    ASSERT_TRUE(wait([](const auto& l) { return row_has(l, 15, "C>"); })) << screen();
    server.literal("p", text);
    server.keys("p", "Enter");
  }
  std::string screen() {
    std::string all;
    for (const std::string& line : server.capture("p")) all += line + "\n";
    return all;
  }
  // The pane with its colours and modes, and the cursor.
  std::string exact() {
    return server.tmux("capture-pane -e -p -t p") +
           server.tmux("display -p -t p '#{cursor_x},#{cursor_y},#{cursor_flag},#{alternate_on}'");
  }

  TmuxServer server;
  std::filesystem::path dir;
};

TEST_F(ShellSwitch, FullScreenProgramComesBackExactlyAsItWasLeft) {
  if (!have_tool("vi")) GTEST_SKIP() << "vi is needed";
  command("vi -n notes.txt");
  ASSERT_TRUE(wait([](const auto& l) { return row_has(l, 24, "notes.txt"); })) << screen();
  server.keys("p", "i");
  server.literal("p", "first line");
  server.keys("p", "Escape");
  // Settled: the ruler shows the cursor on the last letter again.
  ASSERT_TRUE(wait([](const auto& l) { return row_has(l, 0, "first line") && row_has(l, 24, "1,10"); })) << screen();
  std::string before = exact();

  server.keys("p", "S-F11");
  ASSERT_TRUE(card_screen()) << screen();
  server.keys("p", "F4");
  ASSERT_TRUE(wait([](const auto& l) { return row_has(l, 0, "first line"); })) << screen();
  EXPECT_EQ(exact(), before);

  server.literal("p", ":wq");
  server.keys("p", "Enter");
  ASSERT_TRUE(card_screen()) << screen();
  EXPECT_EQ(slurp(dir / "notes.txt"), "first line\n");
}

// A large output, plain and coloured, long lines and tabs among it: the
// program's screen through us is cell for cell the one the bare terminal
// shows for the same output.
TEST_F(ShellSwitch, LargeOutputEndsOnTheScreenTheBareTerminalShows) {
  {
    std::ofstream lines(dir / "lines.txt");
    // Empty lines first scroll away the card screen our side starts from.
    // A colour set long before the end carries on to the last screen;
    // near the end colours change and some carry on.
    lines << std::string(30, '\n');
    for (int i = 1; i <= 3000; ++i) {
      bool change = i == 1500 || (i > 2985 && i % 7 == 0);
      if (change) lines << "\x1b[3" << i % 8 << ";4" << (i / 7) % 8 << "m";
      lines << "line " << i << (i % 11 == 0 ? "\tafter a tab" : "");
      if (i % 13 == 0) lines << std::string(100, static_cast<char>('a' + i % 26));  // wraps
      if (change && i % 3 == 1) lines << "\x1b[0m";
      lines << "\n";
    }
  }
  std::ofstream(dir / "show.sh") << "cat lines.txt; printf end; read x\n";
  server.tmux("new-session -d -s bare -x 80 -y 25 -c " + dir.string() + " 'sh show.sh'");
  command("sh show.sh");
  auto ended = [](const auto& l) { return row_has(l, 24, "end"); };
  ASSERT_TRUE(wait(ended)) << screen();
  ASSERT_TRUE(server.wait("bare", ended, 15000));
  EXPECT_EQ(visible_cells(server.tmux("capture-pane -e -p -t p")),
            visible_cells(server.tmux("capture-pane -e -p -t bare")));
  EXPECT_EQ(server.tmux("display -p -t p '#{cursor_x},#{cursor_y}'"),
            server.tmux("display -p -t bare '#{cursor_x},#{cursor_y}'"));
  server.end("bare");
}

TEST_F(ShellSwitch, HotKeyEnterReachesTheProgramWhenExitSendsTheUserBack) {
  command("sh ask.sh");
  ASSERT_TRUE(wait([](const auto& l) { return row_has(l, 16, "name?"); })) << screen();
  server.literal("p", "abc");
  server.keys("p", "S-F11");
  ASSERT_TRUE(card_screen()) << screen();
  EXPECT_FALSE(std::filesystem::exists(dir / "got.txt"));
  // While it is suspended, Exit only offers to go back to it.
  server.keys("p", "Escape");
  ASSERT_TRUE(wait([](const auto& l) { return row_has(l, 15, kReturnQuestion); })) << screen();
  server.keys("p", "y");
  ASSERT_TRUE(wait_until([&] { return slurp(dir / "got.txt") == "[abc]\n"; }, 15000)) << slurp(dir / "got.txt");
  ASSERT_TRUE(card_screen()) << screen();
  // The program has ended: Exit asks the usual question again.
  server.keys("p", "Escape");
  EXPECT_TRUE(wait([](const auto& l) { return row_has(l, 15, "Exit to DOS:"); })) << screen();
}

// Ctrl-\ is the way back where a terminal keeps the hot key and its
// fallback: the program is suspended, and continued with nothing typed for
// it (no Enter: its line goes on).
TEST_F(ShellSwitch, CtrlBackslashSuspendsWithoutTypingAnything) {
  command("sh ask.sh");
  ASSERT_TRUE(wait([](const auto& l) { return row_has(l, 16, "name?"); })) << screen();
  server.literal("p", "abc");
  server.keys("p", "C-\\");
  ASSERT_TRUE(card_screen()) << screen();
  server.keys("p", "F4");
  ASSERT_TRUE(wait([](const auto& l) { return row_has(l, 16, "name? abc"); })) << screen();
  server.literal("p", "d");
  server.keys("p", "Enter");
  ASSERT_TRUE(wait_until([&] { return slurp(dir / "got.txt") == "[abcd]\n"; }, 15000)) << slurp(dir / "got.txt");
  ASSERT_TRUE(card_screen()) << screen();
}

TEST_F(ShellSwitch, ProgramThatLeavesItsModesOnOrDiesGivesTheCardScreenBackWhole) {
  for (const char* typed : {"printf '\\033[?1049h\\033[?25l\\033[?1h\\033[2J'", "printf '\\033[?25l'; kill -9 $$"}) {
    command(typed);
    ASSERT_TRUE(card_screen()) << typed << "\n" << screen();
    std::string cursor = server.tmux("display -p -t p '#{cursor_flag}'");
    EXPECT_EQ(cursor, "1\n") << typed;
    EXPECT_TRUE(row_has(server.capture("p"), 8, "\xE2\x94\x8C")) << typed << "\n" << screen();  // the frame
  }
}

// SIGHUP (the terminal closed) and SIGTERM while another program runs: it
// gets the signal first, then the program saves and ends.
class ShellSwitchSignal : public ShellSwitch, public ::testing::WithParamInterface<int> {};

TEST_P(ShellSwitchSignal, EndsBothAndSavesTheCardFiles) {
  command("sh ask.sh");
  ASSERT_TRUE(wait([](const auto& l) { return row_has(l, 16, "name?"); })) << screen();
  pid_t child = std::atoi(slurp(dir / "pid.txt").c_str());
  ASSERT_GT(child, 0);
  pid_t pid = server.program_pid("p", program_binary());
  ASSERT_GT(pid, 0);
  // While the program runs, the card files are closed but not marked clean.
  EXPECT_EQ(get16(read_file(dir / "phbook.cds"), 6), 0);
  ASSERT_EQ(kill(pid, GetParam()), 0);
  ASSERT_TRUE(wait([](const auto& l) {
    for (const std::string& line : l) {
      if (line.find(kProgramEnded) != std::string::npos) return true;
    }
    return false;
  })) << screen();
  EXPECT_NE(screen().find(std::string(kProgramEnded) + "0"), std::string::npos) << screen();
  for (const char* name : kCardFileNames) EXPECT_EQ(get16(read_file(dir / name), 6), 0xFFFE) << name;
  EXPECT_EQ(read_file(dir / "o.cnf").size(), 76u);
  EXPECT_TRUE(wait_until([&] { return ended(child); }, 15000)) << "still running";
  EXPECT_FALSE(std::filesystem::exists(dir / "got.txt"));
}

INSTANTIATE_TEST_SUITE_P(HangUpAndTerminate, ShellSwitchSignal, ::testing::Values(SIGHUP, SIGTERM));

// Ctrl-Break from outside (SIGINT) belongs to the program that runs: it
// ends it, and this program does not take it as its own Exit.
TEST_F(ShellSwitch, InterruptGoesToTheProgramThatRuns) {
  command("sh ask.sh");
  ASSERT_TRUE(wait([](const auto& l) { return row_has(l, 16, "name?"); })) << screen();
  pid_t child = std::atoi(slurp(dir / "pid.txt").c_str());
  pid_t pid = server.program_pid("p", program_binary());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGINT), 0);
  ASSERT_TRUE(card_screen()) << screen();
  EXPECT_TRUE(wait_until([&] { return ended(child); }, 15000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(row_has(server.capture("p"), 15, "Exit to DOS")) << screen();
  EXPECT_FALSE(std::filesystem::exists(dir / "got.txt"));
}

// The program's window follows ours; keys it never reads do not hold us.
TEST_F(ShellSwitch, WindowSizeFollowsAndUnreadKeysDoNotHoldTheReturn) {
  std::ofstream(dir / "size.sh") << "read a; stty size > size.txt\n";
  command("sh size.sh");
  ASSERT_TRUE(wait([](const auto& l) { return row_has(l, 15, "C>sh size.sh"); })) << screen();
  server.tmux("resize-window -t p -x 100 -y 30");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  server.keys("p", "Enter");
  ASSERT_TRUE(wait_until([&] { return slurp(dir / "size.txt") == "30 100\n"; }, 15000)) << slurp(dir / "size.txt");
  server.tmux("resize-window -t p -x 80 -y 25");
  ASSERT_TRUE(card_screen()) << screen();

  command("sleep 1");
  server.literal("p", std::string(6000, 'k'));
  EXPECT_TRUE(card_screen()) << screen();
}

// The kitty keyboard protocol tells the two Shift keys apart: only Ctrl +
// Right Shift + Enter is the hot key; with the left Shift it is an Enter
// for the program.
TEST(ShellSwitchKitty, OnlyTheRightShiftMakesTheHotKey) {
  if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
  ProgramPty p;
  std::ofstream(p.dir / "ask.sh") << kAskScript;
  p.start({}, {"SHELL=/bin/sh", "COMSPEC"});
  ASSERT_TRUE(p.reach_card_screen(kAnswerKitty));
  const std::string esc = "\x1b";
  auto hot_key = [&](const char* shift) {
    return esc + "[57442;5u" + esc + "[" + shift + ";6u" + esc + "[13;6u" + esc + "[13;6:3u" + esc + "[" + shift +
           ";6:3u" + esc + "[57442;5:3u";
  };
  // Waits, reading what the program sends meanwhile.
  auto settle = [&](const std::function<bool()>& ready) {
    return wait_until([&] {
      p.read_some(10);
      return ready();
    }, 15000);
  };
  auto key = [&](int code) { return esc + "[" + std::to_string(code) + "u" + esc + "[" + std::to_string(code) + ";1:3u"; };

  // F4, "sh ask.sh", Enter (every key as the kitty protocol reports it).
  std::size_t mark = p.output.size();
  p.type(esc + "[S" + esc + "[1;1:3S");
  ASSERT_TRUE(p.read_until("C>", mark));
  std::string typed;
  for (char ch : std::string("sh ask.sh")) typed += key(static_cast<unsigned char>(ch));
  p.type(typed + key(13));
  ASSERT_TRUE(p.read_until("name? ", mark));
  p.type(key('x'));

  // Ctrl + Left Shift + Enter: an Enter for the program, which ends.
  mark = p.output.size();
  p.type(hot_key("57441"));
  ASSERT_TRUE(settle([&] { return slurp(p.dir / "got.txt") == "[x]\n"; })) << slurp(p.dir / "got.txt");
  ASSERT_TRUE(p.read_until(kNoEntries, mark));

  // Again, now with the right Shift: the card screen comes back while the
  // program waits; F4 continues it with the Enter.
  std::filesystem::remove(p.dir / "got.txt");
  mark = p.output.size();
  p.type(esc + "[S" + esc + "[1;1:3S");
  ASSERT_TRUE(p.read_until("C>", mark));
  p.type(typed + key(13));
  ASSERT_TRUE(p.read_until("name? ", mark));
  p.type(key('y'));
  mark = p.output.size();
  p.type(hot_key("57447"));
  ASSERT_TRUE(p.read_until(kNoEntries, mark));
  while (p.read_some(200)) {
  }
  EXPECT_FALSE(std::filesystem::exists(p.dir / "got.txt"));
  p.type(esc + "[S" + esc + "[1;1:3S");
  EXPECT_TRUE(settle([&] { return slurp(p.dir / "got.txt") == "[y]\n"; })) << slurp(p.dir / "got.txt");
}
// A command that takes the card directory away (as a disk taken out): the
// card files cannot be opened again, so the program asks for its disk and
// waits for a key instead of trying again without end; with the directory
// back a key goes on to the cards, and a termination request while it
// waits ends the run.
TEST(ShellSwitchProgram, CardFilesThatCannotBeOpenedAgainAskForTheirDisk) {
  if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
  for (bool terminate : {false, true}) {
    SCOPED_TRACE(terminate ? "terminated while asking" : "directory put back");
    ProgramPty p;
    std::filesystem::create_directories(p.dir / "cards");
    p.start({"cards/c"}, {"SHELL=/bin/sh", "COMSPEC"});
    ASSERT_TRUE(p.reach_card_screen());
    std::size_t mark = p.output.size();
    p.type("\x1bOS");
    ASSERT_TRUE(p.read_until("C>", mark));
    p.type("mv cards gone\r");
    ASSERT_TRUE(p.read_until("Swap to Ombrel's disk and then press any key.", mark)) << p.output.substr(mark);
    if (terminate) {
      kill(p.pid, SIGTERM);
      EXPECT_NE(p.wait_exit(10000), -1) << "still running";
      continue;
    }
    std::filesystem::rename(p.dir / "gone", p.dir / "cards");
    mark = p.output.size();
    p.type("x");
    ASSERT_TRUE(p.read_until(kNoEntries, mark));
    p.type("\x1b[27u");
    ASSERT_TRUE(p.read_until("Exit to DOS", mark));
    p.type("y");
    EXPECT_TRUE(exited_with(p.wait_exit(), 0));
    EXPECT_EQ(p.state_word("cards/phbook.cds"), 0xFFFE);
  }
}
}  // namespace
