// The customization file var.cnf, read from real files by the command
// line's /o: every field of the record after each file of the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/startup.h"
#include "system/var_cnf.h"
#include "tests/harness.h"
#include "tests/test_card_fixture.h"

namespace {
// What a case expects; fixed fields are given without their blank fill.
struct Expected {
  std::uint16_t flags;
  std::string heading1;
  std::string heading2;
  std::string box4;
  std::string box5;
  // Compared as a C string, so it is given exactly as stored, with no blank fill to add; the
  // headings, boxes and help lines are padded by expect_record.
  std::string menu;
  std::vector<std::string> programs;  // the first ones; the rest empty
  std::vector<std::string> help;      // the first ones; the rest blank
};

// One var.cnf and the record it must give. `file` holds the raw bytes, so a case can choose its
// own line ends.
struct Case {
  const char* what;
  std::string file;
  Expected want;
};

// s must not be longer than width: the subtraction is unsigned and would wrap to a huge count,
// making the string constructor throw.
std::string padded(const std::string& s, std::size_t width) { return s + std::string(width - s.size(), ' '); }

// The whole array as a string, blank fill included. These fields are compared over their full
// width, so a stray byte after the text fails the test too.
template <std::size_t N>
std::string field(const std::array<char, N>& a) {
  return std::string(a.begin(), a.end());
}

// Runs the argument reading as the program start does, with "ombrel" as argv[0]. The strings are
// copied into storage because argv needs writable characters, and storage is complete before the
// first pointer is taken: growing it later could move the strings and leave argv dangling.
void start_with(const std::vector<std::string>& args) {
  std::vector<std::string> storage = {"ombrel"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  start_read_arguments(static_cast<int>(argv.size()), argv.data(), 1);
}

// Checks g_custom_text as the last start_with left it. Programs and help lines beyond those listed
// in w must be empty or blank, so text that spills into a later field is noticed.
void expect_record(const Expected& w) {
  const CustomText& c = g_custom_text;
  EXPECT_EQ(c.flags, w.flags);
  EXPECT_EQ(field(c.heading1), padded(w.heading1, kCustomHeadingWidth));
  EXPECT_EQ(field(c.heading2), padded(w.heading2, kCustomHeadingWidth));
  // The stored box line has the byte 0x12 on both sides of its text, so the array is two
  // characters wider than kCustomBoxInside.
  EXPECT_EQ(field(c.box4), "\x12" + padded(w.box4, kCustomBoxInside) + "\x12");
  EXPECT_EQ(field(c.box5), "\x12" + padded(w.box5, kCustomBoxInside) + "\x12");
  EXPECT_STREQ(c.menu_line.data(), w.menu.c_str());
  for (std::size_t i = 0; i < kCustomPrograms; ++i) {
    EXPECT_STREQ(c.programs[i].data(), i < w.programs.size() ? w.programs[i].c_str() : "") << "program " << i + 1;
  }
  for (std::size_t i = 0; i < kCustomHelpLines; ++i) {
    EXPECT_EQ(field(c.help[i]), padded(i < w.help.size() ? w.help[i] : "", kCustomHelpWidth)) << "help " << i + 1;
  }
}

// The last line gets its CR LF as well, and an empty string still makes a line, which is how the
// cases skip a field.
std::string lines(const std::vector<std::string>& ls) {
  std::string s;
  for (const std::string& l : ls) s += l + "\r\n";
  return s;
}

const std::string k40 = "0123456789abcdefghijklmnopqrstuvwxyzWXYZ";  // 40 characters
const std::string k80(80, 'h');
const std::string k80Menu = "Run which?  Edit  Sort" + std::string(58, '.');  // 80 characters

TEST(VarCnf, EachFileFillsTheRecordAsItsLinesSay) {
  const std::vector<std::string> menu_only = {";no banner", "h2", "b4", "b5", "Run which?  Edit  Sort",
                                              "edit.sh", "sort.sh"};
  const std::vector<Case> cases = {
      {"a ';' on line 1 turns only the banner off; line 5 makes the menu",
       lines(menu_only),
       {kCustomMenu, ";no banner", "h2", "b4", "b5", "Run which?  Edit  Sort", {"edit.sh", "sort.sh"}, {}}},
      {"a ';' on line 5 turns only the menu off; the lines after it are read",
       lines({"Acme Phones", "Site 4", "box four", "box five", ";Run which?  Edit", "p1", "p2", "p3", "p4", "p5",
              "p6", "p7", "p8", "p9", "p10", "help one", "help two"}),
       {kCustomBanner, "Acme Phones", "Site 4", "box four", "box five", ";Run which?  Edit",
        {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10"}, {"help one", "help two"}}},
      {"a tab stores blanks up to the next multiple of 8",
       lines({"ab\tc", "\tx", "1234567\t8", "", "Go?  A"}),
       {kCustomBanner | kCustomMenu, "ab      c", "        x", "1234567 8", "", "Go?  A", {}, {}}},
      {"a tab never runs past the field",
       lines({std::string(33, 'h') + "\tz", "next", "", ";"}),
       {kCustomBanner, std::string(33, 'h') + "   ", "z", "next", "", ";", {}, {}}},
      {"a heading of 40 characters: 36, and the last 4 are heading line 2",
       lines({k40, "b4", "", ";"}),
       {kCustomBanner, k40.substr(0, 36), "WXYZ", "b4", "", ";", {}, {}}},
      {"lines that fill their fields exactly end there, their line ends with them",
       lines({k40.substr(0, 36), "h2", std::string(28, 'b'), "b5", k80Menu, std::string(80, 'p'), "p2", "", "", "",
              "", "", "", "", "", k80, "help two"}),
       {kCustomBanner | kCustomMenu, k40.substr(0, 36), "h2", std::string(28, 'b'), "b5", k80Menu,
        {std::string(14, 'p'), "p2"}, {k80, "help two"}}},
      {"so do lines ended by LF alone or by Ctrl-Z",
       k40.substr(0, 36) + "\n" + "h2\n" + std::string(28, 'b') + "\x1a" + "b5\n" + k80Menu + "\n" + "p1\n",
       {kCustomBanner | kCustomMenu, k40.substr(0, 36), "h2", std::string(28, 'b'), "b5", k80Menu, {"p1"}, {}}},
      {"a program line of 20 characters keeps 14; the next name is the next line",
       lines({";", "", "", "", "Run?  A  B", "abcdefghijklmnopqrst", "second"}),
       {kCustomMenu, ";", "", "", "", "Run?  A  B", {"abcdefghijklmn", "second"}, {}}},
      {"a text line of more than 80 characters goes on into the next field",
       lines({";", "", "", "", "Run?  A" + std::string(80, ' ') + "rest"}),
       {kCustomMenu, ";", "", "", "", "Run?  A" + std::string(73, ' '), {"       rest"}, {}}},
      {"a five-line file: no programs, a blank help page",
       lines({"H1", "H2", "B4", "B5", "Pick one:  X  Y"}),
       {kCustomBanner | kCustomMenu, "H1", "H2", "B4", "B5", "Pick one:  X  Y", {}, {}}},
      {"Ctrl-Z ends a line; the next starts after it",
       "ab\x1a" "cd\r\nef\r\n\r\n;\r\n",
       {kCustomBanner, "ab", "cd", "ef", "", ";", {}, {}}},
      {"lines ended by LF alone read as CR LF lines do",
       "top\nsecond\n;\n;\n;menu off\n",
       {kCustomBanner, "top", "second", ";", ";", ";menu off", {}, {}}},
      {"the help page: lines of 80; a longer one goes on into the next",
       lines({";", "", "", "", ";", "", "", "", "", "", "", "", "", "", "", "first help", k80 + "XY", "third"}),
       {0, ";", "", "", "", ";", {}, {"first help", k80, "XY", "third"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    std::filesystem::path dir = h.temp_drive_c();
    // The file must be in place before start_with, which reads it while handling /o.
    write_file(dir / "var.cnf", Bytes(c.file.begin(), c.file.end()));
    start_with({"/o"});
    expect_record(c.want);
  }
}

// A file whose menu is on but offers no answer is damaged: none of it is
// used, as if there were no file, and the start says so.
TEST(VarCnf, DamagedFileIsNotUsed) {
  const std::vector<std::pair<const char*, std::string>> files = {
      {"empty", ""},
      {"line 5 without ? or :", lines({"Banner", "h2", "b4", "b5", "Run one  Edit  Sort", "edit.sh"})},
      {"no word after the last ?", lines({"Banner", "h2", "b4", "b5", "Run which?  Edit  Sort?  ", "edit.sh"})},
      {"only banner lines", lines({"Banner", "h2", "b4", "b5"})},
  };
  for (const auto& [what, text] : files) {
    SCOPED_TRACE(what);
    Harness h;
    std::filesystem::path dir = h.temp_drive_c();
    write_file(dir / "var.cnf", Bytes(text.begin(), text.end()));
    start_with({"/o"});
    EXPECT_TRUE(g_custom_text.damaged);
    // Flags 0 and every field empty, although most of these files have a good banner and some name
    // a program: nothing read before the damage was found may remain.
    expect_record({0, "", "", "", "", "", {}, {}});
  }
}

// Without /o the file is never read; /O counts as /o; without the file
// nothing is customized.
TEST(VarCnf, ReadOnlyWithTheSwitchAndOnlyWhenThere) {
  // Both the banner and the menu are on in this file, so flags of 0 can only mean that it was not
  // used.
  const std::string file = lines({"Banner", "", "", "", "Run?  A", "a.sh"});
  struct Run {
    std::vector<std::string> args;
    bool file;
    std::uint16_t flags;
  };
  // "CARDS/c" and "/d" show that other switches do not turn the reading on, "x/o" that the switch
  // also counts at the end of a longer argument.
  for (const Run& r : {Run{{}, true, 0}, Run{{"CARDS/c", "/d"}, true, 0}, Run{{"/O"}, true, kCustomBanner | kCustomMenu},
                       Run{{"x/o"}, true, kCustomBanner | kCustomMenu}, Run{{"/o"}, false, 0}}) {
    SCOPED_TRACE(testing::PrintToString(r.args) + (r.file ? " with var.cnf" : " without var.cnf"));
    Harness h;
    std::filesystem::path dir = h.temp_drive_c();
    // The name is in capitals here and in small letters in the tests above; the file has to be
    // found either way.
    if (r.file) write_file(dir / "VAR.CNF", Bytes(file.begin(), file.end()));
    start_with(r.args);
    EXPECT_EQ(g_custom_text.flags, r.flags);
    // Nonzero flags stand for a file that was used, so they also decide whether its program and
    // heading are expected.
    EXPECT_STREQ(g_custom_text.programs[0].data(), r.flags ? "a.sh" : "");
    EXPECT_EQ(field(g_custom_text.heading1), padded(r.flags ? "Banner" : "", kCustomHeadingWidth));
  }
}
}  // namespace
