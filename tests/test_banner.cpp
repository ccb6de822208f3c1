// The banner: its box moving one step a tick, the logo's bitmaps, the ways
// it ends, and the greeting at the start of a run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cards/next_alarm.h"
#include "core/banner.h"
#include "dates/alarm.h"
#include "core/keys.h"
#include "core/screen.h"
#include "core/startup.h"
#include "core/timeofday.h"
#include "dates/date_value.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "pc/keyboard.h"
#include "pc/timer.h"
#include "pc/video.h"
#include "phone/modem_dial.h"
#include "system/console_hooks.h"
#include "system/var_cnf.h"
#include "tests/harness.h"
#include "tests/loop_script.h"
#include "tests/test_card_cards.h"
#include "tests/test_card_fixture.h"

namespace {
// The headless front end of these tests: time passes as the banner sleeps,
// and `at_us` (virtual time since the start) runs `act` once.
struct Timed {
  std::int64_t at_us = 0;
  std::function<void()> act;
  bool done = false;
};
std::vector<Timed> g_timed;
std::int64_t g_slept_us = 0;

void timed_wait(std::int64_t timeout_us) {
  if (timeout_us <= 0) return;
  for (Timed& t : g_timed) {
    if (!t.done && g_slept_us + timeout_us >= t.at_us) {
      std::int64_t step = t.at_us - g_slept_us;
      if (step > 0) clock_advance_us(step), g_slept_us += step;
      t.done = true;
      t.act();
      return;
    }
  }
  clock_advance_us(timeout_us);
  g_slept_us += timeout_us;
  if (g_slept_us > 600LL * 1000000) throw std::runtime_error("the banner did not end");
}

// The column of the box's top-left corner on `row`, or -1.
int corner_column(int row) {
  std::string line;
  for (int c = 0; c < 80; ++c) line.push_back(static_cast<char>(g_video.graphics_text[(row * 80 + c) * 2]));
  std::size_t at = line.find('\xC9');
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

// The text of row `row` in graphics mode: the characters written there.
std::string graphics_row(int row) {
  std::string line;
  for (int c = 0; c < 80; ++c) {
    char ch = static_cast<char>(g_video.graphics_text[(row * 80 + c) * 2]);
    line.push_back(ch == 0 ? ' ' : ch);
  }
  return line;
}

class BannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_timed.clear();
    g_slept_us = 0;
    g_idle.headless_wait = timed_wait;
  }
  void TearDown() override { g_idle.headless_wait = nullptr; }
  void at(double seconds, std::function<void()> act) {
    g_timed.push_back(Timed{static_cast<std::int64_t>(seconds * 1e6), std::move(act)});
  }
  Harness h;
};
}  // namespace

TEST_F(BannerTest, MovesOneStepATickAndAKeyEndsIt) {
  std::vector<int> corners;
  std::string box_text;
  // Ticks come every 54.9 ms: look just after ticks 1, 2, 10 and 25.
  std::vector<int> rows;
  for (int tick : {1, 2, 10, 25}) {
    at(tick * 0.0549254 + 0.01, [&] {
      int row = 0;
      while (row < 25 && corner_column(row) < 0) ++row;
      rows.push_back(row);
      corners.push_back(row < 25 ? corner_column(row) : -1);
    });
  }
  at(0.5, [&] {
    for (int row = 0; row < 25; ++row) box_text += graphics_row(row) + "\n";
  });
  at(2.0, [] { keyboard_push_word(0x1E61); });  // 'a'
  EXPECT_EQ(banner_screen(), 0);
  // The key was taken, not passed on.
  std::uint16_t word = 0;
  EXPECT_EQ(bios_key_peek(word), 0);
  // Back in the text mode of the colour setting.
  EXPECT_EQ(g_video.mode, 3);
  EXPECT_NE(box_text.find("Press any key to continue."), std::string::npos);
  EXPECT_NE(box_text.find("Wednesday, May 15, 1985"), std::string::npos);
  EXPECT_NE(box_text.find("10:00 am"), std::string::npos);
  // The corner leaves column 20 one column each tick; its row goes down
  // one a tick from row 3 + 4 and turns at 4 + 4.
  // r: 3, 4, then turning at its limits 4 and 0 (3 after tick 10, 4
  // after tick 25); c: 20 plus one a tick up to 42 (tick 22), then back.
  EXPECT_EQ(rows, (std::vector<int>{4 + 4, 3 + 4, 3 + 4, 4 + 4}));
  EXPECT_EQ(corners, (std::vector<int>{21, 22, 30, 39}));
}

