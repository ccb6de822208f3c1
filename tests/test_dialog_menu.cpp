// The one-line menu: answers, keys, highlight, result line, cancel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardui/menu.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/system_error.h"
#include "tests/test_dialog_support.h"

using namespace dialog_test;

namespace {
// Two separators stand here, ":" at column 17 and "?" at 32. The last one counts, so the answers
// are Yes at columns 36 to 38 and No at 42 to 43.
constexpr const char* kRemove = "Remove front card:  Are you sure?   Yes   No";
constexpr const char* kCardFile = "Card file?   Phonebook  Out.messages  In.messages  Calendar  Dictation";
// One answer more than the menu keeps: "j" is the tenth, at column 24, and "k" falls off.
constexpr const char* kEleven = "Pick: a b c d e f g h i j k";

// Packs the 80 attributes into one string, so that a single comparison covers the whole line.
std::string attrs_of_row15() {
  std::string s;
  for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>(screen_attr(15, c)));
  return s;
}

// Attributes of row 15 with the columns [start, end] highlighted.
std::string highlighted(std::uint8_t row, std::uint8_t on, int start, int end) {
  // Both ends are included: 36 and 38 mark the three columns of "Yes".
  std::string s(80, static_cast<char>(row));
  for (int c = start; c <= end; ++c) s[static_cast<std::size_t>(c)] = static_cast<char>(on);
  return s;
}
// The result line: the prompt up to ":", blanks, the answer at its column.
std::string at(const std::string& head, int column, const std::string& answer) {
  // The column must not lie left of the end of the head, as the unsigned subtraction would wrap.
  // For column 51 and "Card file:" it gives 41 blanks.
  return head + std::string(static_cast<std::size_t>(column) - head.size(), ' ') + answer;
}
}  // namespace

struct MenuChoice : DialogFixture {};

