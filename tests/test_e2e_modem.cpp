// The real program in tmux with a modem on a pseudo-terminal: the test
// holds the master end and passes the slave as --com1. The clock runs ten
// times as fast (faketime), so the 35-second wait for Esc and the
// 32-second redial pass in a few seconds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/phone_book_cards.h"
#include "tests/pty_modem.h"
#include "tests/program_pty.h"
#include "tests/test_startup_fixture.h"
#include "tests/tmux_pane.h"

namespace {
constexpr char kWhen[] = "1985-05-15 10:00:00 x10";

}  // namespace

TEST(EndToEndModem, F5DialsAndF5TwiceRedialsWithTheBlinkingAutoRedial) {
  if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
  if (!have_tool("tmux") || !have_tool("faketime")) GTEST_SKIP() << "tmux and faketime are needed";
  PtyModem modem;
  ASSERT_FALSE(modem.path.empty());
  struct TempDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("ombrel-e2e-modem-" + std::to_string(getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } temp;
  const std::filesystem::path& dir = temp.path;
  Text card = card_named("Smith");
  card.replace(kPhoneNumber, 8, "555-1234");
  write_file(dir / "phbook.cds", phone_book_bytes({card}));

  TmuxServer tmux;
  tmux.start("modem", dir, program_binary(), kWhen, "--com1 " + modem.path);
  auto row = [&](int r) { return tmux.capture("modem")[static_cast<std::size_t>(r)]; };
  ASSERT_TRUE(tmux.wait("modem", [](const auto& lines) { return pane_text(lines[9], 1, 5) == "Smith"; }, 20000))
      << row(9);

  // F5: the dial command on the serial line.
  tmux.keys("modem", "F5");
  std::size_t at = modem.wait_for("ATDT555-1234;\r", 0, 20000);
  ASSERT_NE(at, std::string::npos) << modem.seen;
  EXPECT_EQ(modem.seen.substr(0, at), "ATDT555-1234;\r");
  ASSERT_TRUE(tmux.wait("modem", [](const auto& lines) { return pane_text(lines[15], 53, 27) == "PICK UP PHONE AND PRESS ESC"; },
                        20000))
      << row(15);

  // F5 again while it waits: no Esc comes, so the dial is repeated.
  tmux.keys("modem", "F5");
  at = modem.wait_for("ATH\r", at, 30000);
  ASSERT_NE(at, std::string::npos) << modem.seen;
  ASSERT_TRUE(tmux.wait("modem", [](const auto& lines) { return pane_text(lines[15], 0, 27) == "Repeat dialing after delay."; },
                        20000))
      << row(15);

  // 32 seconds later: dialed again, with "AutoRedial" blinking in the title.
  std::size_t again = modem.wait_for("ATDT555-1234;\r", at, 30000);
  ASSERT_NE(again, std::string::npos) << modem.seen;
  EXPECT_EQ(modem.seen.substr(at, again - at), "ATDT555-1234;\r");
  ASSERT_TRUE(tmux.wait("modem", [](const auto& lines) { return pane_text(lines[14], 35, 10) == "AutoRedial"; }, 20000))
      << row(14);
  std::string styled = tmux.tmux("capture-pane -e -p -t modem");
  std::size_t word = styled.find("AutoRedial");
  ASSERT_NE(word, std::string::npos);
  // The escapes in front of the word: one of them turns blinking on.
  std::size_t style = word;
  while (style >= 2 && styled[style - 1] == 'm') {
    std::size_t open = styled.rfind("\x1b[", style - 1);
    if (open == std::string::npos) break;
    style = open;
  }
  std::string escapes = styled.substr(style, word - style);
  bool blinking = false;
  for (std::size_t p = 0; (p = escapes.find_first_of("[;", p)) != std::string::npos; ++p) {
    blinking = blinking || (escapes.compare(p + 1, 2, "5m") == 0 || escapes.compare(p + 1, 2, "5;") == 0);
  }
  EXPECT_TRUE(blinking) << "not blinking: " << escapes;

  // Esc confirms: the modem hangs up and the redialing stops.
  tmux.keys("modem", "Escape");
  std::size_t hung_up = modem.wait_for("ATH\r", again, 20000);
  ASSERT_NE(hung_up, std::string::npos) << modem.seen;
  ASSERT_TRUE(tmux.wait("modem", [](const auto& lines) { return pane_text(lines[14], 35, 10) != "AutoRedial"; }, 20000))
      << row(14);

  tmux.keys("modem", "Escape");
  ASSERT_TRUE(tmux.wait("modem", [](const auto& lines) { return pane_text(lines[15], 0, 11) == "Exit to DOS"; }, 20000))
      << row(15);
  tmux.keys("modem", "y");
  EXPECT_TRUE(tmux.wait("modem", [](const auto& lines) {
    for (const auto& line : lines) {
      if (line.find(kProgramEnded) != std::string::npos) return true;
    }
    return false;
  }, 20000));
  tmux.end("modem");
}

// Two copies of the program with the same modem, one named by OMBREL_COM1
// and one by --com1: while the first waits for Esc the second is refused
// with the not-connected message, and the modem gets only the first one's
// bytes; once the first has hung up, the second dials.
TEST(EndToEndModem, TwoProgramsNeverShareTheModem) {
  if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
  PtyModem modem;
  ASSERT_FALSE(modem.path.empty());
  Text card = card_named("Smith");
  card.replace(kPhoneNumber, 8, "555-1234");
  ProgramPty first;
  ProgramPty second;
  write_file(first.dir / "phbook.cds", phone_book_bytes({card}));
  write_file(second.dir / "phbook.cds", phone_book_bytes({card}));
  first.start({}, {"OMBREL_COM1=" + modem.path});
  second.start({"--com1", modem.path}, {"OMBREL_COM1=/dev/ombrel-no-such-modem"});
  for (ProgramPty* p : {&first, &second}) {
    ASSERT_TRUE(p->read_until("\x1b[c"));
    p->type(kAnswerDa1);
    ASSERT_TRUE(p->read_until("Smith"));
  }
  const std::string f5 = "\x1b[15~";
  std::size_t mark = first.output.size();
  first.type(f5);
  ASSERT_TRUE(first.read_until("PICK UP PHONE AND PRESS ESC", mark));
  std::size_t at = modem.wait_for("ATDT555-1234;\r", 0, 20000);
  ASSERT_NE(at, std::string::npos) << modem.seen;

  mark = second.output.size();
  second.type(f5);
  EXPECT_TRUE(second.read_until("Modem not connected (or data set not ready)", mark));
  EXPECT_TRUE(second.read_until("Call not completed.", mark));

  first.type("\x1b");
  std::size_t hung_up = modem.wait_for("ATH\r", at, 20000);
  ASSERT_NE(hung_up, std::string::npos) << modem.seen;
  EXPECT_EQ(modem.seen.substr(0, hung_up), "ATDT555-1234;\rATH\r");

  mark = second.output.size();
  second.type(f5);
  ASSERT_TRUE(second.read_until("PICK UP PHONE AND PRESS ESC", mark));
  second.type("\x1b");
  std::size_t end = modem.wait_for("ATH\r", hung_up, 20000);
  ASSERT_NE(end, std::string::npos) << modem.seen;
  EXPECT_EQ(modem.seen.substr(hung_up, end - hung_up), "ATDT555-1234;\rATH\r");
}

// A last number in o.cnf that holds carriage returns (a damaged or crafted
// file): the redial sends one dial command of its printable characters,
// never a command of its own.
TEST(EndToEndModem, TheLastNumberOfOCnfReachesTheModemAsDialCharactersOnly) {
  if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
  PtyModem modem;
  ASSERT_FALSE(modem.path.empty());
  ProgramPty program;
  Bytes cnf = config_start_bytes();
  const std::string last = "555\rATS0=1\r";
  std::copy(last.begin(), last.end(), cnf.begin() + 12);
  write_file(program.dir / "o.cnf", cnf);
  program.start({"--com1", modem.path});
  ASSERT_TRUE(program.reach_card_screen());

  std::size_t mark = program.output.size();
  program.type("\x1b[15;3~");  // Alt-F5
  ASSERT_TRUE(program.read_until("Dial whom?", mark));
  program.type("\r");  // no answer: the last number again
  ASSERT_TRUE(program.read_until("PICK UP PHONE AND PRESS ESC", mark));
  program.type("\x1b");
  std::size_t hung_up = modem.wait_for("ATH\r", 0, 20000);
  ASSERT_NE(hung_up, std::string::npos) << modem.seen;
  EXPECT_EQ(modem.seen.substr(0, hung_up), "ATDT555ATS0=1;\rATH\r");
}
