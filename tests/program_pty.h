// The real program on a pseudo-terminal: this side plays the terminal on the
// master (answers the queries, reads everything the program sends, resizes,
// sends signals), the program runs in a temporary directory on the slave.
// The binary is the one the build made (OMBREL_BINARY); tests skip without it.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_card_fixture.h"

inline std::string program_binary() {
  const char* b = std::getenv("OMBREL_BINARY");
  return b ? b : "";
}

// A copy of the program in `dir`/bin, with no o.msg beside it, for runs
// about something else: a spoken prompt of o.msg plays at the start's
// phone state and would take the key that the run types next.
inline std::string program_copy_without_omsg(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "bin");
  const std::filesystem::path copy = dir / "bin" / "ombrel";
  if (!std::filesystem::exists(copy)) std::filesystem::copy_file(program_binary(), copy);
  return copy.string();
}

// Terminal answers: DA1 alone (no kitty protocol), or the kitty flags first.
inline constexpr char kAnswerDa1[] = "\x1b[?62;22c";
inline constexpr char kAnswerKitty[] = "\x1b[?0u\x1b[?62;22c";
// What the empty Phone Book's first card screen shows.
inline constexpr char kEmptyPhoneBook[] = "No Phone Book Entries";

inline std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

struct ProgramPty {
  std::filesystem::path dir;
  int master = -1;
  pid_t pid = -1;
  std::string output;  // everything the program sent
  int status = -1;     // wait status once it ended
  std::string binary = program_binary();  // the program started

  ProgramPty() {
    static int counter = 0;
    dir = std::filesystem::temp_directory_path() /
          ("ombrel-pty-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  ~ProgramPty() {
    if (pid > 0 && status == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  ProgramPty(const ProgramPty&) = delete;
  ProgramPty& operator=(const ProgramPty&) = delete;

  // Starts the program with `args` and the environment changes `env`
  // ("NAME=value", or "NAME" to remove it) on a columns x rows terminal.
  void start(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {}, int columns = 80,
             int rows = 25) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid != 0) return;
    if (chdir(dir.c_str()) != 0) _exit(120);
    setenv("TERM", "xterm-256color", 1);
    setenv("OMBREL_AUDIO", "none", 1);
    setenv("OMBREL_NO_BANNER", "1", 1);
    unsetenv("NO_COLOR");
    unsetenv("COLORTERM");
    unsetenv("OMBREL_WAV");
    for (const std::string& e : env) {
      std::size_t eq = e.find('=');
      if (eq == std::string::npos) {
        unsetenv(e.c_str());
      } else {
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
    }
    std::vector<std::string> copies = args;
    std::vector<char*> argv{binary.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    signal(SIGPIPE, SIG_DFL);
    execv(binary.c_str(), argv.data());
    _exit(121);
  }

  // Reads what the program sends for up to `timeout_ms`; false when nothing
  // more can come (end of output) or the time ran out.
  bool read_some(int timeout_ms) {
    pollfd in{master, POLLIN, 0};
    if (poll(&in, 1, timeout_ms) <= 0) return false;
    char buffer[8192];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    output.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  // Reads until `what` appears after offset `from`; true when found.
  bool read_until(const std::string& what, std::size_t from = 0, int timeout_ms = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output.find(what, from) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) {
        return output.find(what, from) != std::string::npos;
      }
    }
    return true;
  }

  void type(const std::string& bytes) const {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The queries are answered as `answer`, then the first card screen is
  // awaited.
  bool reach_card_screen(const char* answer = kAnswerDa1) {
    if (!read_until("\x1b[c")) return false;
    type(answer);
    return read_until(kEmptyPhoneBook);
  }

  // Reads everything until the program ends (up to `timeout_ms`); the wait
  // status, or -1 when it did not end.
  int wait_exit(int timeout_ms = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
      int s = 0;
      if (waitpid(pid, &s, WNOHANG) == pid) {
        status = s;
        while (read_some(100)) {
        }
        return status;
      }
      read_some(50);
    }
    return -1;
  }

  // Waits for the program to stop (job control); true when it did.
  bool wait_stopped(int timeout_ms = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
      int s = 0;
      pid_t got = waitpid(pid, &s, WNOHANG | WUNTRACED);
      if (got == pid && WIFSTOPPED(s)) return true;
      if (got == pid) {
        status = s;
        return false;
      }
      read_some(20);
    }
    return false;
  }

  bool cooked() const {
    termios t{};
    if (tcgetattr(master, &t) != 0) return false;
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_iflag & ICRNL) &&
           (t.c_oflag & OPOST);
  }

  std::uint16_t state_word(const char* name) const {
    Bytes b = read_file(dir / name);
    return b.size() >= 8 ? get16(b, 6) : 0xDEAD;
  }
};

inline bool exited_with(int status, int code) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code; }
