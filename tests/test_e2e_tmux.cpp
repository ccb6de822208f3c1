// The real program on a real terminal: tmux with an 80 x 25 pane, the clock
// set with faketime. These tests drive the binary that the build made.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dates/date_value.h"
#include "tests/test_card_cards.h"
#include "tests/test_card_fixture.h"
#include "tests/tmux_pane.h"

namespace {
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

constexpr char kExitQuestion[] = "Exit to DOS:  Are you sure?   Yes   No";

// The words that start the program with its clock at `when`, running on:
// libfaketime preloaded directly, as TmuxServer does (the faketime wrapper
// keeps a semaphore named by its process id, which a wrapper ended by a
// signal leaves behind for a later process of that id to fail on), or the
// wrapper where the library is not where Debian puts it.
std::string at_time(const std::string& when) {
  if (std::filesystem::exists(kLibFaketime)) return std::string("LD_PRELOAD=") + kLibFaketime + " FAKETIME='@" + when + "' ";
  return "faketime '" + when + "' ";
}

bool have(const char* tool) { return run(std::string("command -v ") + tool + " 2>/dev/null").size() > 0; }

struct Pane {
  std::string socket;
  std::string session = "e2e";
  std::filesystem::path dir;

  Pane() {
    static int counter = 0;
    socket = "ombrel-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    dir = std::filesystem::temp_directory_path() / socket;
    std::filesystem::create_directories(dir);
    // A plain shell in the pane, so the terminal state after the program
    // ends can be read back.
    // libfaketime is preloaded ahead of the sanitizer runtime of a
    // sanitizer build, which would refuse to start without this option.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asan_options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    run("tmux -L " + socket + " -f /dev/null new-session -d -s " + session + " -x 80 -y 25 -c " + dir.string() +
        " 'env -i PATH=/usr/bin:/bin TERM=tmux-256color HOME=" + dir.string() + " OMBREL_NO_BANNER=1 ASAN_OPTIONS=" +
        asan_options +
        " bash --norc --noprofile'");
    run("tmux -L " + socket + " set -g status off");
  }
  ~Pane() {
    run("tmux -L " + socket + " kill-server 2>/dev/null");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void keys(const std::string& args) { run("tmux -L " + socket + " send-keys -t " + session + " " + args); }
  std::vector<std::string> capture() {
    std::string text = run("tmux -L " + socket + " capture-pane -p -t " + session);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string row(int r) {
    auto lines = capture();
    return r < static_cast<int>(lines.size()) ? lines[r] : std::string();
  }
  bool wait_for_row(int r, const std::string& text, int column, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      // Columns count characters: the frame's box lines are several bytes
      // each in UTF-8.
      std::string line = row(r);
      std::size_t at = 0;
      for (int skipped = 0; skipped < column && at < line.size(); ++skipped) {
        do ++at;
        while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80);
      }
      if (line.size() >= at + text.size() && line.compare(at, text.size(), text) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The program's process under the pane's shell (see descendant_running).
  pid_t program_pid(const std::string& program) {
    std::string shell = run("tmux -L " + socket + " display -p -t " + session + " '#{pane_pid}'");
    return descendant_running(static_cast<pid_t>(std::atoi(shell.c_str())), program);
  }
  bool wait_for_file(const std::filesystem::path& file, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (std::filesystem::exists(file) && std::filesystem::file_size(file) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

std::string binary() {
  const char* b = std::getenv("OMBREL_BINARY");
  return b ? b : "";
}

// Types into the pane's shell the command that runs the program with its
// clock at `when`, then writes its exit status to the file "status", then
// runs `after` (a shell command), if any.
void run_program(Pane& pane, const std::string& when = "1985-05-15 10:00:00", const std::string& after = "") {
  pane.keys("\"" + at_time(when) + binary() + "; echo EXIT=\\$? > status" + (after.empty() ? "" : "; " + after) +
            "\" Enter");
}
}  // namespace

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
    if (!have("tmux") || !have("faketime")) GTEST_SKIP() << "tmux and faketime are needed (apt-get install tmux faketime)";
  }
};

TEST_F(EndToEnd, ClockOnStatusLineRunsAndExitRestoresTerminal) {
  Pane pane;
  // Start two seconds before the minute ends: the status line shows 10:00,
  // then turns to 10:01 by itself.
  run_program(pane, "1985-05-15 10:00:58", "stty -a > stty");
  ASSERT_TRUE(pane.wait_for_row(14, "Wed 5-15-85 10:00am", 11, 10000)) << pane.row(14);
  EXPECT_TRUE(pane.wait_for_row(14, "Wed 5-15-85 10:01am", 11, 10000)) << pane.row(14);
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for_row(15, kExitQuestion, 0, 10000)) << pane.row(15);
  pane.keys("y");
  ASSERT_TRUE(pane.wait_for_file(pane.dir / "stty", 10000));
  EXPECT_EQ(slurp(pane.dir / "status"), "EXIT=0\n");
  std::string stty = slurp(pane.dir / "stty");
  EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
  EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
  // Back on the normal screen: the shell's command line is visible again.
  bool seen = false;
  for (const std::string& line : pane.capture()) seen = seen || line.find("faketime") != std::string::npos;
  EXPECT_TRUE(seen);
}

TEST_F(EndToEnd, StatusLineAtTenOClock) {
  Pane pane;
  run_program(pane);
  ASSERT_TRUE(pane.wait_for_row(14, "Wed 5-15-85 10:00am", 11, 10000)) << pane.row(14);
  EXPECT_TRUE(pane.wait_for_row(14, "Phone Book", 33, 1000)) << pane.row(14);
  EXPECT_TRUE(pane.wait_for_row(9, "No Phone Book Entries", 1, 1000)) << pane.row(9);
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for_row(15, kExitQuestion, 0, 10000)) << pane.row(15);
  pane.keys("y");
  ASSERT_TRUE(pane.wait_for_file(pane.dir / "status", 10000));
  EXPECT_EQ(slurp(pane.dir / "status"), "EXIT=0\n");
}

// Start in an empty directory, roll, switch files and come back, exit: the
// five card files exist, closed cleanly, and o.cnf holds its 76 bytes.
TEST_F(EndToEnd, EmptyDirectoryRollSwitchExit) {
  Pane pane;
  run_program(pane);
  ASSERT_TRUE(pane.wait_for_row(9, "No Phone Book Entries", 1, 10000)) << pane.row(9);
  pane.keys("PageDown");
  pane.keys("PageUp");
  pane.keys("F2");
  ASSERT_TRUE(pane.wait_for_row(15, "Card file?   Phonebook", 0, 5000)) << pane.row(15);
  pane.keys("c");
  ASSERT_TRUE(pane.wait_for_row(14, "Calendar", 33, 5000)) << pane.row(14);
  EXPECT_TRUE(pane.wait_for_row(9, "No Calendar Entries", 1, 1000)) << pane.row(9);
  pane.keys("F2");
  ASSERT_TRUE(pane.wait_for_row(15, "Card file?", 0, 5000)) << pane.row(15);
  pane.keys("i");
  ASSERT_TRUE(pane.wait_for_row(9, "No Incoming Messages", 1, 5000)) << pane.row(9);
  // Alt-F2: back to the Calendar.
  pane.keys("M-F2");
  ASSERT_TRUE(pane.wait_for_row(14, "Calendar", 33, 5000)) << pane.row(14);
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for_row(15, kExitQuestion, 0, 5000)) << pane.row(15);
  pane.keys("y");
  ASSERT_TRUE(pane.wait_for_file(pane.dir / "status", 10000));
  EXPECT_EQ(slurp(pane.dir / "status"), "EXIT=0\n");
  for (const char* name : kCardFileNames) {
    Bytes cds = read_file(pane.dir / name);
    ASSERT_EQ(cds.size(), 32u) << name;
    EXPECT_EQ(get16(cds, 6), 0xFFFE) << name;
  }
  EXPECT_EQ(read_file(pane.dir / "o.cnf").size(), 76u);
}

