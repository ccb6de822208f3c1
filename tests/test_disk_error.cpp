// The disk error bar. In-process, the handler itself on the headless
// screen: the white bar at row 24 while it waits, any key to retry, Esc to
// give up, and a drive given up not asked about again. On the real program,
// a real EIO: strace attaches to the running program and fails every write
// (or every forced write, fsync) to the card files named (fault injection),
// as a disk that stopped answering does; detaching strace is the disk
// coming back. Skipped where strace is missing or may not attach.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

#include "pc/idle.h"
#include "pc/keyboard.h"
#include "pc/video.h"
#include "system/console_hooks.h"
#include "tests/harness.h"
#include "tests/phone_book_cards.h"
#include "tests/program_pty.h"

namespace {
constexpr char kDiskError[] = "Disk Error!  Press any key to Retry.";
constexpr std::uint16_t kEscWord = 0x011B;

// What the handler showed at its first wait; the key it is then given.
struct BarSeen {
  int waits = 0;
  std::string row;
  bool white = true;
  std::uint16_t answer = 0;
};
BarSeen g_bar;

void answer_wait(std::int64_t) {
  if (g_bar.waits++ == 0) {
    g_bar.row = screen_row(24);
    for (int c = 0; c < kScreenColumns; ++c) g_bar.white = g_bar.white && screen_attr(24, c) == 0xF0;
  }
  keyboard_push_word(g_bar.answer);
}

// One call of the handler for drive C: answered with `key`; whether it said
// retry.
bool ask(int host_errno, std::uint16_t key, int drive = 2) {
  g_bar = BarSeen{};
  g_bar.answer = key;
  g_idle.headless_wait = answer_wait;
  return critical_error_retry(host_errno, drive);
}

TEST(DiskErrorBar, AnyKeyRetriesEscGivesUpForThatDrive) {
  Harness h;
  console_hooks_install();
  bios_set_cursor(11, 7);
  struct Answer {
    int host_errno;
    std::uint16_t key;
    bool retry;
  };
  for (Answer a : {Answer{EIO, ' ', true}, Answer{EIO, 0x3B00 /* F1 */, true}, Answer{ENOMEDIUM, 'y', true},
                   Answer{EIO, kEscWord, false}}) {
    SCOPED_TRACE(a.key);
    EXPECT_EQ(ask(a.host_errno, a.key), a.retry);
    EXPECT_EQ(g_bar.waits, 1);
    EXPECT_EQ(g_bar.row, kDiskError + std::string(kScreenColumns - std::strlen(kDiskError), ' '));
    EXPECT_TRUE(g_bar.white);
    // The row is blanked and the cursor is back.
    EXPECT_EQ(screen_row(24), std::string(kScreenColumns, ' '));
    EXPECT_EQ(screen_attr(24, 0), 0x07);
    EXPECT_EQ(screen_attr(24, 79), 0x07);
    EXPECT_EQ(g_video.cursor_row, 11);
    EXPECT_EQ(g_video.cursor_column, 7);
  }
  EXPECT_EQ(g_critical_error.shown, 4);

  // Drive C: was given up: its next disk error fails at once. Drive D: is
  // still asked about.
  EXPECT_FALSE(ask(EIO, ' '));
  EXPECT_EQ(g_bar.waits, 0);
  EXPECT_TRUE(ask(EIO, ' ', 3));
  EXPECT_EQ(g_critical_error.shown, 5);

  // Other errors, and any error outside the console hooks, fail at once.
  EXPECT_FALSE(ask(ENOSPC, ' ', 3));
  console_hooks_remove();
  EXPECT_FALSE(ask(EIO, ' ', 3));
  EXPECT_EQ(g_critical_error.shown, 5);
}

// strace attached to the program: every `call` (write, fsync) on `files`
// fails with `error` until `detach`. `log` lists the failed calls.
struct WriteFault {
  pid_t pid = -1;
  std::filesystem::path log;

