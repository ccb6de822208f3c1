// A full disk while a left card is written, on the real program in tmux:
// the card file lies on a small tmpfs, in a mount namespace of its own
// (needs the right to mount; skipped otherwise), filled up to the last
// page. A card's slot overwrites bytes the file already has, so to meet a
// full disk the write must need a page the file does not have: the Phone
// Book is sparse there (a hole punched into it, as a copy made sparse
// leaves it), and the card whose notes lie in the hole is the one left.
//
// System Error 144 must show after the terminal is given back, and at the
// next start (with space again) every card saved before is intact.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/phone_book_cards.h"
#include "tests/private_tmpfs.h"

namespace {
namespace fs = std::filesystem;

constexpr char kWhen[] = "1985-05-15 10:00:00";
constexpr int kWaitMs = 20000;
constexpr int kPage = 4096;
// Slot 13 runs from byte 3984 to 4288: its line 0 and the start of line 1
// lie in the file's first page, the rest in the second, which is the hole.
// 27 slots put the index in the third page; the first 14 are the cards.
constexpr int kHoleCard = (kPage - 32) / kCardTextSize;
constexpr int kSlots = (2 * kPage - 32) / kCardTextSize + 1;
constexpr int kCards = kHoleCard + 1;

// Steps of the child, as its exit code: 0 all passed.
enum Step : int {
  kPassed = 0,
  kNotPermitted = kMountNotPermitted,
  kFirstScreen = 10,
  kSavedRoll,
  kToHoleCard,
  kNoSystemError,
  kSecondScreen,
  kSecondExit,
  kFixture,
};

int child_scenario(const fs::path& full, const fs::path& out, const std::string& binary) {
  if (!mount_private_tmpfs(full, "size=64k")) {
    return kNotPermitted;
  }
  std::vector<Text> texts;
  for (int r = 0; r < kSlots; ++r) texts.push_back(card_named(numbered((r + 1) * 1000)));
  write_file(full / "phbook.cds", phone_book_bytes(texts, kCards));
  for (const char* name : kCardFileNames) {
    if (std::string(name) == "phbook.cds") continue;
    Bytes empty(32, 0);
    put16(empty, 6, kClosedCleanly);
    write_file(full / name, empty);
  }
  {
    int fd = ::open((full / "phbook.cds").c_str(), O_RDWR);
    if (fd < 0 || fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, kPage, kPage) != 0) return kFixture;
    ::close(fd);
  }
  // Every free page taken.
  {
    std::ofstream filler(full / "filler", std::ios::binary);
    std::string block(kPage, 'f');
    while (filler.write(block.data(), kPage) && filler.flush()) {
    }
  }
  fs::copy_file(full / "phbook.cds", out / "before.cds", fs::copy_options::overwrite_existing);

  TmuxServer tmux;
  tmux.start("first", full, binary, kWhen);
  // A failed step leaves the screen it saw for the test to show.
  auto fail = [&](int step, const std::string& session) {
    std::ofstream seen(out / "screen.txt");
    seen << screen_dump(tmux.capture(session));
    return step;
  };
  auto at_front = [&](const std::string& session, const std::string& name) {
    return tmux.wait(session, [&](const std::vector<std::string>& r) {
      return front_name(r) == name && phone_book_shown(r);
    }, kWaitMs);
  };
  if (!at_front("first", numbered(1000))) return fail(kFirstScreen, "first");
  // A saved step: notes typed on the first card, then a roll.
  tmux.keys("first", "Home Home Down");
  tmux.literal("first", "Saved before");
  tmux.keys("first", "PageDown");
  if (!at_front("first", numbered(2000))) return fail(kSavedRoll, "first");
  // Back past the first card to the last one, whose notes lie in the hole.
  // One roll key at a time: the display takes a PgUp that is already
  // waiting as part of the same roll.
  tmux.keys("first", "PageUp");
  if (!at_front("first", numbered(1000))) return fail(kToHoleCard, "first");
  tmux.keys("first", "PageUp");
  if (!at_front("first", numbered(kCards * 1000))) return fail(kToHoleCard, "first");
  tmux.keys("first", "Home Home Down");
  tmux.literal("first", "Lost");
  tmux.keys("first", "PageDown");
  std::vector<std::string> rows;
  bool ended = tmux.wait("first", [&](const std::vector<std::string>& r) {
    rows = r;
    return shows(r, kProgramEnded);
  }, kWaitMs);
  std::string alternate = tmux.tmux("display -p -t first '#{alternate_on}'");
  rows = tmux.capture("first");
  {
    std::ofstream seen(out / "screen.txt");
    seen << "alternate screen: " << alternate << screen_dump(rows);
  }
  if (!ended) return kNoSystemError;
  fs::copy_file(full / "phbook.cds", out / "after.cds", fs::copy_options::overwrite_existing);