// A Phone Book of three cards: PgDn and PgUp show the next and the previous
// card, round the ends.
TEST_F(EndToEnd, RollThroughThreeCards) {
  Pane pane;
  std::vector<CdsEntry> active;
  for (int r = 0; r < 3; ++r) active.push_back(CdsEntry{0, 0xAAAAAAAA, r, false});
  write_file(pane.dir / "phbook.cds", cds_bytes(kPhoneBook, 3, active, {}, 0xFFFE));
  run_program(pane);
  ASSERT_TRUE(pane.wait_for_row(9, "Card 0", 1, 10000)) << pane.row(9);
  EXPECT_TRUE(pane.wait_for_row(7, "Card 1", 2, 1000)) << pane.row(7);
  pane.keys("PageDown");
  ASSERT_TRUE(pane.wait_for_row(9, "Card 1", 1, 5000)) << pane.row(9);
  pane.keys("PageDown");
  ASSERT_TRUE(pane.wait_for_row(9, "Card 2", 1, 5000)) << pane.row(9);
  EXPECT_TRUE(pane.wait_for_row(7, "Card 0", 2, 1000)) << pane.row(7);
  pane.keys("PageUp");
  ASSERT_TRUE(pane.wait_for_row(9, "Card 1", 1, 5000)) << pane.row(9);
  pane.keys("PageUp");
  ASSERT_TRUE(pane.wait_for_row(9, "Card 0", 1, 5000)) << pane.row(9);
  pane.keys("PageUp");
  ASSERT_TRUE(pane.wait_for_row(9, "Card 2", 1, 5000)) << pane.row(9);
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for_row(15, kExitQuestion, 0, 5000)) << pane.row(15);
  pane.keys("y");
  ASSERT_TRUE(pane.wait_for_file(pane.dir / "status", 10000));
  EXPECT_EQ(get16(read_file(pane.dir / "phbook.cds"), 6), 0xFFFE);
}

