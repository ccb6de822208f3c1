// The line input: limits, editing and echo, push buttons, the keys that
// end or cancel it, and the silence of a caller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardui/line_input.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "pc/clock.h"
#include "pc/video.h"
#include "tests/test_dialog_support.h"

using namespace dialog_test;

namespace {
struct Read {
  int result;
  std::string text;  // up to the terminator
};

Read read_line(int mode, char* buffer, std::size_t size) {
  int n = line_input(mode, std::span<char>(buffer, size), 0, 2001);
  return {n, std::string(buffer, strnlen(buffer, size))};
}
}  // namespace

struct LineInput : DialogFixture {
  char buffer[64];
  LineInput() { std::memset(buffer, '?', sizeof buffer); }
  Read read(int mode = kInputText) { return read_line(mode, buffer, sizeof buffer); }
};

// Keys typed ahead, then the input: what it returns, the text, and what it
// leaves waiting.
TEST_F(LineInput, KeysEndOrCancel) {
  struct Case {
    const char* name;
    int mode;
    std::vector<std::uint16_t> words;
    std::vector<KeyCode> queued;  // put straight into the key queue after the words
    int want;
    std::string text;
    KeyCode waiting;
  };
  constexpr KeyCode k1 = push_button(1, '1'), k2 = push_button(1, '2'), k555 = push_button(3, '5');
  constexpr KeyCode kStar = push_button(1, '*'), kHash = push_button(1, '#');
  const Case cases[] = {
      {"enter", kInputText, {ch('a'), ch('b'), kWordEnter}, {}, 2, "ab", 0},
      {"empty enter", kInputText, {kWordEnter}, {}, 0, "", 0},
      {"backspace at empty does nothing", kInputText, {kWordBackspace, ch('a'), kWordEnter}, {}, 1, "a", 0},
      {"arrows edit", kInputText, {ch('a'), ch('b'), kWordLeft, kWordRight, ch('c'), kWordEnter}, {}, 3, "a c", 0},
      {"tab, shift-tab, code 0 and event F7 ignored", kInputText, {ch('a'), kWordTab, kWordShiftTab},
       {0, kEventSkipped, kKeyEnter}, 1, "a", 0},
      {"F1 shows help and goes on", kInputText, {ch('a'), kWordF1, ch('b'), kWordEnter}, {}, 2, "ab", 0},
      {"F2 ends and stays", kInputText, {ch('a'), kWordF2, ch('b')}, {}, 0, "a", kKeyF2},
      {"control character ends and stays", kInputText, {ch('a'), kWordCtrlC}, {}, 0, "a", kKeyCtrlC},
      {"telephone event ends and stays", kInputText, {ch('a')}, {kEventRing}, 0, "a", kEventRing},
      {"internal code ends and stays", kInputText, {}, {kContinuePlay}, 0, "", kContinuePlay},
      {"push buttons and #", kInputText, {}, {k555, k2, kHash}, 4, "5552", 0},
      {"* ends text mode", kInputText, {}, {k1, kStar}, 0, "1", kStar},
      {"* is ; in mode 2", kInputSeparated, {}, {k1, kStar, k2, kHash}, 3, "1;2", 0},
      {"** ends mode 2", kInputSeparated, {}, {k1, kStar, kStar}, 0, "1;", kStar},
      {"typed ; then * ends mode 2", kInputSeparated, {ch('1'), ch(';')}, {kStar}, 0, "1;", kStar},
      {"one key", kInputOneKey, {ch('q'), ch('r')}, {}, 1, "q", 'r'},
      {"one key: backspace is a key", kInputOneKey, {kWordBackspace}, {}, 1, "\b", 0},
      {"one key: left arrow is backspace", kInputOneKey, {kWordLeft}, {}, 1, "\b", 0},
      {"one key: push button counted once", kInputOneKey, {}, {k555}, 1, "5", 0},
      {"one key: enter", kInputOneKey, {kWordEnter}, {}, 0, "", 0},
      {"one key: * stays", kInputOneKey, {}, {kStar}, 0, "", kStar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogRig rig;
    char buf[64];
    std::memset(buf, 0, sizeof buf);
    push_words(c.words);
    if (!c.queued.empty()) {
      poll_input();  // the typed words first, in order
      for (KeyCode k : c.queued) key_put(k);
    }
    g_loop.typing_target = 6;
    g_loop.prompt_active = false;
    Read r = read_line(c.mode, buf, sizeof buf);
    EXPECT_EQ(r.result, c.want);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(key_get(), c.waiting);
    EXPECT_EQ(g_loop.typing_target, 6);
    EXPECT_FALSE(g_loop.prompt_active);
  }
}

TEST_F(LineInput, AtMostFortyCharactersWithoutBeep) {
  record_beeps();
  bios_set_cursor(15, 11);
  std::string typed(45, 'x');
  for (int i = 0; i < 45; ++i) typed[static_cast<std::size_t>(i)] = static_cast<char>('A' + i % 26);
  type_text(typed);
  type_words({kWordEnter});
  Read r = read();
  EXPECT_EQ(r.result, 40);
  EXPECT_EQ(r.text, typed.substr(0, 40));
  EXPECT_EQ(beeps(), 0);
  EXPECT_EQ(screen_text(15, 11, 41), typed.substr(0, 40) + " ");
}

// The settings dialog's limit of 8 holds for push buttons too, and a small
// buffer is never written past its end.
TEST_F(LineInput, LimitHoldsForPushButtonsAndSmallBuffers) {
  g_line_input.max_length = 8;
  key_put(push_button(7, '5'));
  key_put(push_button(3, '6'));
  key_put(push_button(1, '#'));
  EXPECT_EQ(read().text, "55555556");
  g_line_input.max_length = kInputMaxLength;
  char small[6];
  std::memset(small, '?', sizeof small);
  type_text("abcdefgh");
  type_words({kWordEnter});
  Read r = read_line(kInputText, small, 5);
  EXPECT_EQ(r.result, 4);
  EXPECT_EQ(r.text, "abcd");
  EXPECT_EQ(small[5], '?');
}

TEST_F(LineInput, EscCancelsWithEscInBuffer) {
  g_loop.esc_seen = true;
  type_words({ch('a'), ch('b'), kWordEsc, ch('c')});
  EXPECT_EQ(line_input(kInputText, buffer, 0, 0), 0);
  EXPECT_EQ(buffer[0], 0x1B);
  EXPECT_FALSE(g_loop.esc_seen);
  EXPECT_EQ(key_get(), 'c');
}

TEST_F(LineInput, EchoEditsAtCursorInMessageAttribute) {
  bios_set_cursor(15, 5);
  type_words({ch('a'), ch('b'), ch('c'), kWordBackspace, kWordBackspace, ch('x'), kWordEnter});
  EXPECT_EQ(read().text, "ax");
  EXPECT_EQ(screen_text(15, 5, 4), "ax  ");
  EXPECT_EQ(screen_attr(15, 5), 0x1E);
  EXPECT_EQ(screen_attr(15, 6), 0x1E);
  EXPECT_EQ(g_video.cursor_row, 15);
  EXPECT_EQ(g_video.cursor_column, 7);
  // One key: nothing echoed, the cursor stays.
  type_words({ch('z')});
  EXPECT_EQ(read(kInputOneKey).result, 1);
  EXPECT_EQ(screen_text(15, 7, 1), " ");
  EXPECT_EQ(g_video.cursor_column, 7);
}

TEST(LineInputMonochrome, EchoAttribute) {
  DialogRig rig(true);
  char buf[8] = {};
  bios_set_cursor(15, 0);
  type_words({ch('m'), kWordEnter});
  EXPECT_EQ(line_input(kInputText, buf, 0, 0), 1);
  EXPECT_EQ(screen_attr(15, 0), 0x0F);
}

// Keypad presses of a caller (Alt + keyboard row) become push buttons at
// once while the input runs: each release commits, so nothing waits for
// the 0.5 s of the command loop.
TEST_F(LineInput, SimulatedKeypadPresses) {
  type_words({kWordAlt5, kWordAlt5, kWordAltHash});
  EXPECT_EQ(read().text, "55");
  EXPECT_EQ(key_get(), 0);
  type_words({kWordAlt5, kWordAltStar});
  Read r = read();
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.text, "5");
  EXPECT_EQ(key_get(), push_button(1, '*'));
}

