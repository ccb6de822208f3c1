// The telephone commands of the command loop, driven as a user drives them
// with /d: Ctrl-F1 hangs the handset up, Ctrl-F2 rings, Ctrl-F3 lifts the
// handset, Ctrl-F10 hangs up; Alt-digits press the telephone keypad.
#include <cstring>
#include <string>

#include "cardui/status_title.h"
#include "core/loop_state.h"
#include "core/main_loop.h"
#include "core/phone_commands.h"
#include "core/screen.h"
#include "phone/modem_dial.h"
#include "system/config.h"
#include "tests/loop_script.h"

namespace {
constexpr std::uint16_t kWordHungUp = 0x5E00;   // Ctrl-F1
constexpr std::uint16_t kWordRing = 0x5F00;     // Ctrl-F2
constexpr std::uint16_t kWordLifted = 0x6000;   // Ctrl-F3
constexpr std::uint16_t kWordF3 = 0x3D00;
constexpr std::uint16_t kWordF6 = 0x4000;
constexpr std::int64_t kSecond = 1000000;

// Alt-digit on the keyboard row: a press on the telephone keypad.
std::uint16_t alt_digit(char d) { return d == '0' ? 0x8100 : static_cast<std::uint16_t>(0x7800 + (d - '1') * 0x100); }

std::string message_row() {
  std::string row = screen_row(kRowMessage);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}
}  // namespace

class PhoneCommandsTest : public LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    char program[] = "ombrel";
    char d[] = "/d";
    char* argv[] = {program, d, nullptr};
    start_read_arguments(2, argv, 1);
  }
  void after(std::int64_t us, std::uint16_t word, std::function<void()> check = nullptr) {
    g_script.steps.push_back(Step{word, std::move(check), us});
  }
  void check_after(std::int64_t us, std::function<void()> check) { after(us, 0, std::move(check)); }
  // Hung up, then lifted and one digit dialed by hand; the entry ends 15 s
  // later: a call in progress.
  void call_dialed_by_hand() {
    keys({kWordHungUp, kWordLifted, alt_digit('5')});
    check_after(16 * kSecond, nullptr);
  }
};

TEST_F(PhoneCommandsTest, HandDialingCollectsTheNumberAndEndsAfter15Seconds) {
  std::string asked;
  bool entry_on = false;
  keys({kWordHungUp, kWordLifted});
  check_after(200000, [&] {
    asked = message_row();
    entry_on = g_loop.dial_entry_mode == 1 && g_loop.call_connected;
  });
  // Each digit is echoed for a second: one every 1.5 s.
  for (char d : std::string("95551234")) after(1500000, alt_digit(d));
  bool still_on = false;
  check_after(13 * kSecond, [&] { still_on = g_loop.dial_entry_mode != 0; });
  TimeOfDay call_start = 0;
  std::string after_entry;
  check_after(5 * kSecond, [&] {
    call_start = g_loop.call_start;
    after_entry = message_row();
  });
  ASSERT_EQ(run(), kRunScriptEnded);
  EXPECT_EQ(asked, kPleaseDial);
  EXPECT_TRUE(entry_on);
  EXPECT_TRUE(still_on);  // 15 s from the last digit, not from the lift
  EXPECT_STREQ(g_config.last_number.data(), "95551234");
  EXPECT_TRUE(g_dial.last_number_keyed);
  EXPECT_EQ(g_loop.dial_entry_mode, 0);
  EXPECT_TRUE(g_loop.call_connected);
  EXPECT_NE(call_start, -1);  // the call timer runs
  EXPECT_EQ(after_entry, "");
  EXPECT_FALSE(g_loop.prompt_active);
}

TEST_F(PhoneCommandsTest, LiftWithoutDigitsThenAKeyDropsTheCall) {
  // F6 drops the call and runs Find; Esc drops it too and is used up (it
  // is not the Exit question). A call left connected would take every
  // later push button but "*" for the user's own dialing.
  for (std::uint16_t word : {kWordF6, kWordEsc}) {
    SCOPED_TRACE(word);
    g_script = Script{};
    std::string message;
    keys({kWordHungUp, kWordLifted, word});
    check_after(200000, [&] { message = message_row(); });
    keys({kWordEsc});
    ASSERT_EQ(run(), kRunScriptEnded);
    if (word == kWordF6) {
      EXPECT_EQ(message.substr(0, 6), "Cannot");  // Find ran (the Phone Book is empty)
    } else {
      EXPECT_EQ(message, "");
    }
    EXPECT_FALSE(g_loop.call_connected);
    EXPECT_EQ(g_loop.dial_entry_mode, 0);
  }
}

TEST_F(PhoneCommandsTest, LiftWithinOneSecondOfHangingUpIsAHookFlash) {
  struct Case {
    std::int64_t lift_after_us;
    bool flash;
  };
  for (const Case& k : {Case{500000, true}, Case{2 * kSecond, false}}) {
    SCOPED_TRACE(k.lift_after_us);
    g_script = Script{};
    call_dialed_by_hand();
    bool seen = !k.flash;
    TimeOfDay started = -1;
    check_after(200000, [&] { started = g_loop.call_start; });
    keys({kWordHungUp});
    after(k.lift_after_us, kWordLifted);
    check_after(200000, [&] { seen = g_command_loop.flash_seen; });
    keys({kWordF6});  // a key ends the entry at once
    keys({kWordEsc});
    ASSERT_EQ(run(), kRunScriptEnded);
    EXPECT_EQ(seen, k.flash);
    // After a flash the call goes on, timed from its own start; a real
    // hang-up ended it.
    EXPECT_EQ(g_loop.call_connected, k.flash);
    ASSERT_NE(started, -1);
    EXPECT_EQ(g_loop.call_start, k.flash ? started : -1);
  }
}