// A date typed on a Calendar card is read and written back in its
// canonical form when the card is left.
TEST_F(EndToEnd, CalendarDateIsRewrittenWhenTheCardIsLeft) {
  Pane pane;
  write_file(pane.dir / "calndr.cds", cds_bytes(kCalendar, 1, {CdsEntry{0, 0, 0, false}}, {}, 0xFFFE));
  run_program(pane);
  ASSERT_TRUE(pane.wait_for_row(14, "10:00am", 23, 10000)) << pane.row(14);
  pane.keys("F2");
  ASSERT_TRUE(pane.wait_for_row(15, "Card file?", 0, 5000)) << pane.row(15);
  pane.keys("c");
  ASSERT_TRUE(pane.wait_for_row(9, "Card 0", 34, 5000)) << pane.row(9);
  pane.keys("-l 'next fri 3pm'");
  ASSERT_TRUE(pane.wait_for_row(9, "next fri 3pm", 1, 5000)) << pane.row(9);
  pane.keys("PageDown");
  ASSERT_TRUE(pane.wait_for_row(9, "Fri 5-24-85 3:00pm ", 1, 5000)) << pane.row(9);
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for_row(15, kExitQuestion, 0, 5000)) << pane.row(15);
  pane.keys("y");
  ASSERT_TRUE(pane.wait_for_file(pane.dir / "status", 10000));
  Bytes cds = read_file(pane.dir / "calndr.cds");
  ASSERT_GE(cds.size(), 32u + 304u);
  EXPECT_EQ(std::string(cds.begin() + 32, cds.begin() + 32 + 18), "Fri 5-24-85 3:00pm");
}