// The banner lines of var.cnf: the headings in place of the logo (no pixel
// is drawn), the box lines in place of the box's lines 4 and 5.
TEST_F(BannerTest, VarCnfHeadingsTakeTheLogosPlaceAndItsBoxLinesLinesFourAndFive) {
  std::filesystem::path c = h.temp_drive_c();
  std::string file = "Acme Phone Company\r\nSecond heading\r\nCall us\r\n\tnow\r\n;\r\n";
  write_file(c / "var.cnf", Bytes(file.begin(), file.end()));
  var_cnf_read();
  ASSERT_EQ(g_custom_text.flags & kCustomBanner, kCustomBanner);
  std::vector<std::string> rows;
  bool pixels = false;
  // The first frame, before the first tick: r 3, c 20.
  at(0.01, [&] {
    for (int row = 0; row < 25; ++row) rows.push_back(graphics_row(row));
    for (std::uint8_t b : g_video.graphics) pixels = pixels || b != 0;
  });
  at(0.5, [] { keyboard_push_word(0x1E61); });
  EXPECT_EQ(banner_screen(), 0);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_FALSE(pixels);
  auto padded = [](std::string s, std::size_t n) { return s + std::string(n - s.size(), ' '); };
  EXPECT_EQ(rows[3].substr(22, 36), padded("Acme Phone Company", 36));
  EXPECT_EQ(rows[4].substr(22, 36), padded("Second heading", 36));
  // Box rows 7 .. 23 at columns 20 .. 57; its lines 4 and 5 are rows 11, 12.
  EXPECT_EQ(rows[11].substr(20, 38), "\xBA   \x12" + padded("Call us", 28) + "\x12   \xBA");
  EXPECT_EQ(rows[12].substr(20, 38), "\xBA   \x12" + padded("        now", 28) + "\x12   \xBA");
}

TEST_F(BannerTest, FramesFollowTheTicks) {
  // Count frames through the corner's column over two seconds.
  int frames = 0;
  int last = -2;
  std::function<void()> look;
  for (int i = 1; i <= 200; ++i) {
    at(i * 0.01, [&] {
      int found = -1;
      for (int row = 0; row < 25 && found < 0; ++row) found = corner_column(row);
      if (found != last) ++frames, last = found;
    });
  }
  at(2.005, [] { keyboard_push_word(0x011B); });
  EXPECT_EQ(banner_screen(), 0);
  // 2 s at 18.2 ticks a second: 36 or 37 frames, never more.
  EXPECT_GE(frames, 36);
  EXPECT_LE(frames, 38);
}

TEST_F(BannerTest, RingIsSoundedAndPutBackAsHeardInTheBanner) {
  at(0.3, [] { line_event_put(kLineRing); });
  EXPECT_EQ(banner_screen(), 0);
  EXPECT_EQ(line_event_get(), kEventRingInBanner & 0xFF);
  EXPECT_EQ(line_event_get(), 0);
}

TEST_F(BannerTest, CtrlBreakQueuesCtrlC) {
  at(0.3, [] { console_break_raise(); });
  EXPECT_EQ(banner_screen(), 0);
  EXPECT_EQ(key_get(), kKeyCtrlC);
}

TEST_F(BannerTest, DueAlarmEndsItWithOne) {
  g_next_alarm.next = date_now() + 2;  // two minutes on
  EXPECT_EQ(banner_screen(), 1);
  EXPECT_GE(g_slept_us, 60LL * 1000000);
  EXPECT_LE(g_slept_us, 121LL * 1000000);
}

TEST_F(BannerTest, DueRedialEndsIt) {
  g_dial.redial_wait_start = time_now();
  g_dial.redial_at = time_add(time_now(), 3200);  // 32 s on
  EXPECT_EQ(banner_screen(), 0);
  EXPECT_GE(g_slept_us, 32LL * 1000000);
  EXPECT_LE(g_slept_us, 33LL * 1000000);
  EXPECT_NE(g_dial.redial_at, 0);  // the command loop takes it
}

// With r from -4 to 4 the box's top row is 0 to 8: after 5 ticks of going
// down from 3, r turns at 4 and goes up to -4 (top row 0). With the banner
// lines of var.cnf r keeps to 0 .. 4, as on a colour display.
TEST(BannerMonochrome, TextModeAndTheWiderRange) {
  struct Case {
    bool custom;
    std::vector<int> tops;
  };
  for (const Case& k : {Case{false, {7, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3}},
                        Case{true, {7, 8, 7, 6, 5, 4, 5, 6, 7, 8, 7, 6, 5}}}) {
    SCOPED_TRACE(k.custom);
    Harness h(true);
    if (k.custom) g_custom_text.flags = kCustomBanner;
    std::vector<int> tops;
    g_timed.clear();
    g_slept_us = 0;
    g_idle.headless_wait = timed_wait;
    for (int tick = 0; tick <= 12; ++tick) {
      g_timed.push_back(Timed{static_cast<std::int64_t>((tick * 0.0549254 + 0.01) * 1e6), [&] {
                                int top = -1;
                                for (int row = 0; row < 25 && top < 0; ++row) {
                                  if (screen_row(row).find('\xC9') != std::string::npos) top = row;
                                }
                                tops.push_back(top);
                              }});
    }
    g_timed.push_back(Timed{1000000, [] { keyboard_push_word(0x1E61); }});
    EXPECT_EQ(banner_screen(), 0);
    g_idle.headless_wait = nullptr;
    EXPECT_EQ(g_video.mode, 7);
    EXPECT_EQ(tops, k.tops);
  }
}

