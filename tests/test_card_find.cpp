// Finding cards on the card screen: the find command in its keyboard and
// telephone forms with the previous text kept, id codes before names and
// the keypad names from the telephone, the text search with its wrap round
// the front card and its stop on Esc, and the out-of-order notice before
// the card the user was going to.
#include <functional>
#include <string>
#include <vector>

#include "cardui/card_display.h"
#include "cardui/card_find.h"
#include "cardui/line_input.h"
#include "cardui/message_line.h"
#include "cards/card_search.h"
#include "core/card_commands.h"
#include "core/find_command.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/main_loop.h"
#include "core/screen.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "pc/keyboard.h"
#include "tests/test_card_cards.h"

namespace {
constexpr std::uint16_t kWordEnter = 0x1C0D;
constexpr std::uint16_t kWordEsc = 0x011B;

void type_line(const std::string& text) {
  for (char c : text) keyboard_push_word(static_cast<std::uint8_t>(c));
  keyboard_push_word(kWordEnter);
}

std::string message_row() { return screen_row(kRowMessage); }
std::string front_name(int count) { return screen_text(9, 1, count); }

// Each idle sleep moves the virtual clock by its timeout and runs the
// next step, if any.
std::vector<std::function<void()>> g_steps;
std::size_t g_next_step = 0;
std::function<void()> g_every_sleep;
void stepping_wait(std::int64_t timeout_us) {
  clock_advance_us(timeout_us);
  if (g_every_sleep) g_every_sleep();
  if (g_next_step < g_steps.size()) g_steps[g_next_step++]();
}
}  // namespace

class CardFindTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    card_stack_reset();
    line_input_reset();
    find_reset();
    command_loop_reset();
    g_steps.clear();
    g_next_step = 0;
    g_every_sleep = nullptr;
    g_idle.headless_wait = stepping_wait;
  }
  void TearDown() override {
    g_idle.headless_wait = nullptr;
    g_every_sleep = nullptr;
    FilesTest::TearDown();
  }

  CardFile& show(CardFileCode code, const std::vector<CardText>& cards) {
    write_file(cds_path(code), cds_of_cards(code, cards));
    EXPECT_EQ(card_file_open(code), kCardFileOpened);
    CardFile& f = card_file_of(code);
    g_loop.current_code = code;
    g_loop.typing_target = code;
    g_command_loop.file = &f;
    card_display(f, true);
    return f;
  }

  CardFile& phone_book() {
    CardText notes = card_with(kPhoneBook, {{0, "Baker, Bob"}});
    std::memcpy(notes.data() + kCardLineSize, "call Miller today", 17);
    return show(kPhoneBook, {
                                card_with(kPhoneBook, {{0, "Adams, Ann"}}),            // 0
                                notes,                                                  // 1
                                card_with(kPhoneBook, {{0, "John"}, {63, "77"}}),       // 2
                                card_with(kPhoneBook, {{0, "Miller, Joe"}}),            // 3
                                card_with(kPhoneBook, {{0, "Smith, Jane"}, {63, "5646"}}),  // 4
                                card_with(kPhoneBook, {{0, "Smith, John"}}),            // 5
                            });
  }
};

TEST_F(CardFindTest, KeyboardFindAndTheTextKeptForNextTime) {
  CardFile& f = phone_book();
  type_line("smi");
  command_find(kKeyF6);
  EXPECT_EQ(f.front, 4);
  EXPECT_EQ(front_name(11), "Smith, Jane");
  EXPECT_EQ(f.cursor, 0);
  EXPECT_EQ(message_row(), padded("Card found with: smi", 80));

  // An empty answer searches again for the same text, from the next card.
  type_line("");
  command_find(kKeyF6);
  EXPECT_EQ(f.front, 5);
  EXPECT_EQ(std::string(g_find.text), "smi");

  // Esc at the prompt: nothing found, the line blanked, the text kept.
  keyboard_push_word(kWordEsc);
  command_find(kKeyF6);
  EXPECT_EQ(f.front, 5);
  EXPECT_EQ(message_row(), std::string(80, ' '));
  type_line("");
  command_find(kKeyF6);
  EXPECT_EQ(f.front, 4);  // round the end to the first Smith

  type_line("nobody");
  command_find(kKeyF6);
  EXPECT_EQ(f.front, 4);
  EXPECT_EQ(message_row(), padded("Cannot locate: nobody", 80));
}