TEST_F(MenuChoice, KeysChooseOrCancel) {
  struct Case {
    const char* prompt;
    std::vector<std::uint16_t> keys;
    int help;
    // The answer's first character in lower case, its position counted from 1 under kMenuNumbered,
    // or 0 when the menu ends without an answer.
    int want;
    int beeps;
    std::string line;       // row 15 afterwards (padded to 80)
    KeyCode waiting = 0;    // key left in the queue
  };
  // The result line turns the last separator into ":" and drops the other answers, but the chosen
  // one keeps its column.
  const std::string remove_yes = "Remove front card:  Are you sure:   Yes";
  const std::string remove_no = "Remove front card:  Are you sure:         No";
  // A digit picks the answer whose first letter is on that telephone key, unless an answer starts
  // with the digit itself. So "2" picks Calendar, which is fourth and gives 4 when numbered, while
  // "7" picks "7=Insert" although Stop comes first.
  const Case cases[] = {
      {kRemove, {kWordEnter}, 0, 'y', 0, remove_yes},
      {kRemove, {ch('n')}, 0, 'n', 0, remove_no},
      {kRemove, {ch('N')}, 0, 'n', 0, remove_no},
      {kRemove, {ch('x'), ch('y')}, 0, 'y', 1, remove_yes},         // beeps and waits
      {kRemove, {ch('x'), kWordEsc}, 0, 0, 1, ""},
      {kRemove, {kWordEsc}, 0, 0, 0, ""},
      {kRemove, {ch('9')}, 0, 'y', 0, remove_yes},                   // "y" is on key 9
      {kRemove, {ch('6')}, 0, 'n', 0, remove_no},
      {kRemove, {kWordSpace, kWordEnter}, 0, 'n', 0, remove_no},
      {kRemove, {kWordSpace, kWordSpace, kWordEnter}, 0, 'y', 0, remove_yes},  // round the end
      {kRemove, {kWordBackspace, kWordEnter}, 0, 'n', 0, remove_no},         // first to last
      {kRemove, {kWordRight, kWordLeft, kWordEnter}, 0, 'y', 0, remove_yes},
      {kRemove, {kWordTab, kWordF1, ch('n')}, 0, 'n', 0, remove_no},        // ignored, help
      {kRemove, {kWordF2}, 0, 0, 0, "", kKeyF2},
      {kRemove, {kWordCtrlC}, 0, 0, 0, "", kKeyCtrlC},
      {kRemove, {kWordAltStar}, 0, 0, 0, "", 0x012A},                       // caller's "*"
      {kRemove, {kWordAltHash}, 0, 'y', 0, remove_yes},                     // "#" as Enter
      {kCardFile, {ch('2')}, 0, 'c', 0, at("Card file:", 51, "Calendar")},
      {kCardFile, {ch('3')}, 0, 'd', 0, at("Card file:", 61, "Dictation")},
      {kCardFile, {ch('o')}, 0, 'o', 0, at("Card file:", 24, "Out.messages")},
      {kCardFile, {ch('6')}, 0, 'o', 0, at("Card file:", 24, "Out.messages")},
      {kCardFile, {ch('7')}, 0, 'p', 0, "Card file:   Phonebook"},
      {kCardFile, {kWordSpace, kWordEnter}, 0, 'o', 0, at("Card file:", 24, "Out.messages")},
      {kCardFile, {ch('2')}, kMenuNumbered, 4, 0, at("Card file:", 51, "Calendar")},
      {kCardFile, {kWordEnter}, kMenuNumbered, 1, 0, "Card file:   Phonebook"},
      {"Go?  Stop  7=Insert", {ch('7')}, 0, '7', 0, at("Go:", 11, "7=Insert")},  // s is on 7 too
      {"Insert?  7=Insert  Other", {ch('6')}, 0, 'o', 0, at("Insert:", 19, "Other")},  // o is on 6
      {kEleven, {ch('k'), ch('j')}, 0, 'j', 1, at("Pick:", 24, "j")},       // the 11th is no answer
  };
  for (const Case& c : cases) {
    // Reads the first key, so each case needs at least one.
    SCOPED_TRACE(std::string(c.prompt) + " keys " + std::to_string(c.keys.size()) + " first " +
                 std::to_string(c.keys[0]));
    // A new rig for each case resets the dialogue state, so no key or message carries over from
    // the case before.
    DialogRig f;
    f.record_beeps();
    // Values the menu has to leave as it found them, whether it ends with an answer or a cancel;
    // they are compared at the end of the loop.
    g_loop.typing_target = 4;
    g_loop.prompt_active = false;
    push_words(c.keys);
    EXPECT_EQ(menu_choice(c.prompt, 45, c.help), c.want);
    EXPECT_EQ(f.beeps(), c.beeps);
    EXPECT_EQ(screen_row(15), padded(c.line));
    EXPECT_EQ(attrs_of_row15(), std::string(80, '\x1E'));
    // Only a result line may clear itself later; after a cancel the row is already blank.
    EXPECT_EQ(g_poll.message_auto_clear, c.want != 0);
    // A key that ends the menu without being Esc stays queued for the caller. The second read
    // shows that nothing else is left.
    EXPECT_EQ(key_get(), c.waiting);
    EXPECT_EQ(key_get(), 0);
    EXPECT_EQ(g_loop.typing_target, 4);
    EXPECT_FALSE(g_loop.prompt_active);
  }
}

// The highlight follows Space and Backspace, on the normal line attribute,
// and the line does not clear itself while the menu waits.
TEST_F(MenuChoice, HighlightMovesAndStays) {
  std::vector<std::string> seen;
  auto snap = [&] { seen.push_back(attrs_of_row15()); };
  // Each step takes its picture before it pushes a key, so a picture shows the effect of the key
  // pushed one step earlier. The first step pushes none, which makes the first two pictures equal.
  on_sleeps({snap, [&] { snap(); push_words({kWordSpace}); },
             [&] { snap(); push_words({kWordBackspace}); },
             [&] { snap(); push_words({kWordEsc}); }});
  EXPECT_EQ(menu_choice(kRemove, 0, 0), 0);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], highlighted(0x1E, 0x30, 36, 38));  // Yes
  EXPECT_EQ(seen[1], highlighted(0x1E, 0x30, 36, 38));
  EXPECT_EQ(seen[2], highlighted(0x1E, 0x30, 42, 43));  // No
  EXPECT_EQ(seen[3], highlighted(0x1E, 0x30, 36, 38));
  EXPECT_EQ(screen_row(15), std::string(80, ' '));
}

TEST_F(MenuChoice, PromptStaysWhileWaitingForAnswer) {
  bool shown_late = false;
  // Moves the clock well past the 8 s after which an ordinary message clears itself; the next
  // sleep then looks at the line.
  on_sleeps({[] { clock_advance_us(20'000'000); },
             [&] {
               // Checked inside the step, because the answer replaces the prompt and turns the
               // automatic clearing on again.
               shown_late = screen_row(15) == padded(kRemove) && !g_poll.message_auto_clear;
               push_words({ch('y')});
             }});
  EXPECT_EQ(menu_choice(kRemove, 0, 0), 'y');
  EXPECT_TRUE(shown_late);
}

