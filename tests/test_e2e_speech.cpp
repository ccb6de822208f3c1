// Recording and playback on the real program in tmux: F10, typed notes,
// Esc, then F9, as a user does it; kill -9 in the middle of a recording
// followed by a fresh start; time billing between playing and recording,
// and a paste into a new card that moves when it is saved.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/program_pty.h"
#include "tests/test_card_fixture.h"
#include "tests/tmux_pane.h"

namespace fs = std::filesystem;

namespace {
constexpr char kWhen[] = "1985-05-15 10:00:00";
constexpr char kExitQuestion[] = "Exit to DOS:  Are you sure?   Yes   No";

class EndToEndSpeech : public ::testing::Test {
 protected:
  void SetUp() override {
    if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
    if (!have_tool("tmux") || !have_tool("faketime")) GTEST_SKIP() << "tmux and faketime are needed";
    dir = fresh_test_dir("ombrel-e2e-speech");
    // These runs are about recordings.
    binary = program_copy_without_omsg(dir);
    std::vector<CdsEntry> active;
    for (int r = 0; r < 3; ++r) active.push_back(CdsEntry{kCardNameKey, 0xAAAAAAAA, r, false});
    write_file(dir / "phbook.cds", cds_bytes(kPhoneBook, 3, active, {}, 0xFFFE));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Row `row` from column `column`, `count` characters, holds `text`.
  bool shows(const std::string& session, int row, int column, const std::string& text, int timeout_ms = 10000) {
    return tmux.wait(
        session, [&](const std::vector<std::string>& lines) { return pane_text(lines[static_cast<std::size_t>(row)], column, static_cast<int>(text.size())) == text; },
        timeout_ms);
  }
  // The status field has the shape `pattern`: '#' any digit, '+' a digit
  // other than 0, any other character itself.
  static bool shaped(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      bool digit = c >= '0' && c <= '9';
      if (pattern[i] == '#' ? !digit : pattern[i] == '+' ? (!digit || c == '0') : c != pattern[i]) return false;
    }
    return true;
  }
  bool status_matches(const std::string& session, const std::string& pattern, int timeout_ms = 10000) {
    return tmux.wait(
        session, [&](const std::vector<std::string>& lines) { return shaped(pane_text(lines[14], 47, 33), pattern); },
        timeout_ms);
  }
  // The pane shows the end of the program (with `status` when given).
  bool ended(const std::string& session, const std::string& code = "") {
    return tmux.wait(
        session,
        [&](const std::vector<std::string>& lines) {
          for (const std::string& line : lines)
            if (line.find(std::string(kProgramEnded) + code) != std::string::npos) return true;
          return false;
        },
        10000);
  }
  std::string status(const std::string& session) { return pane_text(tmux.capture(session)[14], 47, 33); }
  void exit_program(const std::string& session) {
    tmux.keys(session, "Escape");
    ASSERT_TRUE(shows(session, 15, 0, kExitQuestion)) << tmux.capture(session)[15];
    tmux.keys(session, "y");
    ASSERT_TRUE(ended(session, "0"));
  }
  // F10, the notes typed, Esc: the recording is stored.
  void record_notes(const std::string& session, const std::string& notes) {
    tmux.keys(session, "F10");
    ASSERT_TRUE(shows(session, 14, 47, "Recording:")) << status(session);
    tmux.literal(session, notes);
    // The last note shows at the right end of the note strip.
    ASSERT_TRUE(shows(session, 24, 60 - 1, notes.substr(notes.size() - 1))) << tmux.capture(session)[24];
    tmux.keys(session, "Escape");
    ASSERT_TRUE(shows(session, 14, 47, "  Stopped:")) << status(session);
  }

  TmuxServer tmux;
  fs::path dir;
  std::string binary;
};
}  // namespace