TEST_F(PhoneCommandsTest, TheThirdRingWithTheHandsetDownAnswersIntoInMessages) {
  int code_after_two = -1;
  keys({kWordHungUp, kWordRing});
  after(3 * kSecond, kWordRing, nullptr);
  check_after(2 * kSecond, [&] { code_after_two = g_loop.current_code; });
  after(kSecond, kWordRing);
  int code_after_three = -1;
  std::string title;
  check_after(2 * kSecond, [&] {
    code_after_three = g_loop.current_code;
    title = screen_text(kRowStatus, kStatusTitleColumn, kStatusTitleNameLength);
  });
  after(kSecond, kWordLifted);  // answering
  ASSERT_EQ(run(), kRunScriptEnded);
  EXPECT_EQ(code_after_two, kPhoneBook);
  EXPECT_EQ(code_after_three, kInMessages);
  EXPECT_NE(title.find("In"), std::string::npos) << title;
  EXPECT_EQ(g_command_loop.previous_code, kPhoneBook);
  EXPECT_TRUE(g_loop.call_connected);
  EXPECT_EQ(g_command_loop.ring_count, 0);
  EXPECT_NE(g_loop.call_start, -1);
  EXPECT_EQ(g_loop.dial_entry_mode, 0);  // answered, not dialing by hand
}

TEST_F(PhoneCommandsTest, RingsWithTheHandsetLiftedAreSuppressedUntilTheHangUp) {
  int count_lifted = -1;
  bool suppressed = false;
  keys({kWordRing});  // the handset is lifted at the start
  after(2 * kSecond, kWordRing);
  after(2 * kSecond, kWordRing);
  check_after(500000, [&] {
    count_lifted = g_command_loop.ring_count;
    suppressed = g_loop.ring_suppression;
  });
  keys({kWordHungUp});
  bool after_hang_up = true;
  check_after(500000, [&] { after_hang_up = g_loop.ring_suppression; });
  ASSERT_EQ(run(), kRunScriptEnded);
  EXPECT_EQ(count_lifted, 1);
  EXPECT_TRUE(suppressed);
  EXPECT_FALSE(after_hang_up);
  EXPECT_EQ(g_loop.current_code, kPhoneBook);
}

TEST_F(PhoneCommandsTest, MuteActsOnlyInACallOrWhileRinging) {
  std::string outside;
  std::string muted;
  std::string unmuted;
  keys({kWordF3});
  check_after(200000, [&] { outside = screen_text(kRowStatus, 0, 5); });
  call_dialed_by_hand();
  keys({kWordF3});
  check_after(200000, [&] { muted = screen_text(kRowStatus, 0, 5); });
  keys({kWordF3});
  check_after(200000, [&] { unmuted = screen_text(kRowStatus, 0, 5); });
  ASSERT_EQ(run(), kRunScriptEnded);
  EXPECT_EQ(outside, "     ");
  EXPECT_EQ(muted, " mute");
  EXPECT_EQ(unmuted, "     ");
}

TEST_F(PhoneCommandsTest, HangingUpWhileMutedAndLiftingWithinASecondCancelsTheRedial) {
  call_dialed_by_hand();
  keys({kWordF3});
  check_after(200000, [] {
    g_dial.redial_wait_start = time_now();
    g_dial.redial_at = time_add(g_dial.redial_wait_start, 3200);
  });
  keys({kWordHungUp});
  after(500000, kWordLifted);
  ASSERT_EQ(run(), kRunScriptEnded);
  EXPECT_FALSE(g_loop.muted);
  EXPECT_EQ(g_dial.redial_at, 0);
  // Not hung up: the call goes on, its timer restarted, and the lift did
  // not start dialing by hand.
  EXPECT_EQ(g_loop.phone_state, 1);
  EXPECT_TRUE(g_loop.call_connected);
  EXPECT_NE(g_loop.call_start, -1);
  EXPECT_EQ(g_loop.dial_entry_mode, 0);
}

TEST_F(PhoneCommandsTest, TelephoneMenuChoices) {
  struct Case {
    const char* answers;
    KeyCode next;
  };
  const Case cases[] = {
      {"1", kKeyF1},      {"2", kKeyMenuF2},           {"5", kKeyF5},
      {"6", kKeyMenuF6},  {"7", kKeyMenuF7},           {"8", kKeyMenuF8},
      {"9", push_button(1, '9')},  {"07", push_button(1, '7')}, {"09", push_button(1, '9')},
  };
  start();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.answers);
    g_script = Script{};
    std::string menu;
    check_after(20000, [&] { menu = message_row(); });
    for (const char* p = k.answers; *p; ++p) keys({static_cast<std::uint16_t>(*p)});
    g_command_loop.next_key = 0;
    command_telephone_menu(push_button(1, '*'));
    EXPECT_EQ(menu, kTelephoneMenu);
    EXPECT_EQ(g_command_loop.next_key, k.next);
  }
  // "0" then "8": time billing, asked on the message line.
  g_script = Script{};
  std::string billing;
  keys({'0', '8'});
  check_after(100000, [&] { billing = message_row(); });
  keys({kWordEsc});
  g_command_loop.next_key = 0;
  command_telephone_menu(push_button(1, '*'));
  EXPECT_EQ(billing, "Account number?");
  EXPECT_EQ(g_command_loop.next_key, 0);
  // Esc: no choice, nothing next.
  g_script = Script{};
  keys({kWordEsc});
  g_command_loop.next_key = 0;
  command_telephone_menu(push_button(1, '*'));
  EXPECT_EQ(g_command_loop.next_key, 0);
}