// The calendar page under a Calendar card: the month of its date with the
// day marked (the block and the card's letter) and the appointment on the
// day page; Alt-D moves the date a day on with the cursor keys, and the
// page follows. Another card file shows its help page in place of it.
TEST_F(EndToEnd, CalendarPageAndDateChange) {
  Pane pane;
  CardText t;
  card_text_new(kCalendar, t);
  const std::string date = "Tue 5-28-85 3:00pm";
  std::memcpy(t.data(), date.data(), date.size());
  t[kCalendarLetter] = 'a';
  std::memcpy(t.data() + kCalendarDescription, "Dentist", 7);
  Bytes b = cds_bytes(kCalendar, 0, {}, {}, 0xFFFE);
  put16(b, 0, 1);
  put16(b, 2, 1);
  b.insert(b.end(), t.begin(), t.end());
  IndexEntry e;
  e.key1 = static_cast<std::int32_t>(static_cast<std::uint32_t>('a') << 24);  // the letter before its field mark
  e.key2 = date_make(1985, 5, 28, 15, 0);
  std::uint8_t raw[kIndexEntryBytes];
  index_entry_encode(e, raw);
  b.insert(b.end(), raw, raw + kIndexEntryBytes);
  write_file(pane.dir / "calndr.cds", b);

  run_program(pane);
  ASSERT_TRUE(pane.wait_for_row(14, "10:00am", 23, 10000)) << pane.row(14);
  pane.keys("F2");
  ASSERT_TRUE(pane.wait_for_row(15, "Card file?", 0, 5000)) << pane.row(15);
  pane.keys("c");
  ASSERT_TRUE(pane.wait_for_row(9, date, 1, 5000)) << pane.row(9);
  ASSERT_TRUE(pane.wait_for_row(16, "Tue 5-28-85", 6, 5000)) << pane.row(16);
  EXPECT_EQ(pane_text(pane.row(16), 44, 8), "May 1985");
  EXPECT_EQ(pane_text(pane.row(17), 23, 9), "\u2502  Sun  \u2502");
  EXPECT_EQ(pane_text(pane.row(18), 48, 2), "01");
  EXPECT_EQ(pane_text(pane.row(22), 40, 4), "28\u25A0a");  // the block and the letter
  EXPECT_EQ(pane_text(pane.row(19), 12, 4), " 3\u2502a");   // 3 pm on the day page
  // The day's number stands out: tmux starts a style just before it and
  // ends it just after; the day before it has none.
  auto styled_row = [&pane](int r) {
    return run("tmux -L " + pane.socket + " capture-pane -e -p -t " + pane.session + " -S " + std::to_string(r) + " -E " +
               std::to_string(r));
  };
  const std::string row22 = styled_row(22);
  EXPECT_NE(row22.find("m28\x1b["), std::string::npos) << row22;
  EXPECT_EQ(row22.find("m27"), std::string::npos) << row22;

  pane.keys("M-d");
  ASSERT_TRUE(pane.wait_for_row(15, "Choose date with cursor keys", 0, 5000)) << pane.row(15);
  pane.keys("Right");
  ASSERT_TRUE(pane.wait_for_row(16, "Wed 5-29-85", 6, 5000)) << pane.row(16);
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for_row(15, "Now choose time with cursor keys", 0, 5000)) << pane.row(15);
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for_row(15, "Set Alarm for this appointment?   No   Yes", 0, 5000)) << pane.row(15);
  pane.keys("n");
  ASSERT_TRUE(pane.wait_for_row(9, "Wed 5-29-85 3:00pm", 1, 5000)) << pane.row(9);
  EXPECT_TRUE(pane.wait_for_row(22, "29\u25A0a", 48, 5000)) << pane.row(22);
  EXPECT_EQ(pane_text(pane.row(22), 40, 4), "28  ");

  pane.keys("F2");
  ASSERT_TRUE(pane.wait_for_row(15, "Card file?", 0, 5000)) << pane.row(15);
  pane.keys("p");
  ASSERT_TRUE(pane.wait_for_row(9, "No Phone Book Entries", 1, 5000)) << pane.row(9);
  // The Phone Book's help page in place of the calendar page.
  EXPECT_TRUE(pane.wait_for_row(16, "PHONE BOOK", 33, 5000)) << pane.row(16);
  for (int r = 16; r <= 24; ++r) EXPECT_EQ(pane.row(r).find("May 1985"), std::string::npos) << r << ": " << pane.row(r);
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for_row(15, kExitQuestion, 0, 5000)) << pane.row(15);
  pane.keys("y");
  ASSERT_TRUE(pane.wait_for_file(pane.dir / "status", 10000));
  Bytes cds = read_file(pane.dir / "calndr.cds");
  ASSERT_GE(cds.size(), 32u + 304u);
  EXPECT_EQ(std::string(cds.begin() + 32, cds.begin() + 32 + 18), "Wed 5-29-85 3:00pm");
}

TEST_F(EndToEnd, NotATerminalIsRefused) {
  std::string out = run(binary() + " </dev/null 2>&1 >/dev/null; echo status=$?");
  EXPECT_NE(out.find("terminal"), std::string::npos) << out;
  EXPECT_NE(out.find("status=1"), std::string::npos) << out;
}