  // The next start, with space again.
  fs::remove(full / "filler");
  tmux.start("second", full, binary, kWhen);
  if (!tmux.wait("second", [&](const std::vector<std::string>& r) {
        return shows(r, "System Error") || phone_book_shown(r);
      }, kWaitMs) ||
      shows(tmux.capture("second"), "System Error")) {
    return fail(kSecondScreen, "second");
  }
  tmux.keys("second", "Escape");
  if (!tmux.wait("second", [](const std::vector<std::string>& r) { return shows(r, "Exit to DOS:  Are you sure?"); },
                 kWaitMs)) {
    return fail(kSecondExit, "second");
  }
  tmux.keys("second", "y");
  if (!tmux.wait("second", [&](const std::vector<std::string>& r) {
        return shows(r, std::string(kProgramEnded) + "0");
      }, kWaitMs)) {
    return kSecondExit;
  }
  fs::copy_file(full / "phbook.cds", out / "next.cds", fs::copy_options::overwrite_existing);
  return kPassed;
}

class FullDiskLeave : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
    if (!have_tool("tmux") || !have_tool("faketime")) GTEST_SKIP() << "tmux and faketime are needed";
    if (sysconf(_SC_PAGESIZE) != kPage) GTEST_SKIP() << "the sparse card file is laid out for 4 KiB pages";
  }
  static std::string program_binary() {
    const char* b = std::getenv("OMBREL_BINARY");
    return b ? b : "";
  }
};

TEST_F(FullDiskLeave, SystemError144AfterTheTerminalAndSavedCardsIntact) {
  fs::path full = c / "FULL";
  fs::path out = c / "OUT";
  fs::create_directories(full);
  fs::create_directories(out);
  int status = run_in_child([&] { return child_scenario(full, out, program_binary()); });
  if (child_exit_code(status) == kNotPermitted) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  std::ifstream seen_file(out / "screen.txt");
  std::string seen((std::istreambuf_iterator<char>(seen_file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(child_exit_code(status), kPassed) << seen;

  // The program ended with System Error 144 (status 3), the message on
  // the normal screen after the terminal was given back.
  EXPECT_EQ(seen.rfind("alternate screen: 0", 0), 0u) << seen;
  EXPECT_NE(seen.find("System Error 144, 0\n" + std::string(kProgramEnded) + "3"), std::string::npos) << seen;

  // Every card but the one being written is as it was before the run, the
  // first card with the notes saved on it.
  Opened before = open_copy(out, "before.cds");
  ASSERT_EQ(before.result, kCardFileOpened);
  ASSERT_EQ(before.cards.size(), static_cast<std::size_t>(kCards));
  Text saved = before.cards[0];
  saved.replace(kCardLineSize, 12, "Saved before");
  for (const char* file : {"after.cds", "next.cds"}) {
    SCOPED_TRACE(file);
    Opened now = open_copy(out, file);
    ASSERT_EQ(now.result, kCardFileOpened);
    ASSERT_EQ(now.cards.size(), static_cast<std::size_t>(kCards));
    EXPECT_EQ(now.cards[0], saved);
    for (int i = 1; i < kHoleCard; ++i) EXPECT_EQ(now.cards[static_cast<std::size_t>(i)], before.cards[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(name_of(now.cards[kHoleCard]), numbered(kCards * 1000));
  }
}
}  // namespace