// F10, typed notes, Esc, F9: the status field shows "Recording:", then
// "  Playing:" and "  Stopped:" with the position counter; after the exit
// the card's recording is in its file under its computed name.
TEST_F(EndToEndSpeech, RecordThenPlay) {
  tmux.start("run", dir, binary, kWhen);
  ASSERT_TRUE(shows("run", 9, 1, "Card 0")) << tmux.capture("run")[9];
  EXPECT_EQ(status("run"), " No spoken message for this card.");
  record_notes("run", "ahvahv");
  tmux.keys("run", "F9");
  ASSERT_TRUE(shows("run", 14, 47, "  Playing:", 5000)) << status("run");
  ASSERT_TRUE(status_matches("run", "  Stopped:##### Marks:00000-#####")) << status("run");
  // The position is at the end: the counter equals the length (mark end).
  std::string s = status("run");
  EXPECT_EQ(s.substr(10, 5), s.substr(28, 5));
  exit_program("run");
  ASSERT_TRUE(fs::exists(dir / "phbook01.spc"));
  Bytes spc = read_file(dir / "phbook01.spc");
  ASSERT_GE(spc.size(), 64u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(spc.data() + 10)), "phbook01");
  EXPECT_GT(get16(spc, 4), 0);  // entries of the recording
}

// kill -9 while the second card is being recorded: the next start restores
// the card file, the first card's recording is unchanged and plays, and the
// second card either plays what was stored or has no recording.
TEST_F(EndToEndSpeech, KillDuringARecording) {
  tmux.start("first", dir, binary, kWhen);
  ASSERT_TRUE(shows("first", 9, 1, "Card 0")) << tmux.capture("first")[9];
  record_notes("first", "abcdefg");
  exit_program("first");
  const Bytes first_spc = read_file(dir / "phbook01.spc");

  tmux.start("second", dir, binary, kWhen);
  ASSERT_TRUE(shows("second", 9, 1, "Card 0")) << tmux.capture("second")[9];
  tmux.keys("second", "PageDown");
  ASSERT_TRUE(shows("second", 9, 1, "Card 1")) << tmux.capture("second")[9];
  tmux.keys("second", "F10");
  ASSERT_TRUE(shows("second", 14, 47, "Recording:")) << status("second");
  tmux.literal("second", "hijklmn");
  ASSERT_TRUE(shows("second", 24, 59, "n")) << tmux.capture("second")[24];
  pid_t pid = tmux.program_pid("second", binary);
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  ASSERT_TRUE(ended("second"));
  EXPECT_EQ(read_file(dir / "phbook01.spc"), first_spc);

  tmux.start("third", dir, binary, kWhen);
  ASSERT_TRUE(tmux.wait("third", [](const std::vector<std::string>& lines) {
    return pane_text(lines[9], 1, 6) == "Card 0" || lines[15].find("Press any key") != std::string::npos ||
           lines[15].find("not closed") != std::string::npos || lines[15].find("properly") != std::string::npos;
  }, 10000)) << tmux.capture("third")[15];
  // Whatever notice the improper exit gave, a key takes it away.
  if (pane_text(tmux.capture("third")[9], 1, 6) != "Card 0") tmux.keys("third", "Space");
  ASSERT_TRUE(shows("third", 9, 1, "Card 0")) << tmux.capture("third")[9];
  EXPECT_TRUE(shows("third", 14, 47, " Press Play (F9) to hear message.")) << status("third");
  tmux.keys("third", "F9");
  ASSERT_TRUE(status_matches("third", "  Stopped:##### Marks:00000-#####")) << status("third");
  tmux.keys("third", "PageDown");
  ASSERT_TRUE(shows("third", 9, 1, "Card 1")) << tmux.capture("third")[9];
  tmux.keys("third", "F9");
  ASSERT_TRUE(tmux.wait("third", [](const std::vector<std::string>& lines) {
    std::string m = lines[15];
    return m.find("No speech recorded for current card.") != std::string::npos ||
           pane_text(lines[14], 47, 10) == "  Stopped:";
  }, 10000)) << tmux.capture("third")[15] << "|" << status("third");
  EXPECT_EQ(tmux.capture("third")[0].find("System Error"), std::string::npos);
  // A key within half a second of "No speech recorded" ends the play
  // command with the play mode set, and an Esc would be taken as Stop:
  // Alt-8 stops whatever is still playing before the Esc that exits.
  tmux.keys("third", "M-8");
  exit_program("third");
  EXPECT_EQ(read_file(dir / "phbook01.spc"), first_spc);
}