// SIGHUP (the terminal closed) saves: the card files end closed cleanly,
// o.cnf is written, the terminal gets its modes back, the status is 0.
TEST_F(EndToEnd, HangupSavesCardFilesAndRestoresTerminal) {
  Pane pane;
  run_program(pane, "1985-05-15 10:00:00", "stty -a > stty");
  ASSERT_TRUE(pane.wait_for_row(14, "10:00am", 23, 10000)) << pane.row(14);
  // Calendar opened too, and still open: its state word is 0 on disk.
  pane.keys("F2");
  ASSERT_TRUE(pane.wait_for_row(15, "Card file?", 0, 5000)) << pane.row(15);
  pane.keys("c");
  ASSERT_TRUE(pane.wait_for_row(14, "Calendar", 33, 5000)) << pane.row(14);
  EXPECT_EQ(get16(read_file(pane.dir / "calndr.cds"), 6), 0);
  // Only the program itself, not the faketime wrapper around it.
  pid_t pid = pane.program_pid(binary());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  ASSERT_TRUE(pane.wait_for_file(pane.dir / "stty", 10000));
  EXPECT_EQ(slurp(pane.dir / "status"), "EXIT=0\n");
  EXPECT_NE(slurp(pane.dir / "stty").find(" icanon"), std::string::npos);
  for (const char* name : kCardFileNames) EXPECT_EQ(get16(read_file(pane.dir / name), 6), 0xFFFE) << name;
  EXPECT_EQ(read_file(pane.dir / "o.cnf").size(), 76u);
}

// Killed outright (kill -9), the program leaves its card files open; the
// next start restores them and the notice is on its first card screen.
TEST_F(EndToEnd, ImproperExitNoticeAfterAKill) {
  Pane pane;
  std::vector<CdsEntry> active;
  for (int r = 0; r < 2; ++r) active.push_back(CdsEntry{kCardNameKey, 0xAAAAAAAA, r, false});
  write_file(pane.dir / "phbook.cds", cds_bytes(kPhoneBook, 2, active, {}, 0xFFFE));
  const std::string start = at_time("1985-05-15 10:00:00") + binary();
  pane.keys("\"" + start + "; " + start + "; echo EXIT=\\$? > status\" Enter");
  ASSERT_TRUE(pane.wait_for_row(9, "Card 0", 1, 10000)) << pane.row(9);
  EXPECT_EQ(pane.row(15).find("Improper exit"), std::string::npos) << pane.row(15);
  pid_t first = pane.program_pid(binary());
  ASSERT_GT(first, 0);
  ASSERT_EQ(kill(first, SIGKILL), 0);
  // The second start, in the same pane.
  ASSERT_TRUE(pane.wait_for_row(15, "Improper exit. Restoring cards. Check removed cards & periodic calendar dates.", 0,
                                10000))
      << pane.row(15);
  EXPECT_TRUE(pane.wait_for_row(9, "Card 0", 1, 1000)) << pane.row(9);
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for_row(15, kExitQuestion, 0, 5000)) << pane.row(15);
  pane.keys("y");
  ASSERT_TRUE(pane.wait_for_file(pane.dir / "status", 10000));
  EXPECT_EQ(get16(read_file(pane.dir / "phbook.cds"), 6), 0xFFFE);
}

// Dictation cards in a file left open by a run that was stopped: the
// re-check at the next start keys them again but keeps the date and time
// each card last changed; a card then typed on and left gets the time of
// now.
TEST_F(EndToEnd, DictationStampsSurviveTheRecheckAfterAnImproperExit) {
  Pane pane;
  const std::string old_stamp = "Mon 1-07-85 9:00am  ";
  std::vector<CardText> cards = {
      card_with(kDictation, {{0, "Adams memo"}, {21, old_stamp}}),
      card_with(kDictation, {{0, "Baker memo"}, {21, old_stamp}}),
  };
  write_file(pane.dir / "dictat.cds", cds_of_cards(kDictation, cards, 0));
  run_program(pane);
  ASSERT_TRUE(pane.wait_for_row(15, "Improper exit.", 0, 10000)) << pane.row(15);
  pane.keys("F2 d");
  ASSERT_TRUE(pane.wait_for_row(9, "Adams memo", 1, 5000)) << pane.row(9);
  EXPECT_TRUE(pane.wait_for_row(9, old_stamp, 22, 1000)) << pane.row(9);
  pane.keys("PageDown");
  ASSERT_TRUE(pane.wait_for_row(9, "Baker memo", 1, 5000)) << pane.row(9);
  pane.keys("Down");
  pane.keys("-l 'call back'");
  ASSERT_TRUE(pane.wait_for_row(10, "call back", 1, 5000)) << pane.row(10);
  pane.keys("PageDown Escape");
  ASSERT_TRUE(pane.wait_for_row(15, kExitQuestion, 0, 5000)) << pane.row(15);
  pane.keys("y");
  ASSERT_TRUE(pane.wait_for_file(pane.dir / "status", 10000));
  Bytes cds = read_file(pane.dir / "dictat.cds");
  ASSERT_GE(cds.size(), 32u + 2 * 304);
  auto stamp = [&](int slot) { return std::string(cds.begin() + 32 + slot * 304 + 21, cds.begin() + 32 + slot * 304 + 41); };
  EXPECT_EQ(stamp(0), old_stamp);
  EXPECT_EQ(stamp(1).substr(0, 16), "Wed 5-15-85 10:0") << stamp(1);
}