TEST(BannerBitmaps, CodingDrawsAndErases) {
  Harness h;
  bios_set_mode(6);
  for (int n = 0; n < 3; ++n) {
    auto bits = banner_bitmap(n);
    ASSERT_FALSE(bits.empty());
    EXPECT_EQ(bits.back(), 0xFE);
    int rows = 1;
    int widest = 0;
    int width = 0;
    for (std::uint8_t b : bits) {
      if (b == 0xFF) {
        ++rows;
        widest = std::max(widest, width);
        width = 0;
      } else if (b != 0xFE) {
        width += b;
      }
    }
    EXPECT_EQ(rows, 32) << n;  // four text rows
    // The bitmaps stand at 0, 102 and 185 pixels: the first two must not
    // reach the next one.
    EXPECT_LE(widest, n == 0 ? 102 : n == 1 ? 83 : 240) << n;
    banner_bitmap_draw(bits, 100, 50, 1);
  }
  int set = 0;
  for (std::uint8_t byte : g_video.graphics) set += __builtin_popcount(byte);
  EXPECT_GT(set, 1000);
  for (int n = 0; n < 3; ++n) banner_bitmap_draw(banner_bitmap(n), 100, 50, 0);
  for (std::uint8_t byte : g_video.graphics) ASSERT_EQ(byte, 0);
}

class GreetingTest : public LoopTest {};

TEST_F(GreetingTest, BannerThenIntroductionThenTheCardScreen) {
  g_start.greeting = true;
  std::string during_banner;
  std::string introduction;
  std::string card_screen;
  g_script.steps.push_back(Step{0x1E61, [&] {
                                  for (int row = 0; row < 25; ++row) during_banner += graphics_row(row);
                                }, 300000});
  key_then_check(0x1E62, [&] { introduction = screen_row(24); });
  g_script.steps.push_back(Step{0, [&] { card_screen = screen_row(9); }});
  EXPECT_EQ(run(), kRunScriptEnded);
  EXPECT_NE(during_banner.find("Press any key to continue."), std::string::npos);
  EXPECT_NE(introduction.find("PRESS ANY KEY TO CONTINUE"), std::string::npos);
  // Neither key reached the card.
  EXPECT_NE(card_screen.find("No Phone Book Entries"), std::string::npos) << card_screen;
}

// An alarm of ten minutes ago is due at once at the start: the banner and
// the introduction page still wait for their keys, neither key reaches a
// card, and the alarm rings on the first card screen.
TEST_F(GreetingTest, AnAlarmDueAtTheStartRingsOnTheCardScreen) {
  g_start.greeting = true;
  write_file(cds_path(kCalendar),
             cds_of_cards(kCalendar, {card_with(kCalendar, {{kCalendarDate, "5-15-85 9:50am alarm"},
                                                            {kCalendarDescription, "Dentist"}})}));
  std::string during_banner;
  std::uint32_t rings_in_banner = 9;
  std::string introduction;
  std::string card_screen;
  std::string message;
  g_script.steps.push_back(Step{0x1E61, [&] {
                                  during_banner = screen_row(24);
                                  rings_in_banner = g_alarm.rings;
                                }, 300000});
  key_then_check(0x1E62, [&] { introduction = screen_row(24); });
  g_script.steps.push_back(Step{0, [&] { card_screen = screen_row(9); }});
  g_script.steps.push_back(Step{0, [&] { message = screen_row(kRowMessage); }, 200000});
  EXPECT_EQ(run(), kRunScriptEnded);
  EXPECT_EQ(during_banner.find("PRESS ANY KEY TO CONTINUE"), std::string::npos) << "the banner ended by itself";
  EXPECT_EQ(rings_in_banner, 0u);
  EXPECT_NE(introduction.find("PRESS ANY KEY TO CONTINUE"), std::string::npos) << introduction;
  EXPECT_NE(card_screen.find("No Phone Book Entries"), std::string::npos) << card_screen;
  EXPECT_EQ(message.substr(0, sizeof kAlarmSwitchMessage - 1), kAlarmSwitchMessage);
  EXPECT_EQ(g_alarm.rings, 1u);
}