struct MenuChoiceMono : DialogFixture {
  MenuChoiceMono() : DialogFixture(true) {}
};

TEST_F(MenuChoiceMono, MonochromeAttributes) {
  std::string during;
  on_sleeps({[&] {
    // Taken before the key is pushed, while the highlight is still on the line.
    during = attrs_of_row15();
    push_words({ch('y')});
  }});
  EXPECT_EQ(menu_choice(kRemove, 0, 0), 'y');
  EXPECT_EQ(during, highlighted(0x0F, 0x70, 36, 38));
  EXPECT_EQ(attrs_of_row15(), std::string(80, '\x0F'));
}

// A long prompt shows its first 80 characters; answers past them are none.
TEST_F(MenuChoice, PromptCutAtEightyColumns) {
  // The "?" is at column 70 and Alpha at 73 to 77, so Beta would start at column 80, just past the
  // edge. Its "b" therefore beeps, and "a" is taken.
  std::string prompt = std::string(70, '.') + "?  Alpha  Beta";
  push_words({ch('b'), ch('a')});
  record_beeps();
  EXPECT_EQ(menu_choice(prompt.c_str(), 0, 0), 'a');
  EXPECT_EQ(beeps(), 1);
  EXPECT_EQ(screen_row(15), std::string(70, '.') + ":  Alpha  ");
}

TEST_F(MenuChoice, PromptWithoutAnswersIsSystemError154) {
  g_loop.typing_target = 2;
  // The first prompt has no separator at all; the second has one with only blanks after it.
  for (const char* prompt : {"Remove front card. Yes No", "Exit?   "}) {
    SCOPED_TRACE(prompt);
    // Cleared on each pass, so the code checked below comes from this prompt.
    g_system_error = SystemErrorState{};
    EXPECT_THROW(menu_choice(prompt, 0, 0), ProgramExit);
    EXPECT_EQ(g_system_error.code, kSystemErrorMenuPrompt);
    EXPECT_EQ(screen_text(0, 0, 16), "System Error 154");
    // The typing target is put back even though the menu leaves by an exception.
    EXPECT_EQ(g_loop.typing_target, 2);
  }
}

TEST_F(MenuChoice, ParseAnswersAfterLastSeparator) {
  MenuLayout m;
  ASSERT_EQ(menu_parse("Time: 10:30?  Now  Later", m), 0);
  // The colons at 4 and 8 are passed over for the "?" at 11.
  EXPECT_EQ(m.separator, 11);
  ASSERT_EQ(m.count, 2);
  EXPECT_EQ(m.answers[0].start, 14);
  EXPECT_EQ(m.answers[0].end, 16);
  EXPECT_EQ(m.answers[0].key, 'n');
  EXPECT_EQ(m.answers[1].key, 'l');
  ASSERT_EQ(menu_parse(kEleven, m), 0);
  EXPECT_EQ(m.count, kMenuMaxAnswers);
  EXPECT_EQ(m.answers[9].key, 'j');
  // The two failures differ: -1 for no separator, -2 for a separator without answers.
  EXPECT_EQ(menu_parse("Nothing here", m), -1);
  EXPECT_EQ(menu_parse("Nothing:", m), -2);
}

TEST(MenuConfirmation, SpokenByMenuAndAnswer) {
  struct Case { int spoken, answer, digit, want; };
  // Answers count from 1, and 0 means there is no confirmation to speak. The results need not
  // follow the order of the answers: prompt 46 gives 101 for answer 1 but 97 for answer 4.
  const Case cases[] = {
      {45, 1, '9', 57}, {96, 2, '6', 58}, {88, 1, '1', 0},
      {46, 1, '7', 101}, {46, 3, '4', 99}, {46, 4, '2', 97}, {46, 5, '3', 98},
      {47, 1, '1', 0}, {47, 2, '2', 102}, {47, 4, '4', 104},
      {75, 1, '1', 109}, {75, 3, '3', 111}, {76, 2, '2', 111},
      {12, 1, '9', 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(menu_confirmation_prompt(c.spoken, c.answer, c.digit), c.want)
        << "prompt " << c.spoken << " answer " << c.answer;
}
