// Screen primitives, the fatal-error report and the command line.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "cardui/card_frame.h"
#include "core/loop_state.h"
#include "core/screen.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "pc/video.h"
#include "system/var_cnf.h"
#include "tests/harness.h"

// Checks text helpers, card drawing, the WAIT field, the fatal-error path and argument parsing by
// calling each routine and then reading back its output buffer, the screen cells or the global
// state. Tests that touch the screen or globals build a Harness first, and the table tests that do
// so build a new one for each case. A fatal error arrives as a ProgramExit exception, so the
// screen it left can still be examined after the catch.
TEST(ScreenText, FormatDecimal) {
  struct Case { int value, width; const char* want; };
  // The width is both a minimum and a maximum: 5 in width 2 is zero-filled to "05", while 1234
  // keeps only its low digits, "34". Width 0 takes as many digits as the value needs, and zero
  // still gives one digit.
  const Case cases[] = {{5, 2, "05"}, {1234, 2, "34"}, {0, 0, "0"}, {32767, 0, "32767"}, {70, 0, "70"}, {7, 8, "00000007"}};
  for (const Case& c : cases) {
    char buffer[16] = {};
    char* cursor = buffer;
    format_decimal(cursor, c.value, c.width);
    // The call moves the cursor past the last digit, so the result is the span from buffer to
    // cursor.
    EXPECT_EQ(std::string(buffer, cursor), c.want) << c.value << " width " << c.width;
  }
}

TEST(ScreenText, CopyNthWordAndMakeFileName) {
  char buffer[32] = {};
  char* cursor = buffer;
  // Words count from 1 and are copied with their trailing blank. The cursor carries over, so the
  // second call appends: "Tue " then "Sun ".
  copy_nth_word(cursor, 3, "Sun Mon Tue Wed ");
  copy_nth_word(cursor, 1, "Sun Mon Tue Wed ");
  EXPECT_EQ(std::string(buffer, cursor), "Tue Sun ");
  char out[16];
  // An existing extension is replaced; a name without one gets it appended.
  EXPECT_STREQ(make_file_name("phbook.cds", ".spc", out), "phbook.spc");
  EXPECT_STREQ(make_file_name("o", ".msg", out), "o.msg");
}

TEST(CardStack, ColourFiveFramesRearMostHasOnlyItsRightEdge) {
  Harness h;
  // Each frame nearer the front lies two rows lower and one column further left: the rear one
  // starts at (0, 4), the next at (2, 3), the fifth at (8, 0).
  draw_card_stack(5);
  // Rear-most frame: top-left at row 0, column 4; colour set: blanks except
  // the right edge 0xDE.
  EXPECT_EQ(video_char_at(0, 4), 0x20);
  EXPECT_EQ(video_char_at(0, 5), 0x20);
  EXPECT_EQ(video_char_at(1, 79), 0xDE);
  EXPECT_EQ(video_char_at(4, 79), 0xDE);
  EXPECT_EQ(video_char_at(5, 79), 0x20);  // bottom-right of the rear frame is a blank
  // Other frames: top edge 0xDC, top-right 0xDC.
  EXPECT_EQ(video_char_at(2, 3), 0x20);
  EXPECT_EQ(video_char_at(2, 5), 0xDC);
  EXPECT_EQ(video_char_at(2, 78), 0xDC);
  // Front frame at row 8, column 0.
  EXPECT_EQ(video_char_at(8, 1), 0xDC);
  EXPECT_EQ(video_char_at(9, 75), 0xDE);
  for (int row = 0; row <= 13; ++row) EXPECT_EQ(screen_attr(row, 40), 0x07);
}

TEST(CardStack, MonochromeFramesAndFullClear) {
  Harness h(true);
  draw_card_stack(0);
  EXPECT_EQ(screen_attr(14, 0), 0xF0);  // blinking WAIT field on the status attribute
  EXPECT_EQ(screen_attr(14, 5), 0x70);
  EXPECT_EQ(screen_attr(15, 0), 0x0F);
  EXPECT_EQ(screen_attr(20, 0), 0x07);
  // Drawn over the result of the n = 0 call, so row 15 still has to show the attribute that call
  // left.
  draw_card_stack(1);
  const std::uint8_t frame[] = {0xDA, 0xC4, 0xBF};
  EXPECT_EQ(video_char_at(8, 0), frame[0]);
  EXPECT_EQ(video_char_at(8, 1), frame[1]);
  EXPECT_EQ(video_char_at(8, 75), frame[2]);
  EXPECT_EQ(video_char_at(13, 0), 0xC0);
  EXPECT_EQ(video_char_at(13, 75), 0xD9);
  EXPECT_EQ(video_char_at(13, 40), 0xC4);
  EXPECT_EQ(video_char_at(10, 0), 0xB3);
  EXPECT_EQ(video_char_at(10, 75), 0xB3);
  EXPECT_EQ(screen_attr(15, 0), 0x0F);  // rows 14-15 untouched by n = 1
}

TEST(CardStack, ColourLowerAreaAndCursorShape) {
  Harness h;
  draw_card_stack(0);
  // The WAIT field is the status attribute plus the blink bit: 0x30 | 0x80 = 0xB0.
  EXPECT_EQ(screen_attr(14, 0), 0xB0);
  EXPECT_EQ(screen_attr(14, 6), 0x30);
  EXPECT_EQ(screen_attr(15, 79), 0x1E);
  EXPECT_EQ(screen_attr(24, 79), 0x17);
  EXPECT_EQ(g_video.cursor_start, 6);  // overwrite mode: underline
  g_screen.insert_mode = true;
  // Insert mode is set before the draw because this call carries it to the cursor, whose start
  // line goes from 6 to 1, a taller shape.
  draw_card_stack(-1);
  EXPECT_EQ(g_video.cursor_start, 1);
}

