// Telephone number interpretation against a real Phone Book file: the
// copying rules, references, modem entries, the id code group choice by
// date and time, the 75-character cut and the bytes that never reach the
// modem.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cards/card_file.h"
#include "cards/card_index.h"
#include "core/help.h"
#include "core/screen.h"
#include "pc/clock.h"
#include "phone/number_interpret.h"
#include "phone/number_usable.h"
#include "tests/phone_book_cards.h"
#include "tests/test_card_fixture.h"

namespace {

struct Card {
  std::string name, number, date, id;
};

Text phone_card(const Card& c) {
  Text t = card_named(c.name);
  t.replace(21, c.number.size(), c.number);
  t.replace(42, c.date.size(), c.date);
  t.replace(63, c.id.size(), c.id);
  return t;
}

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The help area shows the modem page.
bool modem_page_shown() {
  for (int row = kRowHelpTop; row < 25; ++row) {
    if (screen_row(row).find("SORRY, THE MODEM IS NOT AVAILABLE.") != std::string::npos) return true;
  }
  return false;
}

class PhoneNumberTest : public FilesTest {
 protected:
  // The Phone Book of `cards` (given in name order), opened as the program
  // opens it.
  CardFile& book(const std::vector<Card>& cards) {
    std::vector<Text> texts;
    for (const Card& card : cards) texts.push_back(phone_card(card));
    write_file(cds_path(kPhoneBook), phone_book_bytes(texts));
    EXPECT_EQ(card_file_open(kPhoneBook), kCardFileOpened);
    return card_file_of(kPhoneBook);
  }

  // The number field of the card at `position`, as the dialer reads it.
  std::string number_of(int position) {
    CardFile& f = card_file_of(kPhoneBook);
    std::string field(21, '\0');
    card_read(f, index_at(kPhoneBook, position), 21, 21, field.data());
    return field;
  }

  std::int16_t interpret(const std::string& text, int mode = kInterpretOwnNumber, CardFile* file = nullptr,
                         int position = 0) {
    dial.fill('x');
    return phone_number_interpret(bytes(text), dial, file, position, mode);
  }

  std::string dialed() const { return std::string(dial.data()); }

