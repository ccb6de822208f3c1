// The message line and the status title.
#include <gtest/gtest.h>

#include <string>

#include "cardui/card_frame.h"
#include "cardui/message_line.h"
#include "cardui/status_title.h"
#include "core/poll.h"
#include "core/screen.h"
#include "pc/clock.h"
#include "pc/video.h"
#include "tests/test_dialog_support.h"

using namespace dialog_test;

namespace {
// Poll for `seconds` of virtual time (each idle sleep moves the clock).
void poll_for_s(double seconds) {
  std::int64_t end = clock_monotonic_us() + static_cast<std::int64_t>(seconds * 1e6);
  while (clock_monotonic_us() < end) poll_input();
}
}  // namespace

struct DialogMessage : DialogFixture {};

TEST_F(DialogMessage, LineIsPaddedAndCutAtEighty) {
  std::string long_text;
  for (int i = 0; i < 90; ++i) long_text.push_back(static_cast<char>('a' + i % 26));
  message_line(long_text.c_str());
  EXPECT_EQ(screen_row(15), long_text.substr(0, 80));
  EXPECT_EQ(screen_row(16), std::string(80, ' '));
  message_line("Card saved.");
  EXPECT_EQ(screen_row(15), padded("Card saved."));
  EXPECT_TRUE(g_poll.message_auto_clear);
}

// A message clears itself 8 s after it was last written; writing again
// restarts the 8 s.
TEST_F(DialogMessage, AutoClearRestartsWithEachMessage) {
  message_line("First.");
  poll_for_s(6);
  message_line("Second.");
  poll_for_s(7);
  EXPECT_EQ(screen_row(15), padded("Second."));
  poll_for_s(1.2);
  EXPECT_EQ(screen_row(15), std::string(80, ' '));
  EXPECT_FALSE(g_poll.message_auto_clear);
}

TEST_F(DialogMessage, ErrorBeepsNoticeDoesNot) {
  record_beeps();
  message_and_prompt(66, "Cannot locate: smith");
  EXPECT_EQ(screen_row(15), padded("Cannot locate: smith"));
  EXPECT_TRUE(g_poll.message_auto_clear);
  message_quiet(74, "Card found with: smith");
  EXPECT_EQ(screen_row(15), padded("Card found with: smith"));
  message_and_prompt(66, nullptr);  // no text: the line stays, no beep
  EXPECT_EQ(screen_row(15), padded("Card found with: smith"));
  EXPECT_EQ(beeps(), 1);
}

struct StatusTitle : DialogFixture {};

TEST_F(StatusTitle, WordHidesNameUntilRemoved) {
  draw_card_stack(0);
  status_title("Phone Book", kStatusTitleName);
  EXPECT_EQ(screen_text(14, 33, 12), "Phone Book  ");
  status_title("AutoRedial", kStatusTitleShow);
  EXPECT_EQ(screen_text(14, 33, 12), "  AutoRedial");
  for (int c = 35; c <= 44; ++c) EXPECT_EQ(screen_attr(14, c), 0x9E) << c;
  EXPECT_EQ(screen_attr(14, 33), 0x30);
  // A file switch while the word blinks: remembered, not shown.
  status_title("Calendar", kStatusTitleName);
  EXPECT_EQ(screen_text(14, 33, 12), "  AutoRedial");
  // The status line is redrawn: mode 3 brings the word back.
  draw_card_stack(-1);
  EXPECT_EQ(screen_text(14, 33, 12), std::string(12, ' '));
  bios_set_cursor(11, 7);  // no mode moves the cursor
  status_title(nullptr, kStatusTitleRedraw);
  EXPECT_EQ(screen_text(14, 33, 12), "  AutoRedial");
  EXPECT_EQ(screen_attr(14, 40), 0x9E);
  status_title(nullptr, kStatusTitleRemove);
  EXPECT_EQ(screen_text(14, 33, 12), "Calendar    ");
  for (int c = 33; c <= 44; ++c) EXPECT_EQ(screen_attr(14, c), 0x30) << c;
  // Without a word, remove and redraw change nothing.
  screen_write(14, 33, "xx", 2);
  status_title(nullptr, kStatusTitleRemove);
  status_title(nullptr, kStatusTitleRedraw);
  EXPECT_EQ(screen_text(14, 33, 4), "xxle");
  EXPECT_EQ(g_video.cursor_row, 11);
  EXPECT_EQ(g_video.cursor_column, 7);
}

struct StatusTitleMono : DialogFixture {
  StatusTitleMono() : DialogFixture(true) {}
};

TEST_F(StatusTitleMono, MonochromeAttributes) {
  draw_card_stack(0);
  status_title("AutoRedial", kStatusTitleShow);
  EXPECT_EQ(screen_attr(14, 35), 0x8F);
  status_title(nullptr, kStatusTitleRemove);
  EXPECT_EQ(screen_attr(14, 35), 0x70);
}