// A new Phone Book card typed on the real terminal: F7, the name, the
// number and the id code, PgDn away, exit, start again. The card is
// there, keyed (the id code in keypad digits) and sorted among the others.
TEST_F(EndToEnd, InsertedCardIsThereAtTheNextStart) {
  Pane pane;
  std::vector<CdsEntry> active;
  for (int r = 0; r < 2; ++r) active.push_back(CdsEntry{kCardNameKey, 0xAAAAAAAA, r, false});
  write_file(pane.dir / "phbook.cds", cds_bytes(kPhoneBook, 2, active, {}, 0xFFFE));
  const std::string start = at_time("1985-05-15 10:00:00") + binary();
  pane.keys("\"" + start + "; echo EXIT=\\$? > status1; " + start + "; echo EXIT=\\$? > status\" Enter");
  ASSERT_TRUE(pane.wait_for_row(9, "Card 0", 1, 10000)) << pane.row(9);
  pane.keys("F7");
  ASSERT_TRUE(pane.wait_for_row(7, "Card 0", 2, 5000)) << pane.row(7);
  pane.keys("Adams Tab 555-1234 Tab Tab JOHN");
  ASSERT_TRUE(pane.wait_for_row(9, "JOHN", 64, 5000)) << pane.row(9);
  pane.keys("PageDown");
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for_row(15, kExitQuestion, 0, 5000)) << pane.row(15);
  pane.keys("y");
  ASSERT_TRUE(pane.wait_for_file(pane.dir / "status1", 10000));
  EXPECT_EQ(slurp(pane.dir / "status1"), "EXIT=0\n");

  // The second start: three cards, the new one first in name order.
  ASSERT_TRUE(pane.wait_for_row(9, "Adams", 1, 10000)) << pane.row(9);
  EXPECT_TRUE(pane.wait_for_row(9, "555-1234", 22, 1000)) << pane.row(9);
  EXPECT_TRUE(pane.wait_for_row(9, "5646", 64, 1000)) << pane.row(9);
  EXPECT_TRUE(pane.wait_for_row(7, "Card 0", 2, 1000)) << pane.row(7);
  EXPECT_TRUE(pane.wait_for_row(5, "Card 1", 3, 1000)) << pane.row(5);
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for_row(15, kExitQuestion, 0, 5000)) << pane.row(15);
  pane.keys("y");
  ASSERT_TRUE(pane.wait_for_file(pane.dir / "status", 10000));
  Bytes cds = read_file(pane.dir / "phbook.cds");
  ASSERT_EQ(get16(cds, 0), 3);
  ASSERT_EQ(get16(cds, 2), 3);
  IndexEntry first = index_entry_decode(cds.data() + 32 + 3 * 304);
  EXPECT_EQ(entry_record(first), 2);
  EXPECT_EQ(first.key2, 0x5646AAAAu);
  EXPECT_EQ(first.key1, 0x6164616D);  // "adam"
}