// kill -9 right after Alt-F8 pastes a cut segment into another card: the
// next start opens the card files cleanly, a third card's recording keeps
// its bytes and plays, and the cards of the paste play or have none.
TEST_F(EndToEndSpeech, KillDuringAPaste) {
  tmux.start("first", dir, binary, kWhen);
  ASSERT_TRUE(shows("first", 9, 1, "Card 0")) << tmux.capture("first")[9];
  record_notes("first", "abcdefgh");
  tmux.keys("first", "PageUp");
  ASSERT_TRUE(shows("first", 9, 1, "Card 2")) << tmux.capture("first")[9];
  record_notes("first", "opqrst");
  exit_program("first");
  const Bytes third_spc = read_file(dir / "phbook03.spc");

  tmux.start("second", dir, binary, kWhen);
  ASSERT_TRUE(shows("second", 9, 1, "Card 0")) << tmux.capture("second")[9];
  // The whole recording marked (beginning, Alt-F9, end, Alt-F10) and cut.
  tmux.keys("second", "M-4 M-4 M-4");
  ASSERT_TRUE(status_matches("second", "  Stopped:00000 Marks:00000-#####")) << status("second");
  tmux.keys("second", "M-F9 M-5 M-5 M-5");
  ASSERT_TRUE(status_matches("second", "  Stopped:0000+ Marks:00000-#####")) << status("second");
  tmux.keys("second", "M-F10 M-F7");
  ASSERT_TRUE(status_matches("second", "  Stopped:00000 Marks:00000-00000")) << status("second");
  tmux.keys("second", "PageDown");
  ASSERT_TRUE(shows("second", 9, 1, "Card 1")) << tmux.capture("second")[9];
  pid_t pid = tmux.program_pid("second", binary);
  ASSERT_GT(pid, 0);
  tmux.keys("second", "M-F8");
  kill(pid, SIGKILL);
  ASSERT_TRUE(ended("second"));
  EXPECT_EQ(read_file(dir / "phbook03.spc"), third_spc);

  tmux.start("third", dir, binary, kWhen);
  ASSERT_TRUE(tmux.wait("third", [](const std::vector<std::string>& lines) {
    return pane_text(lines[9], 1, 6) == "Card 0" || lines[15].find("Press any key") != std::string::npos;
  }, 10000)) << tmux.capture("third")[15];
  if (pane_text(tmux.capture("third")[9], 1, 6) != "Card 0") tmux.keys("third", "Space");
  ASSERT_TRUE(shows("third", 9, 1, "Card 0")) << tmux.capture("third")[9];
  for (const char* card : {"Card 0", "Card 1"}) {
    SCOPED_TRACE(card);
    ASSERT_TRUE(shows("third", 9, 1, card)) << tmux.capture("third")[9];
    tmux.keys("third", "F9");
    ASSERT_TRUE(tmux.wait("third", [](const std::vector<std::string>& lines) {
      return lines[15].find("No speech recorded for current card.") != std::string::npos ||
             pane_text(lines[14], 47, 10) == "  Stopped:" || lines[0].find("speech file") != std::string::npos;
    }, 10000)) << tmux.capture("third")[15] << "|" << status("third");
    if (tmux.capture("third")[0].find("speech file") != std::string::npos) return;  // the damaged-file path
    tmux.keys("third", "PageDown");
  }
  ASSERT_TRUE(shows("third", 9, 1, "Card 2")) << tmux.capture("third")[9];
  tmux.keys("third", "F9");
  ASSERT_TRUE(shows("third", 14, 47, "  Playing:", 5000)) << status("third");
  ASSERT_TRUE(status_matches("third", "  Stopped:##### Marks:00000-#####")) << status("third");
  EXPECT_EQ(tmux.capture("third")[0].find("System Error"), std::string::npos);
  exit_program("third");
  EXPECT_EQ(read_file(dir / "phbook03.spc"), third_spc);
}