  DialString dial{};
};

// Cards in name order. Their id codes are kept apart from the keypad
// digits of every reference name below, since a reference is looked up by
// id code first.
const std::vector<Card> kBook = {
    {"Carrier", "10288", "", "3"},
    {"Crafted", "555\rATH", "", "4"},
    {"Deep1", "Deep2#", "", ""},
    {"Deep2", "Deep3#", "", ""},
    {"Deep3", "123", "", ""},
    {"Empty", "-- --", "", ""},
    {"John Smith", "555-9876", "", ""},
    {"Long", "12345678901234567890", "", ""},
    {"Modem", "modem #7", "", ""},
    {"Office", "@Carrier#555-0000", "", ""},
    {"Smith", "555-1234", "", "12"},
};

TEST_F(PhoneNumberTest, TextsAndReferences) {
  book(kBook);
  struct Row {
    const char* text;
    std::int16_t result;
    const char* dial;
  };
  const Row rows[] = {
      {"9;(212) 555-1234", kNumberOk, "9;(212)555-1234"},
      {"555-CARD", kNumberOk, "555-2273"},
      {"555-card", kNumberOk, "555-2273"},
      {"none", kNumberOk, "6663"},
      {"#", kNumberOk, "#"},
      {"*67 555", kNumberOk, "*67555"},
      {"  ", kNumberBad, ""},
      {"", kNumberBad, ""},
      {"-- --", kNumberBad, ""},
      {"(),;", kNumberBad, ""},
      // References: the name is everything since the start, the last "@"
      // or the last reference, blanks included.
      {"Smith#", kNumberOk, "555-1234"},
      {"9,@Smith#", kNumberOk, "9,555-1234"},
      {"Smith#123", kNumberOk, "555-1234123"},
      {"@Carrier#@Smith#", kNumberOk, "10288555-1234"},
      {"John Smith#", kNumberOk, "555-9876"},
      {"12#", kNumberOk, "555-1234"},  // an id code
      {"9,Smith#", kRefNotFound, ""},
      {"Nobody#", kRefNotFound, ""},
      {"Empty#", kRefBad, ""},
      // Two levels are followed, a third is not.
      {"Office#", kNumberOk, "10288555-0000"},
      {"Deep2#", kNumberOk, "123"},
      {"Deep1#", kRefTooDeep, ""},
      // A referenced modem entry dials nothing.
      {"Modem#", kNumberBad, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(interpret(row.text), row.result) << row.text;
    EXPECT_EQ(dialed(), row.dial) << row.text;
  }
  EXPECT_STREQ(phone_number_message(kRefTooDeep), "Cannot dial.  Cannot interpret reference to another phone book card.");
  EXPECT_STREQ(phone_number_message(kNumberBad), "Cannot dial.  Cannot interpret telephone number.");
  EXPECT_STREQ(phone_number_message(kNoValidNumber), "Cannot dial.  No number with a currently valid date.");
  EXPECT_EQ(phone_number_message(kNumberOk), nullptr);
}

TEST_F(PhoneNumberTest, AReferenceNeverResolvesToTheCardHoldingIt) {
  // 'Long#' on the card Longer matches Longer too (by prefix): with Long
  // in front, the search from the next card met Longer first, and Longer
  // referred to itself until the nesting was too deep.
  CardFile& f = book({{"Long", "555-1111", "", ""},
                      {"Longer", "Long#", "", ""},
                      {"Office", "Longer#", "", ""},
                      {"Solo", "9,@Solo#", "", ""}});
  struct Row {
    const char* text;  // nullptr: the number of the card at `position`
    int position;
    std::int16_t result;
    const char* dial;
  };
  const Row rows[] = {
      {"Long#", -1, kNumberOk, "555-1111"},  // Alt-F5 answered '#Long#'
      {nullptr, 1, kNumberOk, "555-1111"},
      {nullptr, 2, kNumberOk, "555-1111"},  // the same one reference deeper
      {nullptr, 3, kRefNotFound, ""},       // a card referring only to itself
  };
  for (int front = 0; front < card_count(kPhoneBook); ++front) {
    f.front = static_cast<std::int16_t>(front);
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << "front " << front << ", " << (row.text ? row.text : "card ") << row.position);
      const std::int16_t r = row.text ? interpret(row.text, kInterpretChoose)
                                      : interpret(number_of(row.position), kInterpretOwnNumber, &f, row.position);
      EXPECT_EQ(r, row.result);
      EXPECT_EQ(dialed(), row.dial);
    }
  }
}

TEST_F(PhoneNumberTest, ModemEntriesAndTheirNotice) {
  book(kBook);
  struct Row {
    const char* text;
    int mode;
    std::int16_t result;
    bool notice;
  };
  const Row rows[] = {
      {"modem #3", kInterpretOwnNumber, 3, true},  {"  MODEM # 60", kInterpretChoose, 60, true},
      {"Modem #3", kInterpretQuiet, 3, false},     {"modem #61", kInterpretOwnNumber, kNumberBad, false},
      {"modem #0", kInterpretOwnNumber, kNumberBad, false}, {"modem", kInterpretOwnNumber, kNumberBad, false},
      {"modem 5", kInterpretOwnNumber, kNumberBad, false},
      // A referenced card's modem entry is read quietly.
      {"Modem#", kInterpretOwnNumber, kNumberBad, false},
  };
  for (const Row& row : rows) {
    show_help_page(kPhoneBook, kHelpBlank);
    EXPECT_EQ(interpret(row.text, row.mode), row.result) << row.text;
    EXPECT_EQ(dialed(), "") << row.text;
    EXPECT_EQ(modem_page_shown(), row.notice) << row.text;
  }
}

TEST_F(PhoneNumberTest, DialStringStopsAt75Characters) {
  book(kBook);
  EXPECT_EQ(interpret(std::string(100, '7')), kNumberOk);
  EXPECT_EQ(dialed(), std::string(75, '7'));
  // Counted over the whole string, references included.
  EXPECT_EQ(interpret("9@Long#@Long#@Long#@Long#"), kNumberOk);
  const std::string twenty = "12345678901234567890";
  EXPECT_EQ(dialed(), ("9" + twenty + twenty + twenty + twenty).substr(0, 75));
}