// A Calendar card whose stored date has a period code the program never
// writes (a hand-edited file) is taken as a card without a date: removed
// and brought back by Alt-F1, it is in front again and the program runs on.
TEST_F(EndToEnd, UndoOfACardWithADamagedStoredDate) {
  Pane pane;
  const DateTime damaged = 0x60000000u | date_make(1985, 5, 1, 9, 0);
  write_file(pane.dir / "calndr.cds",
             cds_bytes(kCalendar, 2, {CdsEntry{0, damaged, 0, false}, CdsEntry{0, date_make(1985, 6, 2, 9, 0), 1, false}},
                       {}, 0xFFFE));
  run_program(pane);
  ASSERT_TRUE(pane.wait_for_row(14, "10:00am", 23, 10000)) << pane.row(14);
  pane.keys("F2");
  ASSERT_TRUE(pane.wait_for_row(15, "Card file?", 0, 5000)) << pane.row(15);
  pane.keys("c");
  // The Calendar opens at today's appointments; the undated card is before.
  ASSERT_TRUE(pane.wait_for_row(9, "Card 1", 34, 5000)) << pane.row(9);
  pane.keys("PageUp");
  ASSERT_TRUE(pane.wait_for_row(9, "Card 0", 34, 5000)) << pane.row(9);
  pane.keys("F8");
  ASSERT_TRUE(pane.wait_for_row(15, "Remove front card:", 0, 5000)) << pane.row(15);
  pane.keys("y");
  ASSERT_TRUE(pane.wait_for_row(9, "Card 1", 34, 5000)) << pane.row(9);
  pane.keys("M-F1");
  ASSERT_TRUE(pane.wait_for_row(9, "Card 0", 34, 5000)) << pane.row(0) << "\n" << pane.row(9);
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for_row(15, kExitQuestion, 0, 5000)) << pane.row(15);
  pane.keys("y");
  ASSERT_TRUE(pane.wait_for_file(pane.dir / "status", 10000));
  EXPECT_EQ(slurp(pane.dir / "status"), "EXIT=0\n");
  Bytes cds = read_file(pane.dir / "calndr.cds");
  ASSERT_EQ(get16(cds, 2), 2);
  IndexEntry first = index_entry_decode(cds.data() + 32 + 2 * 304);
  EXPECT_EQ(entry_record(first), 0);
  EXPECT_EQ(first.key2, 0u);
}

// Letters beyond ASCII typed on the terminal (UTF-8) are stored as their
// code page 437 bytes, shown again as typed and found with F6; a character
// code page 437 does not have ("€") and the field mark's own shade block
// are not stored.
TEST_F(EndToEnd, AccentedLettersAreStoredShownAndFound) {
  Pane pane;
  std::vector<CdsEntry> active;
  for (int r = 0; r < 2; ++r) active.push_back(CdsEntry{0, 0xAAAAAAAA, r, false});
  write_file(pane.dir / "phbook.cds", cds_bytes(kPhoneBook, 2, active, {}, 0xFFFE));
  run_program(pane);
  ASSERT_TRUE(pane.wait_for_row(9, "Card 0", 1, 10000)) << pane.row(9);
  pane.keys("-l 'J\xc3\xbcrgen\xe2\x82\xac\xe2\x96\x92 \xc3\x89lodie'");
  ASSERT_TRUE(pane.wait_for_row(9, "J\xc3\xbcrgen \xc3\x89lodie ", 1, 5000)) << pane.row(9);
  pane.keys("PageDown");
  ASSERT_TRUE(pane.wait_for_row(9, "Card 1", 1, 5000)) << pane.row(9);
  pane.keys("F6");
  ASSERT_TRUE(pane.wait_for_row(15, "Find what?", 0, 5000)) << pane.row(15);
  pane.keys("-l '\xc3\x89lo'");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for_row(15, "Card found with: \xc3\x89lo", 0, 5000)) << pane.row(15);
  EXPECT_TRUE(pane.wait_for_row(9, "J\xc3\xbcrgen \xc3\x89lodie ", 1, 5000)) << pane.row(9);
  // The handset is lifted: a spoken notice follows the find, and an Esc
  // that stops it is used up there.
  bool asked = false;
  for (int tries = 0; tries < 3 && !asked; ++tries) {
    pane.keys("Escape");
    asked = pane.wait_for_row(15, kExitQuestion, 0, 3000);
  }
  ASSERT_TRUE(asked) << pane.row(15);
  pane.keys("y");
  ASSERT_TRUE(pane.wait_for_file(pane.dir / "status", 10000));
  const Bytes cds = read_file(pane.dir / "phbook.cds");
  const std::string bytes(cds.begin(), cds.end());
  EXPECT_NE(bytes.find("J\x81rgen \x90lodie       \xb1"), std::string::npos);
}

