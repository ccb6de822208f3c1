// The real program in real terminal windows: xterm, urxvt and kitty under
// Xvfb, keys pressed with xdotool. The terminal runs the program through
// script(1), whose record of the program's output is played into a
// terminal emulator (libvterm) to read the screen, so every wait is for
// screen content. Checked: the hot key's Shift-F11 fallback takes vi's
// screen away and F4 brings it back (and Ctrl-\ in kitty, which keeps
// Ctrl+Shift+Enter), Alt-C asks its question, Shift-F12 turns keypad mode
// on and off (the grey keys' bytes are in the decoder's tests); in kitty the
// banner's image leaves no trail (two screenshots a second apart).
// Skipped when Xvfb, xdotool, xwd, script or the terminal is not installed.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tmux_pane.h"

namespace {

namespace fs = std::filesystem;

std::string program_binary() {
  const char* p = std::getenv("OMBREL_BINARY");
  return p != nullptr ? p : "";
}

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts `argv` in a process group of its own with `env` added; its output
// goes to `log` (nothing when empty).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log = "") {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    unsetenv("TMUX");
    unsetenv("STY");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int out = log.empty() ? open("/dev/null", O_WRONLY) : open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

void end_group(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Ends every process whose working directory is `dir`: SIGTERM first, so
// the program saves, then SIGKILL for what is left.
void end_processes_in(const fs::path& dir) {
  auto in_dir = [&] {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      fs::path cwd = fs::read_symlink(entry.path() / "cwd", ec);
      if (!ec && cwd == dir) found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
  };
  for (pid_t pid : in_dir()) kill(pid, SIGTERM);
  for (int i = 0; i < 50 && !in_dir().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (pid_t pid : in_dir()) kill(pid, SIGKILL);
}

bool wait_for(const std::function<bool()>& ok, int ms = 15000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ok();
}

// The 80 x 25 screen that the bytes of `record` make.
std::vector<std::string> screen_of(const std::string& record) {
  std::string bytes = record;
  if (bytes.rfind("Script started", 0) == 0) bytes.erase(0, bytes.find('\n') + 1);
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  std::vector<std::string> rows;
  for (int row = 0; row < 25; ++row) {
    std::string text(400, '\0');
    VTermRect rect{row, row + 1, 0, 80};
    std::size_t n = vterm_screen_get_text(screen, text.data(), text.size(), rect);
    text.resize(n);
    rows.push_back(text);
  }
  vterm_free(vt);
  return rows;
}

// Pixels of a window brighter than dark grey, from xwd's dump (ZPixmap,
// 24 or 32 bits a pixel); -1 when the dump cannot be read.
long lit_pixels(const std::string& dump) {
  auto field = [&dump](std::size_t i) {
    std::uint32_t v = 0;
    for (std::size_t b = 0; b < 4; ++b) v = v << 8 | static_cast<unsigned char>(dump[i * 4 + b]);
    return v;
  };
  if (dump.size() < 100) return -1;
  std::uint32_t header = field(0), format = field(2), width = field(4), height = field(5), order = field(7);
  std::uint32_t bits = field(11), line = field(12), colours = field(19);
  if (format != 2 || (bits != 32 && bits != 24)) return -1;
  std::size_t data = header + colours * 12;
  if (dump.size() < data + static_cast<std::size_t>(line) * height) return -1;
  long lit = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(dump.data() + data + y * line + x * (bits / 8));
      // The three colour bytes: LSB first (order 0) they come first.
      const unsigned char* c = order == 0 || bits == 24 ? p : p + 1;
      if (c[0] > 0x60 || c[1] > 0x60 || c[2] > 0x60) ++lit;
    }
  }
  return lit;
}

class XTerminals : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
    for (const char* tool : {"Xvfb", "xdotool", "xwd", "script", "vi", GetParam()}) {
      if (!have_tool(tool)) GTEST_SKIP() << tool << " is needed";
    }
    dir = fs::temp_directory_path() / ("ombrel-x-" + std::to_string(getpid()) + "-" + GetParam());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Xvfb picks a free display itself and writes its number once it
    // accepts clients, so runs side by side never share one.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    xvfb =
        spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {});
    close(ready[1]);
    std::string number;
    pollfd in{ready[0], POLLIN, 0};
    for (char c = 0; poll(&in, 1, 20000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n';) number += c;
    close(ready[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display = ":" + number;
    std::ofstream(dir / "run.sh") << "cd '" << dir.string() << "' && script -q -f -c '" << program_binary()
                                  << "' record.txt; echo ended > ended.txt; sleep 600\n";
    std::string name = GetParam();
    std::vector<std::string> argv;
    if (name == "xterm") argv = {"xterm", "-u8", "-geometry", "80x25", "-e", "sh", (dir / "run.sh").string()};
    if (name == "urxvt") argv = {"urxvt", "-geometry", "80x25", "-e", "sh", (dir / "run.sh").string()};
    if (name == "kitty") {
      argv = {"kitty", "--config", "NONE", "-o", "remember_window_size=no", "-o", "initial_window_width=80c",
              "-o", "initial_window_height=25c", "sh", (dir / "run.sh").string()};
    }
    const std::vector<std::string> env = {"DISPLAY=" + display, "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                          "LIBGL_ALWAYS_SOFTWARE=1"};
    terminal = spawn(argv, env, (dir / "terminal.log").string());
    // A terminal started beside many other tests can take a while to map
    // its window (kitty draws with software GL here). xterm at times finds
    // a display that Xvfb has just announced not yet open ("Can't open
    // display") and ends: it is started again, twice at most. The display
    // is the run's own, so a visible window of the terminal's class is ours
    // too, should the window not name its process.
    const char* window_class = name == "xterm" ? "XTerm" : name == "urxvt" ? "URxvt" : "kitty";
    int starts = 1;
    ASSERT_TRUE(wait_for(
        [&] {
          window = x("xdotool search --onlyvisible --pid " + std::to_string(terminal) + " | tail -1");
          if (window.empty())
            window = x(std::string("xdotool search --onlyvisible --class ") + window_class + " | tail -1");
          if (window.empty() && starts < 3 && waitpid(terminal, nullptr, WNOHANG) == terminal) {
            terminal = spawn(argv, env, (dir / "terminal.log").string());
            ++starts;
          }
          return !window.empty();
        },
        40000))
        << "no window after " << starts << " starts; windows of the display: " << x("xdotool search --name '.*'")
        << "; the terminal said: " << slurp(dir / "terminal.log");
    x("xdotool windowfocus --sync " + window);
  }

  void TearDown() override {
    // script(1) and the program under it live in a session of their own,
    // which the terminal's group does not take with it: they are found by
    // their working directory, the run's own.
    if (!dir.empty()) end_processes_in(dir);
    end_group(terminal);
    end_group(xvfb);
    if (!dir.empty()) fs::remove_all(dir);
  }

  std::string x(const std::string& command) {
    std::string out = shell_output("DISPLAY=" + display + " " + command + " 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  void key(const std::string& name) { x("xdotool key --clearmodifiers " + name); }
  void type(const std::string& text) { x("xdotool type --delay 30 '" + text + "'"); }

  std::vector<std::string> screen() { return screen_of(slurp(dir / "record.txt")); }
  std::string shown() {
    std::string s;
    for (const auto& row : screen()) s += row + "\n";
    return s;
  }
  bool row_has(int row, const std::string& text, int ms = 15000) {
    return wait_for([&] { return screen()[static_cast<std::size_t>(row)].find(text) != std::string::npos; }, ms);
  }
  bool card_screen() {
    return wait_for([&] {
      auto s = screen();
      return s[14].find("Phone Book") != std::string::npos && s[15].find("C>") == std::string::npos &&
             s[0].find("hello") == std::string::npos;
    });
  }
  long window_lit() {
    std::string file = (dir / "shot.xwd").string();
    x("xwd -silent -id " + window + " -out " + file);
    return lit_pixels(slurp(file));
  }

  // vi started with F4, left with `back`, continued with F4 and ended.
  void round_trip(const std::string& back, const std::string& file) {
    key("F4");
    ASSERT_TRUE(row_has(15, "C>")) << shown();
    type("vi -n " + file);
    key("Return");
    ASSERT_TRUE(row_has(24, file)) << shown();
    key("i");
    type("hello");
    ASSERT_TRUE(row_has(24, "INSERT")) << shown();
    key("Escape");
    // Out of insert mode: the lone Esc was taken before the next key comes.
    ASSERT_TRUE(wait_for([&] {
      auto s = screen();
      return s[0].find("hello") != std::string::npos && s[24].find("INSERT") == std::string::npos;
    })) << shown();
    key(back);
    ASSERT_TRUE(card_screen()) << shown();
    key("F4");
    ASSERT_TRUE(row_has(0, "hello")) << shown();
    type(":wq");
    key("Return");
    ASSERT_TRUE(card_screen()) << shown();
    EXPECT_EQ(slurp(dir / file), "hello\n");
  }

  fs::path dir;
  std::string display, window;
  pid_t xvfb = -1, terminal = -1;
};

TEST_P(XTerminals, SpecialKeysAct) {
  std::string name = GetParam();
  ASSERT_TRUE(wait_for([&] { return shown().find("Press any key") != std::string::npos; }, 30000)) << shown();
  if (name == "kitty") {
    // The banner moves a frame at a time; its picture must not pile up.
    long first = 0;
    ASSERT_TRUE(wait_for([&] { return (first = window_lit()) > 2000; }, 40000)) << first;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    long later = window_lit();
    EXPECT_LT(later, first * 5 / 4) << "first " << first << ", later " << later;
    EXPECT_GT(later, first * 3 / 4) << "first " << first << ", later " << later;
  }
  while (!wait_for([&] { return screen()[14].find("Phone Book") != std::string::npos; }, 1500)) key("Return");
  ASSERT_TRUE(card_screen()) << shown();

  round_trip("shift+F11", "a.txt");
  if (name == "kitty") round_trip("ctrl+backslash", "b.txt");

  key("alt+c");
  ASSERT_TRUE(row_has(15, "Copy")) << shown();
  key("Escape");
  ASSERT_TRUE(wait_for([&] { return screen()[15].find("Copy") == std::string::npos; })) << shown();

  key("shift+F12");
  EXPECT_TRUE(wait_for([&] { return screen()[14].substr(9, 1) == "S"; })) << shown();
  key("shift+F12");
  EXPECT_TRUE(wait_for([&] { return screen()[14].substr(9, 1) == " "; })) << shown();

  // Grey minus and plus on a card with three seconds of sound: the play
  // position steps back and forth a second at a time.
  key("F7");
  ASSERT_TRUE(row_has(14, "No spoken message for this card.")) << shown();
  key("F10");
  ASSERT_TRUE(row_has(14, "Recording:")) << shown();
  x("xdotool keydown a sleep 3 keyup a");
  key("Escape");
  ASSERT_TRUE(row_has(14, "Stopped:0000")) << shown();
  auto position = [&] { return screen()[14].substr(57, 5); };
  const std::string end = position();
  ASSERT_GE(std::stoi(end), 2) << shown();
  key("KP_Subtract");
  EXPECT_TRUE(wait_for([&] { return std::stoi(position()) == std::stoi(end) - 1; })) << shown();
  key("KP_Add");
  EXPECT_TRUE(wait_for([&] { return position() == end; })) << shown();
}

INSTANTIATE_TEST_SUITE_P(Terminals, XTerminals, ::testing::Values("xterm", "urxvt", "kitty"),
                         [](const auto& param) { return std::string(param.param); });

}  // namespace