TEST_F(CardFindTest, IdCodeBeforeNameAndKeypadNamesFromTheTelephone) {
  CardFile& f = phone_book();
  // 'John' keys as 5646 too, but the id code comes first, in both forms.
  type_line("5646");
  command_find(kKeyF6);
  EXPECT_EQ(f.front, 4);
  EXPECT_EQ(f.cursor, kPhoneIdCode);
  f.front = 0;
  type_line("5646");
  command_find(kKeyMenuF6);
  EXPECT_EQ(f.front, 4);
}

TEST_F(CardFindTest, KeypadNamesOnlyFromTheTelephone) {
  CardFile& f = show(kPhoneBook, {card_with(kPhoneBook, {{0, "Adams, Ann"}}), card_with(kPhoneBook, {{0, "John"}})});
  type_line("5646");
  command_find(kKeyF6);
  EXPECT_EQ(f.front, 0);
  EXPECT_EQ(message_row(), padded("Cannot locate: 5646", 80));
  type_line("5646");
  command_find(kKeyMenuF6);
  EXPECT_EQ(f.front, 1);
  EXPECT_EQ(front_name(4), "John");
  EXPECT_EQ(message_row(), padded("Card found with: 5646", 80));
}

TEST_F(CardFindTest, CaretSearchesTheTextOnly) {
  CardFile& f = phone_book();
  type_line("^mill");
  command_find(kKeyF6);
  EXPECT_EQ(f.front, 1);  // 'call Miller today' on Baker's card, not the name Miller
  EXPECT_EQ(f.cursor, kCardLineSize + 5);
  type_line("mill");
  f.front = 0;
  command_find(kKeyF6);
  EXPECT_EQ(f.front, 3);  // by name
  // From the telephone there is no text search.
  f.front = 0;
  type_line("^mill");
  command_find(kKeyMenuF6);
  EXPECT_EQ(f.front, 0);
}

// The text search goes on from the character after the cursor, through
// the other cards, and finds a match in the front card before the cursor
// last.
TEST_F(CardFindTest, TextSearchWrapsRoundTheFrontCard) {
  CardText a = card_with(kPhoneBook, {{0, "Adams"}});
  std::memcpy(a.data() + kCardLineSize, "zebra zebra", 11);
  CardText b = card_with(kPhoneBook, {{0, "Baker"}});
  std::memcpy(b.data() + 2 * kCardLineSize, "ZEBRA", 5);
  CardFile& f = show(kPhoneBook, {a, b, card_with(kPhoneBook, {{0, "Carter"}})});
  f.cursor = kCardLineSize + 6;  // on the second zebra
  EXPECT_EQ(card_find(f, "zeb", true), 1);
  EXPECT_EQ(f.cursor, 2 * kCardLineSize);
  f.cursor = kCardLineSize;  // on the first: the second comes next
  EXPECT_EQ(card_find(f, "zebra", true), 0);
  EXPECT_EQ(f.cursor, kCardLineSize + 6);
  // Only the front card before the cursor is left.
  std::memset(b.data() + 2 * kCardLineSize, ' ', 5);
  card_write(f, index_at(kPhoneBook, 1), 0, kCardTextSize, b.data());
  f.cursor = kCardLineSize + 6;
  EXPECT_EQ(card_find(f, "zebra", true), 0);
  EXPECT_EQ(f.cursor, kCardLineSize);
}

TEST_F(CardFindTest, EscStopsTheTextSearch) {
  CardFile& f = phone_book();
  keyboard_push_word(kWordEsc);
  EXPECT_EQ(card_find(f, "today", true), kNotFound);
  EXPECT_EQ(key_peek(), kKeyNone);  // the Esc was taken
  EXPECT_EQ(card_find(f, "today", true), 1);
}

