// Ctrl-F1's quick common operations and the push-button entry of a new
// card, in-process on the headless screen with scripted keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cardui/card_operations.h"
#include "cardui/phone_entry.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/card_text.h"
#include "core/card_commands.h"
#include "core/card_operation_commands.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/main_loop.h"
#include "core/quick_menu.h"
#include "core/screen.h"
#include "dates/date_parse.h"
#include "tests/loop_script.h"
#include "tests/phone_book_cards.h"

namespace {
// Key words pair a scan code in the high byte with a character in the low byte. Function keys have
// a low byte of 0, while Enter carries 0x0D.
constexpr std::uint16_t kWordCtrlF1 = 0x5E00;
constexpr std::uint16_t kWordAltF1 = 0x6800;
constexpr std::uint16_t kWordEnter = 0x1C0D;

std::string blank_line() { return std::string(80, ' '); }

std::string message_row() { return screen_row(kRowMessage); }

// Line 0 of the card at `position`, as stored.
std::string stored_line(CardFileCode code, int position) {
  CardText t{};
  card_read(card_file_of(code), index_at(code, position), 0, kCardTextSize, t.data());
  return std::string(t.begin(), t.begin() + kCardLineSize - 2);
}

// The length comes from strlen, so the terminating zero stays out of the key. Tests pass both a
// blank-padded field such as "34      " and a bare code such as "77".
std::uint32_t id_key(const char* text) {
  return idcode_key(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)));
}

// Overwrites as many characters from column 63 as the id has, so the text keeps its length: "12"
// replaces columns 63 and 64 and nothing moves.
Text phone_card(const std::string& name, const std::string& id) {
  Text t = card_named(name);
  t.replace(63, id.size(), id);
  return t;
}

// Tests queue their keys first and then call the code that reads them. A prompt that wants more
// keys than were queued raises ScriptEnded, which the helpers turn into a test failure instead of
// a hang.
class QuickMenuTest : public LoopTest {
 protected:
  // Types `text`: '\r' is Enter, '\x1b' Esc, anything else its character.
  // With `seen`, the message line is kept just before each key of it.
  void type(const std::string& text, std::vector<std::string>* seen = nullptr) {
    for (char ch : text) {
      // The cast to an unsigned byte keeps characters above 0x7F from being sign-extended into the
      // scan code half of the word.
      std::uint16_t word = ch == '\r' ? kWordEnter : ch == '\x1b' ? kWordEsc : static_cast<std::uint8_t>(ch);
      if (seen == nullptr) {
        keys({word});
      } else {
        // The check runs when the key is read, after type() has returned, so the pointer is
        // captured by value and the vector must outlive the script. Each typed character adds one
        // row, Enter and Esc included: seen[i] is the message line just before character i.
        key_then_check(word, [seen] { seen->push_back(message_row()); });
      }
    }
  }
  // The loop's start, then card file `code` made the current one.
  void start_in(CardFileCode code) {
    // The loop has to be started first, because the comparison and the switch both work on the
    // state it sets up.
    start();
    if (code != g_loop.current_code) card_file_switch(code);
  }
  // Calls the menu directly, without the main loop, so a test sees both the returned key code and
  // the card file reported through code_out.
  KeyCode menu(int& code_out) {
    try {
      return quick_menu(code_out);
    } catch (const ScriptEnded&) {
      ADD_FAILURE() << "the quick menu waited for more keys";
      return -1;
    }
  }
  // Sends F7 through the main loop's key handling, so the entry acts on whichever card file is
  // current; start_in() picks that file beforehand.
  void telephone_insert() {
    try {
      main_loop_run_key(kKeyMenuF7);
    } catch (const ScriptEnded&) {
      ADD_FAILURE() << "the entry waited for more keys";
    }
  }
};

// A code_out of -1 stands for no card file chosen. The test starts its variable at -1 and then
// leaves out the checks of the current file.
struct MenuCase {
  const char* name;
  std::string keys;
  KeyCode result;
  int code_out;
};

class QuickMenuAnswers : public QuickMenuTest, public ::testing::WithParamInterface<MenuCase> {};
}  // namespace

