// The devices of our PC: clock, tick, idle sleep, keyboard buffer, video BIOS.
#include <gtest/gtest.h>

#include "core/poll.h"
#include "core/timeofday.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "pc/keyboard.h"
#include "pc/timer.h"
#include "pc/video.h"
#include "tests/harness.h"

namespace {
// The hook is a plain function without captures, so its count lives in a global that the timer
// test zeroes before each measurement.
int g_ticks_seen = 0;
void count_tick() { ++g_ticks_seen; }
}  // namespace

TEST(Clock, VirtualDateTimeAndWeekday) {
  struct Case { int y, m, d, h, mi, s; int weekday; };
  const Case cases[] = {{1985, 5, 15, 10, 0, 0, 3}, {1980, 1, 1, 0, 0, 0, 2}, {2000, 2, 29, 23, 59, 59, 2}, {2026, 12, 22, 0, 18, 0, 2}};
  for (const Case& c : cases) {
    Harness h(false, c.y, c.m, c.d, c.h, c.mi, c.s);
    DosDate date;
    DosTime time;
    clock_get_date(date);
    clock_get_time(time);
    EXPECT_EQ(date.year, c.y);
    EXPECT_EQ(date.month, c.m);
    EXPECT_EQ(date.day, c.d);
    EXPECT_EQ(date.weekday, c.weekday) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(time.hour, c.h);
    EXPECT_EQ(time.minute, c.mi);
    EXPECT_EQ(time.second, c.s);
  }
  Harness h(false, 1985, 5, 15, 23, 59, 59);
  advance_us(990000);
  EXPECT_EQ(time_now(), time_pack(23, 59, 59, 99));
  advance_us(10000);
  EXPECT_EQ(time_now(), time_pack(0, 0, 0, 0));
  DosDate date;
  clock_get_date(date);
  EXPECT_EQ(date.day, 16);
}

TEST(Timer, TicksAt18Point2HzSteppedByTheClock) {
  Harness h;
  g_ticks_seen = 0;
  timer_set_hook(count_tick);
  advance_us(10000000);
  // 10 s * 1193180 / 65536 = 182.06 ticks
  EXPECT_EQ(g_ticks_seen, kTimerMaxCatchUp);  // a long sleep runs only the recent ones
  g_ticks_seen = 0;
  // The same 10 s in steps shorter than a tick (about 54.9 ms), so no step has more than one tick
  // due and the catch-up limit drops none.
  for (int i = 0; i < 1000; ++i) advance_us(10000);
  EXPECT_EQ(g_ticks_seen, 182);
  g_ticks_seen = 0;
  step_ticks(5);
  EXPECT_EQ(g_ticks_seen, 5);
  // The hook would otherwise stay set after this test and keep counting.
  timer_set_hook(nullptr);
}

TEST(Idle, SleepLengthFollowsDeadlinesAndQuiet) {
  Harness h;
  EXPECT_EQ(idle_timeout_us(), kIdleQuantumActiveUs);
  advance_us(kIdleActiveWindowUs);
  EXPECT_EQ(idle_timeout_us(), kIdleQuantumQuietUs);
  idle_wake_at_us(clock_monotonic_us() + 300000);
  EXPECT_EQ(idle_timeout_us(), 300000);
  idle_sleep();  // consumes the deadline
  EXPECT_EQ(idle_timeout_us(), kIdleQuantumQuietUs);
  // A waiter that registered all its deadlines sleeps to the earliest, or
  // a minute; the next sleep has the quantum again.
  idle_deadlines_complete();
  EXPECT_EQ(idle_timeout_us(), kIdleLongestUs);
  idle_wake_at_us(clock_monotonic_us() + 20000000);
  EXPECT_EQ(idle_timeout_us(), 20000000);
  idle_sleep();
  EXPECT_EQ(idle_timeout_us(), kIdleQuantumQuietUs);
  timer_want_every_tick(true);
  EXPECT_LE(idle_timeout_us(), 54926);
  timer_want_every_tick(false);
}

TEST(Idle, CardScreenWakesAboutOnceASecondWhenQuiet) {
  // The poll registers the next clock minute; with nothing else due the
  // sleep is the quiet quantum.
  Harness h(false, 1985, 5, 15, 10, 0, 30);
  // Lets the active window run out first, so that its shorter sleeps stay out of the count.
  advance_us(kIdleActiveWindowUs);
  std::uint64_t before = g_idle.sleeps;
  std::int64_t start = clock_monotonic_us();
  while (clock_monotonic_us() - start < 10000000) poll_input();
  std::uint64_t sleeps = g_idle.sleeps - before;
  EXPECT_GE(sleeps, 10u);
  EXPECT_LE(sleeps, 12u);  // 10 quiet quanta, plus the minute boundary at 10:01
}

TEST(Keyboard, FullBufferKeepsWordsInOrder) {
  Harness h;
  // The low byte numbers the words 1 to 40, so a lost or swapped word shows. A PC BIOS ring buffer
  // holds only 15.
  for (int i = 1; i <= 40; ++i) keyboard_push_word(static_cast<std::uint16_t>(0x1E00 + i));
  for (int i = 1; i <= 40; ++i) ASSERT_EQ(bios_key_take(), 0x1E00 + i);
  EXPECT_EQ(bios_key_take(), 0);
  keyboard_deliver({KeyEvent::Kind::Press, 0x1E61, 0x1E, kShiftLeft, true});
  keyboard_deliver({KeyEvent::Kind::Release, 0, 0x1E, 0, true});
  EXPECT_EQ(keyboard_take_scan(), 0x1E);
  // A release is the press scan code with bit 7 set: 0x1E + 0x80 = 0x9E.
  EXPECT_EQ(keyboard_take_scan(), 0x9E);
  EXPECT_EQ(keyboard_take_scan(), -1);
  EXPECT_EQ(bios_shift_state(), 0);
}

TEST(VideoBios, WritesScrollAndTeletype) {
  Harness h;
  bios_set_cursor(24, 78);
  bios_write_char_attr('x', 0x1E, 5);  // stops at the end of the memory
  EXPECT_EQ(video_char_at(24, 79), 'x');
  bios_set_cursor(0, 0);
  bios_write_char_attr('a', 0x17, 3);
  // Neither write moves the cursor, so 'b' replaces the first 'a' and keeps its attribute 0x17.
  bios_write_char('b', 1);
  EXPECT_EQ(screen_text(0, 0, 3), "baa");
  EXPECT_EQ(screen_attr(0, 0), 0x17);
  bios_scroll_up(1, 0x07, 0, 0, 1, 79);
  EXPECT_EQ(screen_text(0, 0, 3), "   ");
  bios_set_cursor(24, 79);
  bios_teletype('z');  // wraps and scrolls the screen
  EXPECT_EQ(video_char_at(23, 79), 'z');
  EXPECT_EQ(g_video.cursor_row, 24);
  EXPECT_EQ(g_video.cursor_column, 0);
  // Mode 6 is 640 by 200 pixels, which makes (639, 199) the last one.
  bios_set_mode(6);
  bios_write_pixel(639, 199, 1);
  EXPECT_EQ(bios_read_pixel(639, 199), 1);
  EXPECT_EQ(bios_read_pixel(0, 0), 0);
}
