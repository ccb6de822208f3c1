// The time billing command in the running command loop: Alt-F3 from the
// keyboard and the telephone form with its confirmation, the answers that
// reach o.dif, abandoning at each prompt and a full disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cardui/entry_confirm.h"
#include "core/billing_command.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/main_loop.h"
#include "core/screen.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "pc/idle.h"
#include "pc/keyboard.h"
#include "phone/billing.h"
#include "system/console_hooks.h"
#include "system/dos.h"
#include "system/tick_hook.h"
#include "tests/test_card_fixture.h"
#include "tests/test_dialog_support.h"

namespace {

using dialog_test::ch;
using dialog_test::kWordEnter;
using dialog_test::kWordEsc;

// What the message line showed when each answer was typed.
std::vector<std::string> g_prompts;

int disk_full(int, int) { return 0; }

class BillingCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = harness.h.temp_drive_c();
    char program[] = "ombrel";
    char* argv[] = {program, nullptr};
    start_read_arguments(1, argv, 1);
    main_loop_start();
    g_prompts.clear();
  }
  void TearDown() override {
    g_dos.disk_takes = nullptr;
    g_idle.headless_wait = nullptr;
    console_hooks_remove();
    tick_hook_remove();
    dos_reset();
    g_system_error = SystemErrorState{};
  }

  // Each answer is typed at one wait of the dialogue, after the message
  // line has been noted.
  void answers(const std::vector<std::string>& texts) {
    std::vector<std::function<void()>> steps;
    for (const std::string& t : texts) {
      steps.emplace_back([t] {
        g_prompts.push_back(screen_row(kRowMessage));
        for (char k : t) keyboard_push_word(k == '\x1b' ? kWordEsc : (k == '\r' ? kWordEnter : ch(k)));
      });
    }
    harness.on_sleeps(std::move(steps));
  }

  std::string dif() const {
    Bytes b = read_file(c / kBillingFileName);
    return std::string(b.begin(), b.end());
  }
  bool prompted(std::size_t i, const char* text) const {
    return i < g_prompts.size() && g_prompts[i].rfind(text, 0) == 0;
  }

  dialog_test::DialogRig harness;
  std::filesystem::path c;
};

TEST_F(BillingCommandTest, AltF3AppendsTheTypedAnswers) {
  answers({"12-34\r", "-5\r"});
  main_loop_run_key(kKeyAltF3);
  EXPECT_TRUE(prompted(0, kBillingAccountPrompt)) << g_prompts[0];
  EXPECT_TRUE(prompted(1, kBillingValuePrompt)) << g_prompts[1];
  const std::string file = dif();
  ASSERT_EQ(file.size(), 153u + 98 + 11);
  EXPECT_EQ(file.substr(153 + 56, 15), "000000000012034");
  EXPECT_EQ(file.substr(153 + 78, 15), "-00000000000005");
  EXPECT_EQ(screen_row(kRowMessage), std::string(80, ' '));
}

TEST_F(BillingCommandTest, EscAtEitherPromptAbandons) {
  for (const std::vector<std::string>& script : {std::vector<std::string>{"12\x1b"},
                                                  std::vector<std::string>{"12\r", "5\x1b"}}) {
    answers(script);
    main_loop_run_key(kKeyAltF3);
    EXPECT_FALSE(std::filesystem::exists(c / kBillingFileName)) << script.size();
    EXPECT_EQ(screen_row(kRowMessage), std::string(80, ' '));
  }
}

TEST_F(BillingCommandTest, FullDiskSaysSo) {
  g_dos.disk_takes = disk_full;
  answers({"1\r", "2\r"});
  main_loop_run_key(kKeyAltF3);
  EXPECT_EQ(screen_row(kRowMessage), dialog_test::padded(kBillingFailed));
  EXPECT_FALSE(std::filesystem::exists(c / kBillingFileName));
}

// From the telephone each answer is confirmed: No asks again, Esc gives up.
TEST_F(BillingCommandTest, TelephoneAnswersAreConfirmed) {
  g_loop.phone_state = 1;
  answers({"5\r", "n", "7\r", "y", "3\r", "y"});
  billing_dialogue(true);
  ASSERT_EQ(g_prompts.size(), 6u);
  EXPECT_TRUE(prompted(1, kEntryConfirmPrompt)) << g_prompts[1];
  EXPECT_TRUE(prompted(2, kBillingAccountPrompt)) << g_prompts[2];
  EXPECT_TRUE(prompted(4, kBillingValuePrompt)) << g_prompts[4];
  const std::string file = dif();
  EXPECT_EQ(file.substr(153 + 56, 15), "000000000000007");
  EXPECT_EQ(file.substr(153 + 78, 15), "000000000000003");

  std::filesystem::remove(c / kBillingFileName);
  answers({"5\r", "\x1b"});
  billing_dialogue(true);
  EXPECT_FALSE(std::filesystem::exists(c / kBillingFileName));
}

// A typed key waiting after the reading back gives up before the
// confirmation, which would otherwise take the "9" for its Yes.
TEST_F(BillingCommandTest, KeyAfterTheReadingBackAbandons) {
  g_loop.phone_state = 1;
  answers({"5\r9", "1\r"});
  billing_dialogue(true);
  EXPECT_EQ(g_prompts.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(c / kBillingFileName));
}

}  // namespace