  // "" when attached, else why not.
  std::string attach(pid_t target, const std::filesystem::path& file, const char* error) {
    return attach(target, std::vector<std::filesystem::path>{file}, "write", error);
  }
  std::string attach(pid_t target, const std::vector<std::filesystem::path>& files, const std::string& call,
                     const char* error) {
    if (!have_tool("strace")) return "strace is not installed";
    log = files.front().parent_path() / "strace.log";
    int err[2];
    if (pipe(err) != 0) return "no pipe";
    pid = fork();
    if (pid == 0) {
      dup2(err[1], 2);
      close(err[0]);
      std::vector<std::string> args = {"strace", "-p", std::to_string(target), "-o", log.string()};
      for (const std::filesystem::path& file : files) args.insert(args.end(), {"-P", file.string()});
      args.insert(args.end(), {"-e", "trace=" + call, "-e", "inject=" + call + ":error=" + error});
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("strace", argv.data());
      _exit(127);
    }
    close(err[1]);
    // strace says "Process N attached" once the fault is in place.
    std::string said;
    char buffer[256];
    pollfd in{err[0], POLLIN, 0};
    while (said.find("attached") == std::string::npos && poll(&in, 1, 20000) > 0) {
      ssize_t n = read(err[0], buffer, sizeof buffer);
      if (n <= 0) break;
      said.append(buffer, static_cast<std::size_t>(n));
    }
    close(err[0]);
    if (said.find("attached") != std::string::npos) return "";
    detach();
    return "strace may not attach here: " + said;
  }
  void detach() {
    if (pid <= 0) return;
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  // The failed writes so far.
  std::size_t failed() const {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return count_of(s.str(), "(INJECTED)");
  }
  ~WriteFault() { detach(); }
};

class DiskErrorProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
  }

