// The banner's logo on a real pseudo-terminal: as a kitty image where the
// terminal answers the graphics query (sent once, then moved frame by frame,
// deleted when the banner ends and when the program does), as braille where
// it does not, switching when the answer comes late; tmux is not asked.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "tests/program_pty.h"
#include "tests/tmux_pane.h"

namespace {

constexpr char kGraphicsOk[] = "\x1b_Gi=31;OK\x1b\\";
constexpr char kTransmission[] = "\x1b_Ga=t,f=32,";
constexpr char kPlacement[] = "\x1b_Ga=p,i=7001,p=1,";
constexpr char kDelete[] = "\x1b_Ga=d,d=I,i=7001,q=2\x1b\\";

// Braille characters (U+2800-U+28FF) in UTF-8 after `from`.
bool has_braille(const std::string& text, std::size_t from) {
  for (std::size_t i = from; i + 1 < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i + 1]);
    if (static_cast<unsigned char>(text[i]) == 0xE2 && b >= 0xA0 && b <= 0xA3) return true;
  }
  return false;
}

// The cells (row, column) where placements were made after `from`: each
// placement follows the move to its cell, ESC [ row ; column H.
std::set<std::pair<int, int>> placement_cells(const std::string& text, std::size_t from) {
  std::set<std::pair<int, int>> cells;
  for (std::size_t at = text.find(kPlacement, from); at != std::string::npos; at = text.find(kPlacement, at + 1)) {
    std::size_t csi = text.rfind("\x1b[", at);
    if (csi == std::string::npos || text[at - 1] != 'H') continue;
    std::string move = text.substr(csi + 2, at - 1 - (csi + 2));
    std::size_t semi = move.find(';');
    if (semi == std::string::npos) continue;
    cells.emplace(std::stoi(move.substr(0, semi)), std::stoi(move.substr(semi + 1)));
  }
  return cells;
}

// Reads until the output after `from` holds `count` placements.
bool read_placements(ProgramPty& p, std::size_t from, std::size_t count) {
  for (int i = 0; i < 400; ++i) {
    if (count_of(p.output.substr(from), kPlacement) >= count) return true;
    p.read_some(50);
  }
  return false;
}

// Reads what the program sends for about `ms` milliseconds.
void read_for(ProgramPty& p, int ms) {
  for (int i = 0; i < ms / 10; ++i) p.read_some(10);
}

}  // namespace

TEST(BannerTerminal, KittyImageWhereTheTerminalAnswersBrailleWhereNot) {
  if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
  {
    // The terminal answers the graphics query with OK at once.
    ProgramPty p;
    p.binary = program_copy_without_omsg(p.dir);
    p.start({}, {"OMBREL_NO_BANNER", "TMUX", "STY"});
    ASSERT_TRUE(p.read_until("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c"));
    p.type(std::string(kGraphicsOk) + kAnswerDa1);
    ASSERT_TRUE(p.read_until(kTransmission));
    std::size_t sent = p.output.find(kTransmission);
    ASSERT_TRUE(read_placements(p, sent, 6));
    // Moving, the logo stays one picture: no second transmission, and no
    // braille from the image on.
    EXPECT_GE(placement_cells(p.output, sent).size(), 5u);
    EXPECT_EQ(count_of(p.output.substr(sent), kTransmission), 1u);
    EXPECT_FALSE(has_braille(p.output, sent));
    // A key ends the banner: the image is deleted for the introduction page.
    std::size_t before = p.output.size();
    p.type("x");
    ASSERT_TRUE(p.read_until(kDelete, before));
  }
  {
    // Only DA1: braille; the graphics answer arrives late, and the next
    // frame is an image.
    ProgramPty p;
    p.binary = program_copy_without_omsg(p.dir);
    p.start({}, {"OMBREL_NO_BANNER", "TMUX", "STY"});
    ASSERT_TRUE(p.read_until("\x1b[c"));
    p.type(kAnswerDa1);
    for (int i = 0; i < 400 && !has_braille(p.output, 0); ++i) p.read_some(50);
    ASSERT_TRUE(has_braille(p.output, 0));
    read_for(p, 300);  // more frames, still braille
    std::size_t before = p.output.size();
    EXPECT_TRUE(has_braille(p.output, p.output.size() / 2));
    EXPECT_EQ(p.output.find("\x1b_G"), p.output.find("\x1b_Gi=31,"));  // the query is the only image command
    EXPECT_EQ(p.output.find(kTransmission), std::string::npos);
    p.type(kGraphicsOk);
    ASSERT_TRUE(p.read_until(kTransmission, before));
    std::size_t sent = p.output.find(kTransmission, before);
    ASSERT_TRUE(read_placements(p, sent, 3));
    EXPECT_FALSE(has_braille(p.output, p.output.find(kPlacement, sent)));
    // A termination request during the banner: the image is deleted before
    // the terminal is given back.
    kill(p.pid, SIGTERM);
    EXPECT_TRUE(exited_with(p.wait_exit(), 0));
    std::size_t last = p.output.rfind(kPlacement);
    std::size_t deleted = p.output.find(kDelete, last);
    ASSERT_NE(deleted, std::string::npos);
    EXPECT_LT(deleted, p.output.find("\x1b[?1049l", last));
  }
}

// tmux takes an APC string as the pane's title (shown on its status line):
// the graphics query must not reach it.
TEST(BannerTerminal, TmuxIsNotAskedForGraphics) {
  if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
  if (!have_tool("tmux") || !have_tool("faketime")) GTEST_SKIP() << "tmux and faketime are needed";
  TmuxServer server;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ombrel-tmux-title-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  server.start("cards", dir, program_binary(), "1985-05-15 10:00:00");
  auto card_screen = [](const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
      if (line.find(kEmptyPhoneBook) != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(server.wait("cards", card_screen, 20000));
  std::string title = server.tmux("display -p -t cards '#{pane_title}'");
  EXPECT_EQ(title.find("Gi=31"), std::string::npos) << title;
  server.end("cards");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