TEST_P(QuickMenuAnswers, ResultAndCardFile) {
  const MenuCase& t = GetParam();
  write_cards(kInMessages, 2);
  start();
  type(t.keys);
  int code_out = -1;
  EXPECT_EQ(menu(code_out), t.result);
  EXPECT_EQ(code_out, t.code_out);
  // The menu must have made the switch itself by the time it returns. For "p" then Esc the result
  // is 0, yet the command loop's file and the typing target already belong to the out messages.
  if (t.code_out >= 0) {
    EXPECT_EQ(g_command_loop.file, &card_file_of(t.code_out));
    EXPECT_EQ(g_loop.typing_target, t.code_out);
  }
}

// The last two cases cancel after the switch has happened, so they expect result 0 together with a
// card file. The names become part of the test names, which googletest limits to letters, digits
// and underscores and requires to be unique.
INSTANTIATE_TEST_SUITE_P(
    QuickMenu, QuickMenuAnswers,
    ::testing::Values(MenuCase{"NewStandardMessageRecordsNext", "n", kQuickRecord, kOutMessages},
                      MenuCase{"ListenSwitchesAndPlays", "l", kKeyF9, kInMessages},
                      MenuCase{"ExitIsTheExitCommand", "e", kKeyCtrlC, -1},
                      MenuCase{"EscDoesNothing", "\x1b", 0, -1},
                      MenuCase{"EscAtTheAddresseeKeepsTheSwitch", "p\x1b", 0, kOutMessages},
                      MenuCase{"EscAtTheNameKeepsTheSwitch", "a\x1b", 0, kPhoneBook}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(QuickMenuTest, StandardMessageTwiceLeavesOneAndAltF1BringsTheFirstBack) {
  // Two cards and two older removed ones: an insertion takes over the slot
  // of the oldest removed card, so each Standard Message gets one of them
  // and the first one stays restorable.
  write_file(cds_path(kOutMessages),
             cds_bytes(kOutMessages, 4, {{-1, kIdBlank, 0, false}, {-1, kIdBlank, 1, false}},
                       {{-1, kIdBlank, 2, false}, {-1, kIdBlank, 3, false}}, kClosedCleanly));
  // The Standard Messages as (record, line 0), after the second one and
  // after Alt-F1.
  using Found = std::vector<std::pair<int, std::string>>;
  auto standard_messages = [] {
    Found found;
    for (int i = 0; i < card_count(kOutMessages); ++i) {
      if (index_at(kOutMessages, i).key2 == kIdStandard) {
        found.emplace_back(entry_record(index_at(kOutMessages, i)), stored_line(kOutMessages, i));
      }
    }
    return found;
  };
  Found after_one, after_two;
  int cards_after_two = -1;
  keys({kWordCtrlF1, 'n'});
  // The check runs just before this second Ctrl-F1 is handled, when the first message is complete
  // and the second not yet begun.
  key_then_check(kWordCtrlF1, [&] { after_one = standard_messages(); });
  keys({'n'});
  key_then_check(kWordAltF1, [&] {
    after_two = standard_messages();
    cards_after_two = card_count(kOutMessages);
  });
  // No exit is typed, so running out of keys is the expected end here. The state after Alt-F1 can
  // then be examined directly.
  ASSERT_EQ(run(), kRunScriptEnded);

  ASSERT_EQ(after_one.size(), 1u);
  ASSERT_EQ(after_two.size(), 1u);
  // Two cards at the start plus one Standard Message: the second one removed the first rather than
  // joining it. Alt-F1 brings the count to 4.
  EXPECT_EQ(cards_after_two, 3);
  EXPECT_NE(after_two[0].first, after_one[0].first) << "the second one is a new card";
  EXPECT_EQ(after_two[0].second.substr(21, 17), " Standard Message");
  EXPECT_EQ(after_two[0].second.substr(63, 8), " 1      ");
  // Alt-F1 restored the first one beside the second.
  Found restored = standard_messages();
  ASSERT_EQ(restored.size(), 2u);
  // Either position is accepted, since the order of the two messages in the index is not what is
  // being tested.
  EXPECT_TRUE(restored[0].first == after_one[0].first || restored[1].first == after_one[0].first);
  EXPECT_EQ(card_count(kOutMessages), 4);
  EXPECT_EQ(g_loop.current_code, kOutMessages);
}

struct PersonalCase {
  const char* name;
  std::string keys;  // after "p"
  std::string id_field;
  bool id_asked;
};

class PersonalMessage : public QuickMenuTest, public ::testing::WithParamInterface<PersonalCase> {};

// "Smith" is in the phone book with id code 12, so Enter after the name completes the card.
// "Jones" is not, so the id code prompt appears and takes the 34 typed next.
TEST_P(PersonalMessage, IdCodeFromThePhoneBookOrAsked) {
  const PersonalCase& t = GetParam();
  write_file(cds_path(kPhoneBook), phone_book_bytes({phone_card("Smith", "12"), phone_card("Baker", "3")}));
  start();
  std::vector<std::string> seen;
  type("p" + t.keys, &seen);
  int code_out = -1;
  ASSERT_EQ(menu(code_out), kQuickRecord);
  EXPECT_EQ(code_out, kOutMessages);

  bool asked = false;
  // rfind with position 0 matches at the start of the row alone, so this tests for a prefix. One
  // matching row among those kept is enough.
  for (const std::string& row : seen) asked = asked || row.rfind("Id code? ", 0) == 0;
  EXPECT_EQ(asked, t.id_asked);
  ASSERT_EQ(card_count(kOutMessages), 1);
  std::string line = stored_line(kOutMessages, 0);
  EXPECT_EQ(line.substr(63, 8), t.id_field);
  EXPECT_EQ(index_at(kOutMessages, 0).key2, id_key(t.id_field.c_str()));
  EXPECT_EQ(message_row(), blank_line());  // no answer left on the line
}

INSTANTIATE_TEST_SUITE_P(
    QuickMenu, PersonalMessage,
    ::testing::Values(PersonalCase{"KnownNameFillsTheIdCode", "Smith\r", "12      ", false},
                      PersonalCase{"UnknownNameAsksForIt", "Jones\r34\r", "34      ", true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(QuickMenuTest, AddToPhoneBookAsksAgainWhileTheIdCodeIsNotUnique) {
  write_file(cds_path(kPhoneBook), phone_book_bytes({phone_card("Smith", "12")}));
  start();
  std::vector<std::string> seen;
  // 12 already belongs to Smith, so it is refused and the prompt returns for the 77 queued by the
  // next call, whose rows are appended to the same vector.
  type("aBrown\r555 1234\r12\r", &seen);
  type("77\r", &seen);
  int code_out = -1;
  ASSERT_EQ(menu(code_out), 0);
  EXPECT_EQ(code_out, kPhoneBook);

  // Positions count typed characters: "a" is 0, "Brown" and Enter are 1 to 6, the phone number and
  // Enter 7 to 15, "12" and Enter 16 to 18, and the first 7 of "77" is 19. The size check guards
  // the highest index used below.
  ASSERT_GE(seen.size(), 20u);
  EXPECT_EQ(seen[1].substr(0, 6), "Name? ");
  EXPECT_EQ(seen[7].substr(0, 14), "Phone number? ");
  EXPECT_EQ(seen[16].substr(0, 9), "Id code? ");
  EXPECT_EQ(seen[19].substr(0, 22), "Not unique.  Id code? ");

  ASSERT_EQ(card_count(kPhoneBook), 2);
  std::string brown = stored_line(kPhoneBook, 0);  // Brown sorts before Smith
  EXPECT_EQ(brown.substr(0, 5), "Brown");
  EXPECT_EQ(brown.substr(21, 8), "555 1234");
  EXPECT_EQ(brown.substr(63, 8), "77      ");
  EXPECT_EQ(index_at(kPhoneBook, 0).key2, id_key("77"));
  EXPECT_EQ(card_file_of(kPhoneBook).modified, 0);
  EXPECT_EQ(message_row(), blank_line());  // not "Not unique.  Id code? 77"
}

// Runs the menu inside the main loop, which must act on what the menu returns: take over the
// switched card file after "l", then carry out the exit command after "e".
TEST_F(QuickMenuTest, LoopTakesTheSwitchAndRunsTheExitCommand) {
  write_cards(kInMessages, 2);
  int current = -1;
  int previous = -1;
  std::string exit_question;
  keys({kWordCtrlF1, 'l', kWordCtrlF1});
  // Read before "e" is handled, so the values show the effect of the earlier "l": the in messages
  // are current and the phone book, where the loop started, is the previous file.
  key_then_check('e', [&] {
    current = g_loop.current_code;
    previous = g_command_loop.previous_code;
  });
  key_then_check(kWordY, [&] { exit_question = message_row(); });
  ASSERT_EQ(run(), kRunExited);
  EXPECT_EQ(current, kInMessages);
  EXPECT_EQ(previous, kPhoneBook);
  EXPECT_EQ(exit_question.substr(0, 38), "Exit to DOS:  Are you sure?   Yes   No");
}

// Calls the two field entries directly on a freshly inserted card. They read from one queue, the
// date taking "0612" and Enter, the time the rest. The digits land in columns 0 to 3 and 5 to 8,
// each group closed by a "#".
TEST_F(QuickMenuTest, CalendarDigitsMakeTheDigitFormBeforeTheCheck) {
  start_in(kCalendar);
  CardFile& file = *g_command_loop.file;
  ASSERT_EQ(insert_card(file), kInsertDone);
  type("0612\r1030\r");
  ASSERT_EQ(field_entry(kEnterDateDigits, 30, kSpokenEnterDate, 0, 15, file, true, kHelpDateDigits, 0),
            kEntryAccepted);
  ASSERT_EQ(field_entry(kEnterTimeDigits, 30, kSpokenEnterTime, 5, 10, file, true, kHelpTimeDigits, 0),
            kEntryAccepted);
  EXPECT_EQ(std::string(file.text.begin(), file.text.begin() + 30), "0612#1030#" + std::string(20, ' '));
  EXPECT_EQ(file.modified, 1);
}

struct EntryCase {
  const char* name;
  CardFileCode code;
  std::string keys;
  int cards;          // in the card file afterwards (it starts empty)
  int column;         // of the entered field, when a card stays
  std::string field;  // the stored field there
};

class PhoneEntry : public QuickMenuTest, public ::testing::WithParamInterface<EntryCase> {};

// With no cards expected, the count is the whole check, and column and field go unused. Otherwise
// the stored line is read back, and modified at 0 shows that no change is left pending.
TEST_P(PhoneEntry, FillsOrRemovesTheNewCard) {
  const EntryCase& t = GetParam();
  start_in(t.code);
  type(t.keys);
  telephone_insert();
  ASSERT_EQ(card_count(t.code), t.cards);
  if (t.cards > 0) {
    EXPECT_EQ(stored_line(t.code, 0).substr(static_cast<std::size_t>(t.column), t.field.size()), t.field);
    EXPECT_EQ(card_file_of(t.code).modified, 0);
  }
}

// In the first case, 7 digits and 13 blanks fill columns 21 to 40, so the 0xB1 mark falls on
// column 41. In the second, "n" repeats just the id code prompt: the phone number stays and 34
// replaces 12.
INSTANTIATE_TEST_SUITE_P(
    Telephone, PhoneEntry,
    ::testing::Values(EntryCase{"PhoneBookNumberAndIdCode", kPhoneBook, "5551234\ry12\ry", 1, 21,
                                std::string("5551234") + std::string(13, ' ') + "\xB1 "},
                      EntryCase{"PhoneBookNoAsksTheIdCodeAgain", kPhoneBook, "5551234\ry12\rn34\ry", 1, 63, "34      "},
                      EntryCase{"DictationIdCodeAtColumn42", kDictation, "42\ry", 1, 42, "42      "},
                      EntryCase{"OutMessagesIdCode", kOutMessages, "9\ry", 1, 63, "9       "},
                      EntryCase{"EscAtThePhoneBookIdCodeRemovesTheCard", kPhoneBook, "5551234\ry\x1b", 0, 0, ""},
                      EntryCase{"EscAtTheFirstPromptRemovesTheCard", kInMessages, "\x1b", 0, 0, ""},
                      EntryCase{"EscAtIsEntryOkRemovesTheCard", kDictation, "42\r\x1b", 0, 0, ""},
                      EntryCase{"EscAtTheCalendarTimeRemovesTheCard", kCalendar, "0612\r\x1b", 0, 0, ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(QuickMenuTest, CalendarNoAsksAgainFromTheDate) {
  start_in(kCalendar);
  std::vector<std::string> seen;
  type("0612\r1030\rn0701\r0900\ry", &seen);
  telephone_insert();
  ASSERT_EQ(card_count(kCalendar), 1);
  // The key is the parsed date and time, so it shows that both were taken from the second round,
  // not just the date.
  EXPECT_EQ(index_at(kCalendar, 0).key2, date_parse("0701#0900#"));
  EXPECT_NE(index_at(kCalendar, 0).key2, date_parse("0612#1030#"));
  // The question, then the date prompt again after "n".
  EXPECT_EQ(seen[10].substr(0, 23), kEntryOkMenu);
  EXPECT_EQ(seen[11].substr(0, 30), kEnterDateDigits);
}

TEST_F(QuickMenuTest, CalendarEscAtIsEntryOkRemovesAPastCardWithoutAsking) {
  // An earlier appointment and a new one in the past (the clock says 15 May
  // 1985): the removal of a past card would ask about the earlier ones.
  DateTime february = date_parse("020185#0900#");
  // Seen as a signed number, the parsed date must be above zero. This stops the test early if the
  // sample date did not parse to a usable value.
  ASSERT_GT(static_cast<std::int32_t>(february), 0);
  write_cards(kCalendar, 1, {february});
  start_in(kCalendar);
  std::vector<std::string> seen;
  // 1 March 1985 lies before the clock's date but after the February card, so an earlier
  // appointment exists that a removal could ask about. Such a question would find no key left and
  // fail in telephone_insert().
  type("030185\r0900\r\x1b", &seen);
  telephone_insert();
  // Rows are kept before each key, so the line as it stands after the final Esc has to be added by
  // hand.
  seen.push_back(message_row());
  ASSERT_EQ(card_count(kCalendar), 1);
  EXPECT_EQ(index_at(kCalendar, 0).key2, february);
  EXPECT_EQ(seen.back(), blank_line());
}

TEST_F(QuickMenuTest, CalendarDateTheCheckRefusesIsAskedAgain) {
  start_in(kCalendar);
  std::vector<std::string> seen;
  // Month 13 is refused, but not until the time has been entered too: the first ten characters are
  // used up by the bad pair, and character 10 is already the first digit of the new date.
  type("1399\r1030\r0612\r1030\ry", &seen);
  telephone_insert();
  ASSERT_EQ(card_count(kCalendar), 1);
  EXPECT_EQ(index_at(kCalendar, 0).key2, date_parse("0612#1030#"));
  // No question for the refused date: the date prompt comes straight back.
  EXPECT_EQ(seen[10].substr(0, 30), kEnterDateDigits);
}

// An edit that gives the front card a duplicate id code must be put right first: Ctrl-F1 reports
// the error and stays in the phone book with both cards kept.
TEST_F(QuickMenuTest, FrontCardInErrorKeepsTheMenuClosed) {
  write_file(cds_path(kPhoneBook), phone_book_bytes({phone_card("Baker", "3"), phone_card("Smith", "12")}));
  start();
  CardFile& file = *g_command_loop.file;
  ASSERT_EQ(file.front, 0);
  file.text[63] = '1';  // Baker's id code becomes Smith's 12
  file.text[64] = '2';
  // The text was changed behind the program's back, so the flag is set by hand to mark the card as
  // edited and not yet stored.
  file.modified = 1;
  // No keys are queued, so a menu that did open would ask for one and raise ScriptEnded at once.
  try {
    main_loop_run_key(kKeyCtrlF1);
  } catch (const ScriptEnded&) {
    FAIL() << "the quick menu opened";
  }
  EXPECT_EQ(message_row().substr(0, std::strlen(kIdNotUnique)), kIdNotUnique);
  EXPECT_EQ(g_loop.current_code, kPhoneBook);
  EXPECT_EQ(card_count(kPhoneBook), 2);
}