  // The Phone Book of three cards, the program at its first card.
  void start(ProgramPty& p) {
    write_file(p.dir / "phbook.cds", phone_book_bytes({card_named(numbered(1000)), card_named(numbered(2000)),
                                                       card_named(numbered(3000))}));
    // A sanitizer build's leak check cannot run under strace, which may
    // still be attached when the program ends.
    const char* asan = std::getenv("ASAN_OPTIONS");
    p.start({}, {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0"});
    ASSERT_TRUE(p.read_until("\x1b[c")) << p.output;
    p.type(kAnswerDa1);
    ASSERT_TRUE(p.read_until(numbered(1000))) << p.output;
  }

  // Notes typed on the front card, then a roll: leaving the card writes it.
  static void edit_and_roll(ProgramPty& p, const std::string& notes) {
    p.type("\x1b[B" + notes);
    ASSERT_TRUE(p.read_until(notes)) << p.output;
    p.type("\x1b[6~");
  }
};

// A key with the disk still dead tries again (and asks again); once the
// disk answers, a key saves the card and the run goes on.
TEST_F(DiskErrorProgram, AKeyRetriesUntilTheDiskAnswers) {
  ProgramPty p;
  start(p);
  WriteFault fault;
  std::string why = fault.attach(p.pid, std::filesystem::canonical(p.dir) / "phbook.cds", "EIO");
  if (!why.empty()) GTEST_SKIP() << why;
  std::size_t mark = p.output.size();
  edit_and_roll(p, "Kept notes");
  ASSERT_TRUE(p.read_until(kDiskError, mark)) << p.output.substr(mark);
  std::size_t first = fault.failed();
  EXPECT_GE(first, 1u);

  p.type(" ");
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fault.failed() == first && std::chrono::steady_clock::now() < until) p.read_some(50);
  EXPECT_EQ(fault.failed(), first + 1) << "the key tried the write again";

  fault.detach();
  mark = p.output.size();
  p.type(" ");
  p.type("\x1b");
  ASSERT_TRUE(p.read_until("Exit to DOS:  Are you sure?", mark)) << p.output.substr(mark);
  p.type("y");
  EXPECT_TRUE(exited_with(p.wait_exit(), kExitOk)) << p.output.substr(mark);
  Bytes phone_book = read_file(p.dir / "phbook.cds");
  EXPECT_NE(std::string(phone_book.begin(), phone_book.end()).find("Kept notes"), std::string::npos);
  for (const char* name : kCardFileNames) EXPECT_EQ(p.state_word(name), kClosedCleanly) << name;
}

// Esc gives up: the write fails and the card file's error path ends the
// run with its System Error, on the normal screen after the terminal is
// given back; the bar is shown once, as the shutdown's own writes to the
// given-up drive fail without asking. Two failing writes: the Phone Book's
// front card left (its save fails again in the shutdown, which stops
// there), and the Calendar closed at Exit (the other card files are still
// closed cleanly). The next start, with the disk back, restores the file
// left open and shows the cards saved before.
TEST_F(DiskErrorProgram, EscGivesUpWithTheSystemErrorAndTheNextStartRestores) {
  struct Case {
    const char* file;
    const char* error;
    bool leave;  // fails on leaving the front card; else at Exit
  };
  for (const Case& k : {Case{"phbook.cds", "EIO", true}, Case{"calndr.cds", "ENOMEDIUM", false}}) {
    SCOPED_TRACE(k.file);
    ProgramPty p;
    start(p);
    WriteFault fault;
    std::string why = fault.attach(p.pid, std::filesystem::canonical(p.dir) / k.file, k.error);
    if (!why.empty()) GTEST_SKIP() << why;
    std::size_t mark = p.output.size();
    if (k.leave) {
      edit_and_roll(p, "Lost notes");
    } else {
      p.type("\x1b");
      ASSERT_TRUE(p.read_until("Exit to DOS:  Are you sure?", mark)) << p.output.substr(mark);
      p.type("y");
    }
    ASSERT_TRUE(p.read_until(kDiskError, mark)) << p.output.substr(mark);
    p.type("\x1b");
    int status = p.wait_exit();
    ASSERT_TRUE(exited_with(status, kExitSystemError)) << status << p.output.substr(mark);
    EXPECT_EQ(count_of(p.output.substr(mark), kDiskError), 1u);
    EXPECT_TRUE(p.cooked());
    std::size_t left = p.output.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    EXPECT_NE(p.output.find("System Error", left), std::string::npos) << p.output.substr(left);
    EXPECT_EQ(p.state_word(k.file), 0);  // left open: the next start restores it
    if (!k.leave) {
      for (const char* name : kCardFileNames) {
        if (std::string(name) != k.file) {
          EXPECT_EQ(p.state_word(name), kClosedCleanly) << name;
        }
      }
    }

    ProgramPty next;
    for (const char* name : kCardFileNames) std::filesystem::copy_file(p.dir / name, next.dir / name);
    next.start();
    ASSERT_TRUE(next.read_until("\x1b[c")) << next.output;
    next.type(kAnswerDa1);
    ASSERT_TRUE(next.read_until(numbered(1000))) << next.output;
    next.type("\x1b");
    ASSERT_TRUE(next.read_until("Exit to DOS:  Are you sure?")) << next.output;
    next.type("y");
    EXPECT_TRUE(exited_with(next.wait_exit(), kExitOk)) << next.output;
    EXPECT_EQ(next.output.find("System Error"), std::string::npos) << next.output;
    Bytes phone_book = read_file(next.dir / "phbook.cds");
    EXPECT_EQ(std::string(phone_book.begin(), phone_book.end()).find("Lost notes"), std::string::npos);
    for (const char* name : kCardFileNames) EXPECT_EQ(next.state_word(name), kClosedCleanly) << name;
  }
}

// The disk does not confirm the forced write of the card files at Exit
// (every fsync fails): Esc at the bar gives up, and no card file is marked
// closed cleanly, since what they hold may not be on the disk. The run
// ends with System Error 187, 3; the next start re-checks the files and
// finds the cards.
TEST_F(DiskErrorProgram, UnconfirmedCloseIsNeitherCleanNorSuccess) {
  ProgramPty p;
  start(p);
  std::vector<std::filesystem::path> files;
  for (const char* name : kCardFileNames) files.push_back(std::filesystem::canonical(p.dir) / name);
  WriteFault fault;
  std::string why = fault.attach(p.pid, files, "fsync", "EIO");
  if (!why.empty()) GTEST_SKIP() << why;
  std::size_t mark = p.output.size();
  p.type("\x1b");
  ASSERT_TRUE(p.read_until("Exit to DOS:  Are you sure?", mark)) << p.output.substr(mark);
  p.type("y");
  ASSERT_TRUE(p.read_until(kDiskError, mark)) << p.output.substr(mark);
  p.type("\x1b");
  int status = p.wait_exit();
  ASSERT_TRUE(exited_with(status, kExitSystemError)) << status << p.output.substr(mark);
  EXPECT_GE(fault.failed(), 1u);
  EXPECT_EQ(count_of(p.output.substr(mark), kDiskError), 1u);
  std::size_t left = p.output.rfind("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  EXPECT_NE(p.output.find("System Error 187, 3", left), std::string::npos) << p.output.substr(left);
  for (const char* name : kCardFileNames) EXPECT_EQ(p.state_word(name), 0) << name;
  fault.detach();

  ProgramPty next;
  for (const char* name : kCardFileNames) std::filesystem::copy_file(p.dir / name, next.dir / name);
  next.start();
  ASSERT_TRUE(next.read_until("\x1b[c")) << next.output;
  next.type(kAnswerDa1);
  ASSERT_TRUE(next.read_until("Improper exit.")) << next.output;
  ASSERT_TRUE(next.read_until(numbered(1000))) << next.output;
}
}  // namespace
