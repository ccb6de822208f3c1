// Key queues, clock times and the push-button accumulator of the input poll.
#include <gtest/gtest.h>

#include <string>

#include "core/keys.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "core/timeofday.h"
#include "pc/keyboard.h"
#include "system/console_hooks.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "pc/term_keys.h"
#include "tests/harness.h"

namespace {
std::vector<KeyCode> drain() {
  std::vector<KeyCode> out;
  while (KeyCode k = key_get()) out.push_back(k);
  return out;
}

// Poll until nothing more happens for a while (the virtual clock moves on
// every idle sleep).
void poll_for_us(std::int64_t us) {
  std::int64_t end = clock_monotonic_us() + us;
  while (clock_monotonic_us() < end) poll_input();
}

constexpr std::uint16_t alt_digit(char c) {
  // BIOS words of Alt-1 .. Alt-9, Alt-0 on the keyboard row.
  return c == '0' ? 0x8100 : static_cast<std::uint16_t>((0x78 + (c - '1')) << 8);
}
}  // namespace

TEST(KeyQueue, FullRingDropsOldestAndKeepsNewest) {
  Harness h;
  for (int i = 1; i <= 50; ++i) key_put(static_cast<KeyCode>(i));
  std::vector<KeyCode> got = drain();
  ASSERT_EQ(got.size(), 49u);
  EXPECT_EQ(got.front(), 2);
  EXPECT_EQ(got.back(), 50);
  EXPECT_EQ(key_get(), 0);
  EXPECT_EQ(key_peek(), 0);
}

TEST(KeyQueue, FindRotatesInOrderAndRemovesFirstMatchOnly) {
  Harness h;
  for (KeyCode k : {KeyCode{1}, kEventRing, KeyCode{2}, kEventRing, KeyCode{3}}) key_put(k);
  EXPECT_EQ(key_find(kEventRing, 1), 1);
  EXPECT_EQ(drain(), (std::vector<KeyCode>{1, 2, kEventRing, 3}));
  key_put(5);
  EXPECT_EQ(key_find(kEventRing, 0), 0);
  EXPECT_EQ(key_find(5, 0), 1);
  EXPECT_EQ(drain(), (std::vector<KeyCode>{5}));
}

TEST(KeyQueue, LineEventsAndForwardedRingDropOldest) {
  Harness h;
  for (int i = 1; i <= 50; ++i) line_event_put(static_cast<std::uint8_t>(i));
  EXPECT_EQ(line_event_get(), 2);
  for (int i = 1; i <= 40; ++i) forwarded_key_put(static_cast<std::uint16_t>(i));
  EXPECT_EQ(forwarded_key_get(), 2);
}

TEST(KeyCode, BiosWordTranslation) {
  EXPECT_EQ(key_from_bios(0x1E61), 'a');
  EXPECT_EQ(key_from_bios(0x3B00), kKeyF1);
  EXPECT_EQ(key_from_bios(0x4A2D), '-');
  EXPECT_EQ(key_from_bios(0x011B), kKeyEsc);
  EXPECT_EQ(key_from_bios(0x1C0A), kKeyCtrlEnter);
}

