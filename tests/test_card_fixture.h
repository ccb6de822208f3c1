// Shared fixture of the file tests: a temporary directory as drive C:,
// every file record reset (the card screen's hooks registered, as the
// start-up does), helpers to write .cds files byte by byte and to
// run a piece of program code in a forked child (resource limits, locks).
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/card_text.h"
#include "cards/cds_format.h"
#include "cards/managed_file.h"
#include "cardui/card_file_hooks.h"
#include "core/system_error.h"
#include "pc/drives.h"
#include "system/dos.h"
#include "tests/harness.h"

using Bytes = std::vector<std::uint8_t>;

inline Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

#ifdef OMBREL_BUILT_OMSG
// The o.msg Ombrel comes with, on the test's drive unless the test wrote
// its own there: the program starts as installed, without the warning of
// a missing one on the message line.
inline void put_built_omsg(const std::filesystem::path& drive) {
  if (!std::filesystem::exists(drive / "o.msg")) std::filesystem::copy_file(OMBREL_BUILT_OMSG, drive / "o.msg");
}
#endif

inline void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline std::uint16_t get16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// The text of test card `r` of a card file: a new card with "Card r" (and
// the letter of r) at the start of the line 0 field that holds the name.
inline CardText test_card(CardFileCode code, int r) {
  CardText t{};
  card_text_new(code, t);
  std::string label = "Card " + std::to_string(r);
  int column = (code == kOutMessages || code == kInMessages) ? 21 : (code == kCalendar ? 33 : 0);
  std::memcpy(t.data() + column, label.data(), label.size());
  return t;
}

// key1 of every test card's name ('card', the first four characters of
// "Card r"): test cards in record order are in name order.
inline constexpr std::int32_t kCardNameKey = 0x63617264;

struct CdsEntry {
  std::int32_t key1;
  std::uint32_t key2;
  int record;
  bool speech;
};

// A .cds file: header words, `slots` card texts, the index entries.
inline Bytes cds_bytes(CardFileCode code, int slots, const std::vector<CdsEntry>& active,
                       const std::vector<CdsEntry>& removed, std::uint16_t state) {
  Bytes b(32, 0);
  put16(b, 0, static_cast<std::uint16_t>(slots));
  put16(b, 2, static_cast<std::uint16_t>(active.size()));
  put16(b, 4, static_cast<std::uint16_t>(removed.size()));
  put16(b, 6, state);
  for (int r = 0; r < slots; ++r) {
    CardText t = test_card(code, r);
    b.insert(b.end(), t.begin(), t.end());
  }
  auto add = [&](const CdsEntry& e) {
    auto k1 = static_cast<std::uint32_t>(e.key1);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(k1 >> (8 * i)));
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(e.key2 >> (8 * i)));
    auto w = static_cast<std::uint16_t>((e.record << 1) | (e.speech ? 1 : 0));
    b.push_back(static_cast<std::uint8_t>(w));
    b.push_back(static_cast<std::uint8_t>(w >> 8));
  };
  for (const auto& e : active) add(e);
  for (const auto& e : removed) add(e);
  return b;
}

// Record numbers of a list, in order.
inline std::vector<int> list_records(int list) {
  std::vector<int> out;
  for (int i = 0; i < index_length(list); ++i) out.push_back(entry_record(index_at(list, i)));
  return out;
}

// Runs `body` expecting it to end the program; returns the recorded error.
inline SystemErrorState expect_program_end(const std::function<void()>& body) {
  g_system_error = SystemErrorState{};
  bool ended = false;
  try {
    body();
  } catch (const ProgramExit&) {
    ended = true;
  }
  EXPECT_TRUE(ended) << "the program did not end";
  SystemErrorState seen = g_system_error;
  g_system_error = SystemErrorState{};
  return seen;
}

// Runs `body` in a forked child; its int result is the exit status (a
// ProgramExit becomes 100 + status, a crash shows as a signal). Returns the
// child's wait status.
inline int run_in_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int code;
    try {
      code = body();
    } catch (const ProgramExit& e) {
      code = 100 + e.status;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

inline int child_exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status); }

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dos_reset();
    managed_reset();
    index_reset();
    card_files_reset();
    card_file_hooks_register();
    c = harness.temp_drive_c();
  }
  void TearDown() override { dos_reset(); }

  std::filesystem::path cds_path(CardFileCode code) const { return c / kCardFileNames[static_cast<std::size_t>(code / 2)]; }

  Harness harness;
  std::filesystem::path c;
};
