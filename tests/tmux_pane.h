// The real program in tmux, one session per start on a shared tmux server:
// each start runs the binary the build made (OMBREL_BINARY) under faketime
// in an 80 x 25 pane, in a given directory. A small shell script runs it
// and, once it has ended, writes "ombrel ended: STATUS" and keeps the pane,
// so what the program printed last can still be read.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

inline std::string shell_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// A fresh directory for the running test, named by `prefix`, the process
// and the test, so runs side by side never share one; the caller removes it.
inline std::filesystem::path fresh_test_dir(const std::string& prefix) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      (prefix + "-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Terminal bells in what the program wrote, leaving out the BEL that ends
// an operating-system command (ESC ] ... BEL).
inline std::size_t bells(const std::string& out) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == ']') {
      std::size_t end = out.find_first_of("\a\x1b", i + 2);
      if (end == std::string::npos) break;
      i = out[end] == '\x1b' ? end + 1 : end;
      continue;
    }
    if (out[i] == '\a') ++n;
  }
  return n;
}

inline bool have_tool(const char* tool) {
  return !shell_output(std::string("command -v ") + tool + " 2>/dev/null").empty();
}

// The whole of `file` (empty when it cannot be read).
inline std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Asks `ready` every 10 ms until it says yes (true) or `timeout_ms` have
// passed (false).
inline bool wait_until(const std::function<bool()>& ready, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Characters `column` .. `column + count - 1` of a captured line, counted
// as characters: the frame's box lines and the field marks are several
// bytes each in UTF-8.
inline std::string pane_text(const std::string& line, int column, int count) {
  auto next = [&line](std::size_t at) {
    do ++at;
    while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80);
    return at;
  };
  std::size_t from = 0;
  for (int i = 0; i < column && from < line.size(); ++i) from = next(from);
  std::size_t to = from;
  for (int i = 0; i < count && to < line.size(); ++i) to = next(to);
  return line.substr(from, to - from);
}

// The process at or below `root` whose executable is `binary` (faketime
// runs the program as a child of its own); 0 while there is none.
inline pid_t descendant_running(pid_t root, const std::string& binary) {
  std::vector<pid_t> todo = {root};
  std::error_code ec;
  auto target = std::filesystem::canonical(binary, ec);
  while (!todo.empty()) {
    pid_t pid = todo.back();
    todo.pop_back();
    if (pid <= 0) continue;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec && exe == target) return pid;
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child; children >> child;) todo.push_back(child);
  }
  return 0;
}

inline constexpr char kProgramEnded[] = "ombrel ended: ";
inline constexpr char kLibFaketime[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

struct TmuxServer {
  std::string socket;
  std::filesystem::path script;

  TmuxServer() {
    static int counter = 0;
    socket = "ombrel-tmux-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    script = std::filesystem::temp_directory_path() / (socket + ".sh");
    // libfaketime is preloaded directly rather than through the faketime
    // wrapper: the wrapper keeps a semaphore named by its process id, which
    // a wrapper ended by a signal leaves behind for a later process of the
    // same id to trip over. The clock starts at the given moment and runs.
    std::ofstream(script) << "when=$1; shift\n"
                          << "if [ -e " << kLibFaketime << " ]; then\n"
                          << "  LD_PRELOAD=" << kLibFaketime << " FAKETIME=\"@$when\" \"$@\"\n"
                          << "else\n  faketime \"$when\" \"$@\"\nfi\n"
                          << "echo \"" << kProgramEnded << "$?\"\nexec sleep 1000000\n";
    // A session that holds the server up between starts; panes stay when
    // their program ends.
    tmux("-f /dev/null new-session -d -s hold -x 80 -y 25 'exec sleep 100000'");
    tmux("set -g status off");
  }
  ~TmuxServer() {
    tmux("kill-server 2>/dev/null");
    // A killed server leaves its socket file behind.
    shell_output("rm -f \"${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/" + socket + "\"");
    std::error_code ec;
    std::filesystem::remove(script, ec);
  }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  std::string tmux(const std::string& args) const { return shell_output("tmux -L " + socket + " " + args); }

  // Starts `binary` with its clock starting at `when` (faketime; "x10"
  // after the time makes it run ten times as fast) in `dir` as session
  // `name`, with the command-line arguments `args` (words, not quoted).
  // A command `through` (words, such as one that runs it as another user)
  // runs the whole run, the clock's preload included.
  void start(const std::string& name, const std::filesystem::path& dir, const std::string& binary,
             const std::string& when, const std::string& args = "", const std::string& through = "") const {
    // libfaketime is preloaded ahead of the sanitizer runtime of a
    // sanitizer build, which would refuse to start without this option.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asan_options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    tmux("new-session -d -s " + name + " -x 80 -y 25 -c " + dir.string() +
         " 'exec env -i PATH=/usr/bin:/bin TERM=tmux-256color HOME=" + dir.string() + " OMBREL_AUDIO=none OMBREL_NO_BANNER=1 ASAN_OPTIONS=" +
         asan_options + " " + (through.empty() ? "" : through + " ") + "sh " + script.string() + " \"" + when + "\" " + binary + (args.empty() ? "" : " " + args) + "'");
  }
  void end(const std::string& name) const { tmux("kill-session -t " + name + " 2>/dev/null"); }

  void keys(const std::string& name, const std::string& args) const { tmux("send-keys -t " + name + " " + args); }
  // Text typed as it is (no key names).
  void literal(const std::string& name, const std::string& text) const {
    tmux("send-keys -t " + name + " -l '" + text + "'");
  }

  std::vector<std::string> capture(const std::string& name) const {
    std::string text = tmux("capture-pane -p -t " + name);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    lines.resize(25);
    return lines;
  }

  // The program's process under this pane (see descendant_running).
  pid_t program_pid(const std::string& name, const std::string& binary) const {
    std::string first = tmux("display -p -t " + name + " '#{pane_pid}'");
    return descendant_running(static_cast<pid_t>(std::atoi(first.c_str())), binary);
  }

  // Polls the pane until `ready` holds for its lines; false after
  // `timeout_ms`.
  template <typename Ready>
  bool wait(const std::string& name, Ready ready, int timeout_ms) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (ready(capture(name))) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};