// Time billing (Alt-F3) right after a card's recording was played: the
// card shows it can be played again, F10 records on it and F9 plays it;
// the program goes on to a clean exit and o.dif holds the record.
TEST_F(EndToEndSpeech, TimeBillingBetweenPlayAndRecord) {
  tmux.start("run", dir, binary, kWhen);
  ASSERT_TRUE(shows("run", 9, 1, "Card 0")) << tmux.capture("run")[9];
  record_notes("run", "abcdef");
  tmux.keys("run", "F9");
  ASSERT_TRUE(status_matches("run", "  Stopped:##### Marks:00000-#####")) << status("run");
  tmux.keys("run", "M-F3");
  ASSERT_TRUE(shows("run", 15, 0, "Account number?")) << tmux.capture("run")[15];
  tmux.keys("run", "1 Enter");
  ASSERT_TRUE(shows("run", 15, 0, "Value?")) << tmux.capture("run")[15];
  tmux.keys("run", "2 Enter");
  EXPECT_TRUE(shows("run", 14, 47, " Press Play (F9) to hear message.")) << status("run");
  tmux.keys("run", "F10");
  ASSERT_TRUE(shows("run", 14, 47, "Recording:")) << status("run") << tmux.capture("run")[0];
  tmux.literal("run", "hij");
  ASSERT_TRUE(shows("run", 24, 59, "j")) << tmux.capture("run")[0];
  tmux.keys("run", "Escape");
  ASSERT_TRUE(shows("run", 14, 47, "  Stopped:")) << status("run");
  tmux.keys("run", "F9");
  ASSERT_TRUE(shows("run", 14, 47, "  Playing:", 5000)) << status("run");
  ASSERT_TRUE(status_matches("run", "  Stopped:0000+ Marks:00000-0000+")) << status("run");
  EXPECT_EQ(tmux.capture("run")[0].find("System Error"), std::string::npos) << tmux.capture("run")[0];
  exit_program("run");
  ASSERT_TRUE(fs::exists(dir / "o.dif"));
  Bytes dif = read_file(dir / "o.dif");
  EXPECT_EQ(std::string(dif.begin() + 44, dif.begin() + 49), "00001");
}

// A paste (Alt-F8) into a new card that moves behind the others when it
// is saved: the new card gets the cut recording and plays it; the program
// goes on to a clean exit with the recording in the new card's file.
TEST_F(EndToEndSpeech, PasteIntoANewCardThatMoves) {
  tmux.start("run", dir, binary, kWhen);
  ASSERT_TRUE(shows("run", 9, 1, "Card 0")) << tmux.capture("run")[9];
  record_notes("run", "abcdefgh");
  // The whole recording marked (beginning, Alt-F9, end, Alt-F10) and cut.
  tmux.keys("run", "M-4 M-4 M-4");
  ASSERT_TRUE(status_matches("run", "  Stopped:00000 Marks:00000-#####")) << status("run");
  tmux.keys("run", "M-F9 M-5 M-5 M-5");
  ASSERT_TRUE(status_matches("run", "  Stopped:0000+ Marks:00000-#####")) << status("run");
  tmux.keys("run", "M-F10 M-F7");
  ASSERT_TRUE(status_matches("run", "  Stopped:00000 Marks:00000-00000")) << status("run");
  // A new card in front of "Card 0", named to go behind "Card 2".
  tmux.keys("run", "F7");
  ASSERT_TRUE(shows("run", 14, 47, " No spoken message for this card.")) << status("run");
  tmux.literal("run", "Zulu");
  ASSERT_TRUE(shows("run", 9, 1, "Zulu")) << tmux.capture("run")[9];
  tmux.keys("run", "M-F8");
  ASSERT_TRUE(status_matches("run", "  Stopped:##### Marks:00000-0000+")) << status("run") << tmux.capture("run")[0];
  EXPECT_EQ(pane_text(tmux.capture("run")[9], 1, 4), "Zulu");
  tmux.keys("run", "F9");
  ASSERT_TRUE(shows("run", 14, 47, "  Playing:", 5000)) << status("run");
  ASSERT_TRUE(status_matches("run", "  Stopped:0000+ Marks:00000-0000+")) << status("run");
  EXPECT_EQ(tmux.capture("run")[0].find("System Error"), std::string::npos) << tmux.capture("run")[0];
  exit_program("run");
  // Slot 3 (the fourth card): phbook04.spc, one entry.
  ASSERT_TRUE(fs::exists(dir / "phbook04.spc"));
  EXPECT_EQ(get16(read_file(dir / "phbook04.spc"), 4), 1);
}