// The greeting of a run: the banner (its box, with the date, moving over
// the logo), a key, the introduction page, a key, the card screen. The key
// that ends each of them reaches no card. Then F1 on the card screen shows
// the next page of the help cycle, and F1 inside the exit question its help message
// from o.msg (beside the program in the build), the question still asked.
TEST_F(EndToEnd, BannerAndIntroductionAtTheStart) {
  Pane pane;
  pane.keys("\"OMBREL_NO_BANNER= " + at_time("1985-05-15 10:00:00") + binary() + "; echo EXIT=\\$? > status\" Enter");
  auto find = [&](const std::string& text) {
    auto lines = pane.capture();
    for (std::size_t r = 0; r < lines.size(); ++r) {
      if (lines[r].find(text) != std::string::npos) return static_cast<int>(r);
    }
    return -1;
  };
  auto wait_find = [&](const std::string& text) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (find(text) >= 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  ASSERT_TRUE(wait_find("Press any key to continue.")) << pane.row(0);
  ASSERT_TRUE(wait_find("Wednesday, May 15, 1985"));
  auto first = pane.capture();
  // The box moves on its own: a later capture differs.
  bool moved = false;
  for (int i = 0; i < 100 && !moved; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    moved = pane.capture() != first;
  }
  EXPECT_TRUE(moved);
  pane.keys("x");
  ASSERT_TRUE(pane.wait_for_row(24, "PRESS ANY KEY TO CONTINUE", 27, 10000)) << pane.row(24);
  EXPECT_EQ(find("Press any key to continue."), -1);
  pane.keys("y");
  ASSERT_TRUE(pane.wait_for_row(9, "No Phone Book Entries", 1, 10000)) << pane.row(9);
  EXPECT_TRUE(wait_find("ADDITIONAL HELP"));  // the first card file's help page
  pane.keys("F1");
  EXPECT_TRUE(wait_find("SUGGESTIONS")) << pane.row(16);
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for_row(15, kExitQuestion, 0, 5000)) << pane.row(15);
  pane.keys("F1");
  EXPECT_TRUE(wait_find("LEAVING OMBREL")) << pane.row(16);
  EXPECT_EQ(find(kExitQuestion), 15);
  pane.keys("y");
  ASSERT_TRUE(pane.wait_for_file(pane.dir / "status", 10000));
  EXPECT_EQ(slurp(pane.dir / "status"), "EXIT=0\n");
}

// Alt-F3 on the real terminal: the two answers typed, the record in o.dif
// with the start, the account and the value.
TEST_F(EndToEnd, TimeBillingAppendsToODif) {
  Pane pane;
  run_program(pane);
  ASSERT_TRUE(pane.wait_for_row(14, "Phone Book", 33, 10000)) << pane.row(14);
  pane.keys("M-F3");
  ASSERT_TRUE(pane.wait_for_row(15, "Account number?", 0, 5000)) << pane.row(15);
  pane.keys("12-34 Enter");
  ASSERT_TRUE(pane.wait_for_row(15, "Value?", 0, 5000)) << pane.row(15);
  pane.keys("-- -5 Enter");
  ASSERT_TRUE(pane.wait_for_file(pane.dir / "o.dif", 10000));
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for_row(15, kExitQuestion, 0, 5000)) << pane.row(15);
  pane.keys("y");
  ASSERT_TRUE(pane.wait_for_file(pane.dir / "status", 10000));
  const std::string dif = slurp(pane.dir / "o.dif");
  ASSERT_EQ(dif.size(), 153u + 98 + 11);
  EXPECT_EQ(dif.substr(44, 5), "00001");
  EXPECT_EQ(dif.substr(153 + 17, 16), "Wed 5-15-85 10:0");
  EXPECT_EQ(dif.substr(153 + 56, 15), "000000000012034");
  EXPECT_EQ(dif.substr(153 + 78, 15), "-00000000000005");
  EXPECT_EQ(dif.substr(dif.size() - 11), "-1,0\r\nEOD\r\n");
}