TEST(Wait, NestedFormsCountAndMuteShows) {
  Harness h;
  wait_enter();
  wait_enter();
  // Two enters and one leave keep a depth of one, so WAIT must stay until the second leave.
  wait_leave();
  EXPECT_EQ(screen_text(14, 0, 5), " WAIT");
  wait_leave();
  EXPECT_EQ(screen_text(14, 0, 5), "     ");
  g_loop.muted = true;
  show_wait();
  // With mute on, clearing WAIT uncovers " mute" instead of blanks.
  clear_wait();
  EXPECT_EQ(screen_text(14, 0, 5), " mute");
}

namespace {
int g_cleanups = 0;
// Raises a second error from inside the cleanup of the first. Its numbers differ from the first
// error's, so the screen tells which one was reported.
void cleanup_that_fails_again() {
  ++g_cleanups;
  system_error(77, 1);
}
}  // namespace

TEST(SystemError, ShowsCodeAndDetailAndEnds) {
  struct Case { int code, detail; const char* want; };
  const Case cases[] = {{193, -3, "System Error 193, -3"}, {164, 12, "System Error 164, 12"}, {125, 0, "System Error 125, 0"}};
  for (const Case& c : cases) {
    Harness h;
    try {
      system_error(c.code, c.detail);
      FAIL() << "returned";
    } catch (const ProgramExit& e) {
      EXPECT_NE(e.status, kExitOk);
    }
    std::string row = screen_row(0);
    EXPECT_EQ(row.substr(0, std::strlen(c.want)), c.want);
    EXPECT_EQ(g_video.cursor_row, 1);
    EXPECT_EQ(g_video.cursor_column, 0);
  }
}

TEST(SystemError, SecondErrorDuringCleanupReportsTheFirst) {
  Harness h;
  // The counter is a global that outlives a test run, so it starts again from zero here.
  g_cleanups = 0;
  g_system_error.cleanup = cleanup_that_fails_again;
  EXPECT_THROW(system_error(193, 3), ProgramExit);
  // One call proves that the nested error did not enter the cleanup again, which would otherwise
  // recurse.
  EXPECT_EQ(g_cleanups, 1);
  EXPECT_EQ(screen_row(0).substr(0, 19), "System Error 193, 3");
  EXPECT_EQ(g_system_error.code, 193);
}

TEST(SystemError, MessageForm) {
  Harness h;
  const char text[] = "Insufficient disk space or Unrecognized card file directory.";
  // In the message form the detail argument carries the length of the text, not an error detail.
  EXPECT_THROW(system_error(kSystemErrorMessage, static_cast<int>(std::strlen(text)), text), ProgramExit);
  EXPECT_EQ(screen_row(0).substr(0, std::strlen(text)), text);
}

TEST(CommandLine, DirectoriesAndSwitches) {
  struct Case {
    std::vector<std::string> args;
    const char* card;
    const char* speech;
    bool injection;
    bool customization;
  };
  // The final X would reveal a name cut short. With "C:\" in front, 58 characters make a
  // 61-character path, which is accepted; one more character and the default directory stays,
  // though a /d on that same argument still takes effect.
  const std::string d58 = std::string(57, 'D') + "X";
  const std::string d59 = std::string(58, 'D') + "X";
  // A null card directory stands for the path built from d58. The rows also fix that a later /c
  // replaces an earlier one, that only the first letter after the slash counts ("X/cd" sets no
  // injection), and that a name without a switch is ignored.
  const Case cases[] = {
      {{"CARDS/c"}, "C:\\CARDS", "C:\\", false, false},
      {{"\\WORK\\CARDS/c"}, "C:\\WORK\\CARDS", "C:\\", false, false},
      {{"D:VOICE/s"}, "C:\\", "D:\\VOICE", false, false},
      {{"C:\\/c"}, "C:\\", "C:\\", false, false},
      {{"./c"}, "", "C:\\", false, false},
      {{"/o"}, "C:\\", "C:\\", false, true},
      {{"CARDS/C"}, "C:\\CARDS", "C:\\", false, false},
      {{"A:X/s", "/d"}, "C:\\", "A:\\X", true, false},
      {{"CARDS"}, "C:\\", "C:\\", false, false},
      {{"A/c", "B/c"}, "C:\\B", "C:\\", false, false},
      {{d58 + "/c"}, nullptr, "C:\\", false, false},
      {{d59 + "/c"}, "C:\\", "C:\\", false, false},
      {{d59 + "/d"}, "C:\\", "C:\\", true, false},
      {{"X/cd", "Y/z"}, "C:\\X", "C:\\", false, false},
  };
  for (const Case& c : cases) {
    Harness h;
    // An empty var.cnf is damaged, which shows whether /o read it.
    std::ofstream(h.temp_drive_c() / "var.cnf").close();
    std::vector<std::string> storage = {"ombrel"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    // The pointers are taken only once storage is complete, since a growing vector would move its
    // strings and leave them dangling.
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    start_read_arguments(static_cast<int>(argv.size()), argv.data(), 1);
    std::string want_card = c.card ? c.card : "C:\\" + d58;
    EXPECT_EQ(std::string(g_start.card_directory), want_card) << c.args[0];
    EXPECT_STREQ(g_start.speech_directory, c.speech) << c.args[0];
    EXPECT_STREQ(g_start.start_directory, "C:\\");
    EXPECT_EQ(g_loop.line_event_injection, c.injection) << c.args[0];
    EXPECT_EQ(g_custom_text.damaged, c.customization) << c.args[0];
  }
}