TEST_F(CardFindTest, EmptyCardFileAndTheTelephoneCalendarForm) {
  CardFile& empty = show(kDictation, {});
  (void)empty;
  command_find(kKeyF6);
  EXPECT_EQ(message_row(), padded(kFindNoCards, 80));

  CardFile& cal = show(kCalendar, {
                                      card_with(kCalendar, {{0, "5-16-85 9am"}, {33, "one"}}),
                                      card_with(kCalendar, {{0, "5-24-85 3pm"}, {33, "two"}}),
                                  });
  // Date digits, then time digits: '0520#1500#', the first appointment
  // from 20 May 1985 15:00 on.
  type_line("0520");
  type_line("1500");
  command_find(kKeyMenuF6);
  EXPECT_EQ(std::string(g_find.text), "0520#1500#");
  EXPECT_EQ(cal.front, 1);
  EXPECT_EQ(message_row(), padded("Card found with: 0520#1500#", 80));
}

// 'Adams' edited to 'Young' in front of 'Baker', then PgDn: the moved card
// shows at its new place with the notice for 2 seconds, then Baker.
TEST_F(CardFindTest, OutOfOrderNoticeThenTheCardTheUserWasGoingTo) {
  CardFile& f = show(kPhoneBook, {
                                     card_with(kPhoneBook, {{0, "Adams"}}),
                                     card_with(kPhoneBook, {{0, "Baker"}}),
                                     card_with(kPhoneBook, {{0, "Carter"}}),
                                 });
  std::memcpy(f.text.data(), "Young", 5);
  f.modified = 1;
  std::string during_front;
  std::string during_message;
  // What the screen shows while the notice waits.
  g_every_sleep = [&] {
    if (message_row() != padded(kRepositionMessage, 80)) return;
    during_front = front_name(5);
    during_message = message_row();
  };
  const std::int64_t start = clock_monotonic_us();
  command_roll_next(kKeyPgDn);
  EXPECT_GE(clock_monotonic_us() - start, 2000000);
  EXPECT_EQ(during_front, "Young");
  EXPECT_EQ(during_message, padded(kRepositionMessage, 80));
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(f.front, 0);
  EXPECT_EQ(front_name(5), "Baker");
  EXPECT_EQ(message_row(), std::string(80, ' '));

  g_every_sleep = nullptr;
  // A key waiting ends the notice at once, and stays for the command loop.
  std::memcpy(f.text.data(), "Aaron", 5);  // Baker becomes Aaron: in order
  f.modified = 1;
  command_roll_next(kKeyPgDn);
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{1, 2, 0}));
  std::memcpy(f.text.data(), "Zorro", 5);  // Carter becomes Zorro: after Young
  f.modified = 1;
  keyboard_push_word(static_cast<std::uint8_t>('x'));
  const std::int64_t again = clock_monotonic_us();
  command_roll_next(kKeyPgDn);
  EXPECT_LT(clock_monotonic_us() - again, 2000000);
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(key_peek(), static_cast<KeyCode>('x'));
  EXPECT_EQ(front_name(5), "Young");
}

// Leaving line 0 of a changed card (Down) runs the check at once: the id
// code typed as letters shows as keypad digits, and the card moves to its
// place.
TEST_F(CardFindTest, DownOnLineZeroShowsTheCheckAtOnce) {
  CardFile& f = show(kPhoneBook, {card_with(kPhoneBook, {{0, "Adams"}}), card_with(kPhoneBook, {{0, "Baker"}})});
  f.cursor = kPhoneIdCode;
  for (char ch : std::string("JOHN")) main_loop_run_key(static_cast<KeyCode>(ch));
  EXPECT_EQ(screen_text(9, 1 + kPhoneIdCode, 4), "JOHN");
  main_loop_run_key(kKeyDown);
  EXPECT_EQ(screen_text(9, 1 + kPhoneIdCode, 4), "5646");
  EXPECT_EQ(f.modified, 0);
  EXPECT_EQ(index_at(kPhoneBook, 0).key2, 0x5646AAAAu);
}

TEST(FindCommandDispatch, F6AndTheTelephoneF6RunTheFind) {
  EXPECT_EQ(main_loop_command(kKeyF6), &command_find);
  EXPECT_EQ(main_loop_command(kKeyMenuF6), &command_find);
}