TEST(TimeOfDay, AddCarriesAndWraps) {
  struct Case { TimeOfDay t; int n; TimeOfDay want; };
  const Case cases[] = {
      {time_pack(10, 0, 0, 0), 50, time_pack(10, 0, 0, 50)},
      {time_pack(10, 0, 59, 99), 1, time_pack(10, 1, 0, 0)},
      {time_pack(10, 59, 59, 50), 150, time_pack(11, 0, 1, 0)},
      {time_pack(23, 59, 59, 99), 1, time_pack(0, 0, 0, 1)},  // never 0
      {time_pack(23, 59, 30, 0), 6000, time_pack(0, 0, 30, 0)},
      {time_pack(12, 0, 0, 0), 360000, time_pack(13, 0, 0, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(time_add(c.t, c.n), c.want) << std::hex << c.t << " + " << c.n;
}

TEST(TimeOfDay, ReachedAcrossMidnight) {
  struct Case { TimeOfDay start, now, deadline; bool reached; };
  const TimeOfDay late = time_pack(23, 59, 59, 50);
  const Case cases[] = {
      {time_pack(10, 0, 0, 0), time_pack(10, 0, 0, 99), time_pack(10, 0, 1, 0), false},
      {time_pack(10, 0, 0, 0), time_pack(10, 0, 1, 0), time_pack(10, 0, 1, 0), true},
      // the deadline lies in the last hundredths before midnight; the first
      // time seen is already past midnight
      {late, time_pack(0, 0, 0, 2), time_pack(23, 59, 59, 98), true},
      // the deadline lies after midnight
      {late, time_pack(23, 59, 59, 90), time_pack(0, 0, 0, 40), false},
      {late, time_pack(0, 0, 0, 10), time_pack(0, 0, 0, 40), false},
      {late, time_pack(0, 0, 0, 40), time_pack(0, 0, 0, 40), true},
      {late, time_pack(23, 59, 59, 90), 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(time_reached(c.start, c.now, c.deadline), c.reached)
        << std::hex << c.start << " " << c.now << " " << c.deadline;
}

TEST(TimeOfDay, DelaySleepsOnTheVirtualClock) {
  Harness h;
  TimeOfDay before = time_now();
  delay_hundredths(100);
  TimeOfDay after = time_now();
  EXPECT_TRUE(time_reached(before, after, time_add(before, 100)));
  EXPECT_FALSE(time_reached(before, after, time_add(before, 130)));
}

TEST(TimeOfDay, WakeAtTheCurrentHundredthStillSleeps) {
  Harness h;
  std::int64_t before = clock_monotonic_us();
  time_wake_at(time_now());
  idle_sleep();
  EXPECT_GT(clock_monotonic_us(), before);
  EXPECT_LE(clock_monotonic_us(), before + 10000);
}

TEST(PushButton, SequencesBecomeCodes) {
  struct Case {
    const char* name;
    const char* presses;      // Alt-digit presses, one poll pass apart
    bool prompt;
    std::vector<KeyCode> want;
  };
  const Case cases[] = {
      {"three 2s", "222", false, {push_button(3, '2')}},
      {"2 then 3 gives 2 at once", "23", false, {push_button(1, '2'), push_button(1, '3')}},
      {"eight presses stay at 7", "44444444", false, {push_button(7, '4')}},
      {"8 commits on each release", "88", false, {push_button(1, '8'), push_button(1, '8')}},
      {"lone 1 without a prompt", "1", false, {kPushButtonLoneOne}},
      {"1 then 2 without a prompt", "12", false, {kPushButtonFromOne | push_button(1, '2')}},
      {"1 with a prompt", "1", true, {push_button(1, '1')}},
      {"9 commits on release", "9", false, {push_button(1, '9')}},
      {"hash commits on release", "=", false, {push_button(1, '#')}},
  };
  for (const Case& c : cases) {
    Harness h;
    g_loop.prompt_active = c.prompt;
    for (const char* p = c.presses; *p; ++p) {
      std::uint16_t word = *p == '=' ? 0x8300 : alt_digit(*p);
      keyboard_push_word(word);
    }
    poll_for_us(3000000);
    EXPECT_EQ(drain(), c.want) << c.name;
  }
}

TEST(PushButton, TwoCommitsOnlyAfterItsDeadline) {
  Harness h;
  keyboard_push_word(alt_digit('2'));
  poll_input();  // press and release: armed, 0.5 s to go
  EXPECT_EQ(key_peek(), 0);
  advance_us(400000);
  poll_input();
  EXPECT_EQ(key_peek(), 0);
  advance_us(150000);
  poll_input();
  EXPECT_EQ(key_get(), push_button(1, '2'));
}

TEST(PushButton, FiveDuringPlaybackStepsSeekOnRelease) {
  Harness h;
  g_loop.recording_loaded = true;
  g_loop.recording_total = 100;
  g_loop.recording_position = 90;
  keyboard_push_word(alt_digit('5'));
  poll_input();
  EXPECT_EQ(g_loop.pending_seek, 10);  // +18, clamped at the end
  keyboard_push_word(alt_digit('4'));
  poll_input();
  EXPECT_EQ(g_loop.pending_seek, -8);
}

TEST(PushButton, RepeatMovesNothingOnceTheCodeWasCommitted) {
  Harness h;
  g_loop.recording_loaded = true;
  g_loop.recording_total = 1000;
  // "5" is pressed and F2 commits it before the release; the auto-repeat
  // deadline stays, but no key "5" is held any more.
  type_words({0x7C00, 0x3C00});
  poll_input();
  EXPECT_EQ(drain(), (std::vector<KeyCode>{push_button(1, '5'), kKeyF2}));
  g_loop.prompt_active = false;
  poll_for_us(1500000);
  EXPECT_EQ(g_loop.pending_seek, 0);
}

TEST(PollRouting, TypingTargetGetsTextCommandsAreQueued) {
  Harness h;
  g_loop.typing_target = 0;
  type_words({0x1E61, 0x3C00, 0x4900, 0x4900, 0x5100});  // a, F2, PgUp, PgUp, PgDn
  while (poll_input()) {
  }
  // 'a' went to the editor; F2 clears the typing target and is queued; the
  // second PgUp of the same call is discarded.
  EXPECT_EQ(drain(), (std::vector<KeyCode>{kKeyF2, kKeyPgUp, kKeyPgDn}));
  EXPECT_EQ(g_loop.typing_target, kNoTypingTarget);
  EXPECT_TRUE(g_loop.prompt_active);
}

TEST(PollRouting, InjectionTurnsCtrlF1IntoHangUp) {
  {
    Harness h;
    g_loop.line_event_injection = true;
    type_words({0x5E00});  // Ctrl-F1
    poll_for_us(100000);
    EXPECT_EQ(drain(), (std::vector<KeyCode>{kEventHungUp}));
  }
  {
    Harness h;
    type_words({0x5E00});
    poll_for_us(100000);
    EXPECT_EQ(drain(), (std::vector<KeyCode>{kKeyCtrlF1}));
  }
}

TEST(PollRouting, RingsCoalesceAndSuppressionDrops) {
  Harness h;
  line_event_put(kLineRing);
  line_event_put(kLineRing);
  poll_for_us(100000);
  EXPECT_EQ(drain(), (std::vector<KeyCode>{kEventRing}));
  g_loop.ring_suppression = true;
  line_event_put(kLineRing);
  poll_for_us(100000);
  EXPECT_EQ(drain(), (std::vector<KeyCode>{}));
  // A ring still waiting when a suppressed ring comes is taken out too.
  key_put(kEventRing);
  key_put('a');
  line_event_put(kLineRing);
  poll_for_us(100000);
  EXPECT_EQ(drain(), (std::vector<KeyCode>{'a'}));
}

TEST(PollRouting, KeypadModeFromScrollLockAndEndedByOtherKey) {
  Harness h;
  poll_input();  // reference taken with Scroll Lock off
  keyboard_deliver({KeyEvent::Kind::Shift, 0, 0, kShiftScrollLock, true});
  poll_input();
  EXPECT_EQ(screen_text(14, 6, 4), "   S");
  type_words({0x0335});  // '5' typed on the keyboard row becomes a keypad press
  poll_for_us(2000000);
  EXPECT_EQ(drain(), (std::vector<KeyCode>{push_button(1, '5')}));
  type_words({0x1E61});  // 'a' ends keypad mode and is queued (no typing target)
  poll_input();
  EXPECT_EQ(screen_text(14, 6, 4), "    ");
  EXPECT_FALSE(g_poll.keypad_mode);
  EXPECT_EQ(drain(), (std::vector<KeyCode>{'a'}));
}

TEST(PollRouting, ForwardedKeysAreBiosWordsReadFirst) {
  Harness h;
  // While a recording owns the keyboard only the forwarded ring is read; a
  // forwarded grey plus is still the local command "5".
  g_loop.recording_owns_keyboard = true;
  type_words({0x1E61});
  forwarded_key_put(0x4E2B);  // grey plus
  forwarded_key_put(0x3C00);  // F2
  poll_for_us(2000000);
  EXPECT_EQ(drain(), (std::vector<KeyCode>{push_button(1, '5'), kKeyF2}));
  EXPECT_TRUE(keyboard_has_input());
  // Otherwise the forwarded ring comes before the keyboard.
  g_loop.recording_owns_keyboard = false;
  forwarded_key_put(0x3062);  // 'b'
  poll_for_us(100000);
  EXPECT_EQ(drain(), (std::vector<KeyCode>{'b', 'a'}));
}

TEST(PollRouting, CtrlBreakQueuesCtrlC) {
  Harness h;
  console_break_raise();
  poll_input();
  EXPECT_EQ(key_get(), kKeyCtrlC);
  EXPECT_TRUE(g_loop.esc_seen);
}

TEST(PollRouting, EscPendingTakesOnlyEsc) {
  Harness h;
  type_words({0x1E61});
  EXPECT_FALSE(esc_pending());
  bios_key_take();
  type_words({0x011B});
  EXPECT_TRUE(esc_pending());
  EXPECT_FALSE(keyboard_has_input());
}

// A character that xterm's 8-bit Alt makes and code page 437 lacks (Alt-C
// as U+00E3 under tmux) says once a run how to send Alt; other refused
// characters (the euro sign) only beep, and a prompt on the line is left
// alone until the next such character.
TEST(PollRouting, EightBitAltSaysOnceHowToSendAlt) {
  Harness h;
  auto typed = [](const std::string& bytes) {
    term_keys_reset(term_keys_state(), "tmux-256color");
    term_keys_feed(term_keys_state(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                   clock_monotonic_us());
    poll_input();
    return screen_row(15);
  };
  const std::string hint = "Alt-C came as 8-bit text: set XTerm*metaSendsEscape: true, or press F11, c";
  EXPECT_EQ(typed("\xe2\x82\xac").find("Alt-"), std::string::npos);  // the euro sign
  g_loop.prompt_active = true;
  EXPECT_EQ(typed("\xc3\xa3").find("Alt-"), std::string::npos);
  g_loop.prompt_active = false;
  EXPECT_EQ(typed("\xc3\xa3").substr(0, hint.size()), hint);
  EXPECT_EQ(keyboard_take_refused(), 0);
  screen_write(15, 0, std::string(80, ' ').c_str(), 80);
  EXPECT_EQ(typed("\xc3\x83").find("Alt-"), std::string::npos);  // Alt-Shift-C: said already
}