// A damaged or crafted card: a CR or another control byte in its number
// would end the modem command early and send the rest as a command.
TEST_F(PhoneNumberTest, ControlAndHighBytesNeverReachTheDialString) {
  CardFile& f = book(kBook);
  EXPECT_EQ(interpret("555\r\x7f\x1b\xc8\xb0-1\n2"), kNumberOk);
  EXPECT_EQ(dialed(), "555-12");
  // The card's own number, and the card reached by reference.
  const std::string own = number_of(1);
  ASSERT_NE(own.find('\r'), std::string::npos);
  EXPECT_EQ(interpret(own, kInterpretOwnNumber, &f, 1), kNumberOk);
  EXPECT_EQ(dialed(), "555284");
  EXPECT_EQ(interpret("9,@Crafted#"), kNumberOk);
  EXPECT_EQ(dialed(), "9,555284");
}

// Three cards of one person with id code 7: office hours from Monday
// 9 a.m., home from Monday 5 p.m., and an undated one.
const std::vector<Card> kGroups = {
    {"Jones", "111", "weekly Mon 9am", "7"},
    {"Jones", "222", "weekly Mon 5pm", "7"},
    {"Jones", "333", "", "7"},
    {"Kent", "444", "6-1-85 9am", "8"},
    {"Kent", "555", "", "8"},
    {"Lee", "666", "6-1-85 9am", "9"},
    {"Lee", "777", "7-1-85", "9"},
    {"Moss", "888", "5-1-85 9am", "5"},
    {"Moss", "999", "", "5"},
    {"Moss", "000", "5-10-85 9am", "5"},
};

TEST_F(PhoneNumberTest, IdCodeGroupDialsTheCardMostRecentlyInForce) {
  struct Row {
    int day, hour;  // May 1985: the 13th is a Monday
    const char* dial;
  };
  const Row rows[] = {
      {13, 12, "111"}, {13, 18, "222"}, {14, 10, "222"}, {13, 8, "222"}, {20, 9, "111"},
  };
  for (const Row& row : rows) {
    clock_use_virtual(1985, 5, row.day, row.hour, 0, 0);
    CardFile& f = book(kGroups);
    for (int position : {0, 1, 2}) {
      EXPECT_EQ(interpret(number_of(position), kInterpretQuiet, &f, position), kNumberOk);
      EXPECT_EQ(dialed(), row.dial) << row.day << " " << row.hour << " from " << position;
    }
    // A reference to the person chooses the same way.
    EXPECT_EQ(interpret("9,@Jones#"), kNumberOk);
    EXPECT_EQ(dialed(), std::string("9,") + row.dial);
    // The card's own number: no choice.
    EXPECT_EQ(interpret(number_of(2), kInterpretOwnNumber, &f, 2), kNumberOk);
    EXPECT_EQ(dialed(), "333");
    card_file_flush(f, true);
    index_reset();
  }
}

TEST_F(PhoneNumberTest, FutureDatesAreNotInForce) {
  clock_use_virtual(1985, 5, 15, 10, 0, 0);
  CardFile& f = book(kGroups);
  // Only a future date and an undated card: the undated one.
  EXPECT_EQ(interpret(number_of(3), kInterpretChoose, &f, 3), kNumberOk);
  EXPECT_EQ(dialed(), "555");
  // Future dates only.
  EXPECT_EQ(interpret(number_of(5), kInterpretChoose, &f, 5), kNoValidNumber);
  EXPECT_EQ(dialed(), "");
  EXPECT_EQ(interpret("Lee#"), kNoValidNumber);
  // Of two past dates the later one; the undated card only as fallback.
  EXPECT_EQ(interpret(number_of(7), kInterpretQuiet, &f, 7), kNumberOk);
  EXPECT_EQ(dialed(), "000");
}

TEST_F(PhoneNumberTest, FieldCheckFollowsReferences) {
  book(kBook);
  struct Row {
    const char* text;
    bool usable;
  };
  const Row rows[] = {{"Smith#", true}, {"Nobody#", false}, {"Empty#", false}, {"modem #7", true}, {"Deep1#", false}};
  for (const Row& row : rows) EXPECT_EQ(phone_number_usable(bytes(row.text)), row.usable) << row.text;
}

}  // namespace
