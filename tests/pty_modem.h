// A modem on a pseudo-terminal: the program's serial port is the slave end
// (its path in `path`), the test reads the master end. The test keeps a
// slave descriptor of its own, so what the program sent stays readable
// after it closed its port.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

struct PtyModem {
  int master = -1;
  int slave = -1;
  std::string path;
  std::string seen;  // what wait_for has read so far

  PtyModem() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    path = ptsname(master);
    slave = open(path.c_str(), O_RDWR | O_NOCTTY);
    fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~PtyModem() {
    close_master();
    if (slave >= 0) close(slave);
  }
  PtyModem(const PtyModem&) = delete;
  PtyModem& operator=(const PtyModem&) = delete;

  // The modem unplugged.
  void close_master() {
    if (master >= 0) close(master);
    master = -1;
  }
  // Everything sent since the last take.
  std::string take() {
    std::string out;
    char buffer[256];
    for (;;) {
      ssize_t n = master >= 0 ? read(master, buffer, sizeof buffer) : -1;
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Reads until `seen` holds `text` after `from`; the position after it,
  // or npos after `timeout_ms`.
  std::size_t wait_for(const std::string& text, std::size_t from, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      seen += take();
      std::size_t at = seen.find(text, from);
      if (at != std::string::npos) return at + text.size();
      if (std::chrono::steady_clock::now() > end) return std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};
