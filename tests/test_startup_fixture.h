// Shared fixture of the start-up, configuration and shutdown tests: a
// temporary drive C: as the start directory, every record of the run reset,
// and a start-up run the way the command loop begins.
#pragma once
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/managed_file.h"
#include "core/screen.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "pc/video.h"
#include "system/board.h"
#include "system/config.h"
#include "system/console_hooks.h"
#include "system/dos.h"
#include "system/shutdown.h"
#include "system/startup_checks.h"
#include "system/tick_hook.h"
#include "tests/harness.h"
#include "tests/test_card_fixture.h"

inline constexpr int kStartPassed = -1;

// The 76 bytes of o.cnf holding the start values.
inline Bytes config_start_bytes() {
  Bytes b(kConfigSize, 0);
  put16(b, 0, 3);
  put16(b, 2, 6000 & 0xFFFF);
  put16(b, 4, 6000 >> 16);
  put16(b, 6, 60);
  put16(b, 8, 0xAAAA);
  put16(b, 10, 0x321A);
  b[12] = '0';
  put16(b, 65, 2);
  put16(b, 69, 0x1F);
  return b;
}

// The handler now in place for `sig`.
inline void (*signal_handler_of(int sig))(int) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = harness.temp_drive_c();
  }
  void TearDown() override {
    console_hooks_remove();
    tick_hook_remove();
    dos_reset();
    g_system_error = SystemErrorState{};
  }

  // The DOS-style arguments of the command line, then the start of the
  // command loop: tick_hook_install and startup_checks. kStartPassed, or the
  // exit status of a start that ended the program.
  int start_run(const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    start_read_arguments(static_cast<int>(copies.size()), argv.data(), 0);
    tick_hook_install();
    try {
      startup_checks();
    } catch (const ProgramExit& e) {
      return e.status;
    }
    return kStartPassed;
  }

  // Runs `body` and returns the status it ended the program with, or -1.
  static int exit_status_of(const std::function<void()>& body) {
    try {
      body();
    } catch (const ProgramExit& e) {
      return e.status;
    }
    return -1;
  }

  std::uint16_t state_word(CardFileCode code) const { return get16(read_file(cds_path(code)), 6); }
  std::filesystem::path cds_path(CardFileCode code, const std::filesystem::path& dir = {}) const {
    return (dir.empty() ? c : dir) / kCardFileNames[static_cast<std::size_t>(code / 2)];
  }

  Harness harness;
  std::filesystem::path c;
};