TEST_F(LineInput, FlagsDuringInput) {
  g_loop.typing_target = 2;
  g_loop.prompt_active = false;
  int target_during = 99;
  bool prompt_during = false;
  on_sleeps({[&] {
    target_during = g_loop.typing_target;
    prompt_during = g_loop.prompt_active;
    push_words({kWordEnter});
  }});
  EXPECT_EQ(read().result, 0);
  EXPECT_EQ(target_during, kNoTypingTarget);
  EXPECT_TRUE(prompt_during);
  EXPECT_EQ(g_loop.typing_target, 2);
  EXPECT_FALSE(g_loop.prompt_active);
}

// Nobody answers: 0.5 s, then 29 intervals of 5 s, then the Esc.
TEST_F(LineInput, SilenceCancelsAfterThirtyIntervals) {
  std::int64_t t0 = clock_monotonic_us();
  EXPECT_EQ(read().result, 0);
  EXPECT_EQ(buffer[0], 0x1B);
  EXPECT_NEAR(static_cast<double>(clock_monotonic_us() - t0) / 1e6, 0.5 + 29 * 5, 0.05);
  EXPECT_EQ(key_get(), 0);
}

// A key restarts the 5 seconds, and the intervals are counted in all: 21
// intervals end by 100.5 s, a key about 2 s later restarts the count of
// time, and the last 9 intervals follow it.
TEST_F(LineInput, KeyRestartsIntervalButCountGoesOn) {
  std::int64_t t0 = clock_monotonic_us();
  double typed_at = 0;
  auto step = [&] {
    double t = static_cast<double>(clock_monotonic_us() - t0) / 1e6;
    if (typed_at == 0 && t >= 102.0) {
      typed_at = t;
      push_words({ch('a')});
    }
  };
  on_sleeps(std::vector<std::function<void()>>(1000, step));
  EXPECT_EQ(read().result, 0);
  EXPECT_EQ(buffer[0], 0x1B);
  ASSERT_GT(typed_at, 102.0);
  ASSERT_LT(typed_at, 104.0);
  double cancelled_s = static_cast<double>(clock_monotonic_us() - t0) / 1e6;
  EXPECT_NEAR(cancelled_s, typed_at + 9 * 5, 0.05);
}

TEST_F(LineInput, PromptInputShowsPromptAndEchoesAfterIt) {
  g_poll.message_auto_clear = true;
  type_text("abc");
  type_words({kWordEnter});
  EXPECT_EQ(prompt_input("Find what? ", 11, 65, kInputText, buffer, 2001), 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(screen_row(15), padded("Find what? abc"));
  EXPECT_FALSE(g_poll.message_auto_clear);
}

// The prompt stays up however long the answer takes (no auto-clear).
TEST_F(LineInput, PromptStaysWhileTyping) {
  std::string during;
  on_sleeps({[] { clock_advance_us(30'000'000); },
             [&] {
               during = screen_row(15);
               push_words({kWordEsc});
             }});
  EXPECT_EQ(prompt_input("C>", 2, 0, kInputText, buffer, 2000), 0);
  EXPECT_EQ(during, padded("C>"));
}
