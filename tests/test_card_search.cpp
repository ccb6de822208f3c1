// The keyed searches, the name comparison and the sort order on real card
// files: id codes, dates in each card file, name prefixes with and without
// the keypad, the Calendar's letter field, equal names keeping their order.
#include <string>
#include <vector>

#include "cards/card_search.h"
#include "dates/date_value.h"
#include "tests/test_card_cards.h"

namespace {
std::span<const std::uint8_t> typed(const char* s) {
  return {reinterpret_cast<const std::uint8_t*>(s), std::strlen(s)};
}
}  // namespace

class CardSearchTest : public FilesTest {
 protected:
  CardFile& open(CardFileCode code, const std::vector<CardText>& cards) {
    write_file(cds_path(code), cds_of_cards(code, cards));
    EXPECT_EQ(card_file_open(code), kCardFileOpened);
    return card_file_of(code);
  }
  CardFile& phone_book() {
    return open(kPhoneBook, {
                                card_with(kPhoneBook, {{0, "Adams, Ann"}, {63, "77"}}),   // 0
                                card_with(kPhoneBook, {{0, "John"}, {63, "5646"}}),       // 1
                                card_with(kPhoneBook, {{0, "Miller, Joe"}, {63, "12"}}),  // 2
                                card_with(kPhoneBook, {{0, "Smith, Jane"}}),              // 3
                                card_with(kPhoneBook, {{0, "Smith, John"}, {63, "12"}}),  // 4
                                card_with(kPhoneBook, {{0, "Smithers"}}),                 // 5
                            });
  }
};

TEST_F(CardSearchTest, FindByIdWrapsFromTheStart) {
  CardFile& f = phone_book();
  EXPECT_EQ(find_by_id(f, typed("12"), 0), 2);
  EXPECT_EQ(find_by_id(f, typed("12"), 3), 4);
  EXPECT_EQ(find_by_id(f, typed("12"), 5), 2);  // round the end
  EXPECT_EQ(find_by_id(f, typed("JOHN"), 0), 1);  // letters as keypad digits
  EXPECT_EQ(find_by_id(f, typed("  "), 0), kNotFound);  // a blank id code finds nothing
  EXPECT_EQ(find_by_id(f, typed("99"), 0), kNotFound);
}

TEST_F(CardSearchTest, FindByNameTable) {
  CardFile& f = phone_book();
  struct Row {
    const char* text;
    int mode;
    int start;
    int found;
  };
  const Row rows[] = {
      {"smi", kNameKeyboard, 0, 3},
      {"SMI", kNameKeyboard, 4, 4},            // from the start position, any case
      {"smi", kNameKeyboard, 1, 3},
      {"smith, j", kNameKeyboard, 0, 3},       // more than four: the whole text is a prefix
      {"smith, jo", kNameKeyboard, 0, 4},
      {"smithe", kNameKeyboard, 0, 5},
      {"smithx", kNameKeyboard, 0, kNotFound},
      {"5646", kNameKeyboard, 0, kNotFound},   // digits are not letters from the keyboard
      {"5646", kNameTelephone, 0, 1},          // the keypad digits of 'John'
      {"76484", kNameTelephone, 0, 3},         // 'smith' through the keypad, more than four
      {"mi", kNameTelephone, 0, 2},            // letters from the telephone: as typed
      {"   ", kNameKeyboard, 0, kNotFound},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(find_by_name(f, typed(row.text), row.mode, row.start), row.found);
  }
}

TEST_F(CardSearchTest, NameCompareModes) {
  CardFile& f = phone_book();
  struct Row {
    const char* text;
    int position;
    int mode;
    int result;
  };
  const Row rows[] = {
      {"Smith, John", 4, kNameTelephone, 0},
      {"smith", 4, kNameKeyboard, 0},    // a prefix
      {"smith", 4, kNameTelephone, -1},  // a prefix sorts first
      {"Smith, Johnny", 4, kNameKeyboard, 1},
      {"Smith, Ja", 4, kNameKeyboard, -1},
      {"Zed", 0, kNameKeyboard, 1},
      {"5646", 1, kNameKeypad, 0},
      {"5647", 1, kNameKeypad, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(name_compare(typed(row.text), f, row.position, row.mode), row.result);
  }
}

TEST_F(CardSearchTest, CalendarLetterAndDescription) {
  CardFile& f = open(kCalendar, {
                                    card_with(kCalendar, {{0, "5-16-85 9am"}, {31, "a"}, {33, "Dentist"}}),
                                    card_with(kCalendar, {{0, "5-17-85 9am"}, {31, "X"}, {33, "Budget"}}),
                                    card_with(kCalendar, {{0, "5-18-85 9am"}, {33, "Xylophone lesson"}}),
                                });
  EXPECT_EQ(find_by_name(f, typed("x"), kNameKeyboard, 0), 1);      // the letter field, either case
  EXPECT_EQ(find_by_name(f, typed("xyl"), kNameKeyboard, 0), 2);    // longer: the description
  EXPECT_EQ(find_by_name(f, typed("xylophone"), kNameKeyboard, 0), 2);
  EXPECT_EQ(find_by_name(f, typed("budg"), kNameKeyboard, 0), 1);
  EXPECT_EQ(find_by_id(f, typed("1"), 0), kNotFound);  // no id codes in the Calendar
}

TEST_F(CardSearchTest, FindByDateInEachCardFile) {
  CardFile& cal = open(kCalendar, {
                                      card_with(kCalendar, {{0, "5-16-85 9am"}, {33, "one"}}),
                                      card_with(kCalendar, {{0, "5-20-85 9am"}, {33, "two"}}),
                                  });
  // From the start of the list whatever the start: the first not earlier.
  EXPECT_EQ(find_by_date(cal, typed("5-17-85"), 0, 1), 1);
  EXPECT_EQ(find_by_date(cal, typed("5-1-85"), 0, 1), 0);
  EXPECT_EQ(find_by_date(cal, typed("6-1-85"), 0, 0), kNotFound);
  EXPECT_EQ(find_by_date(cal, {}, date_make(1985, 5, 18, 0, 0), 0), 1);  // no text: the given date
  EXPECT_EQ(find_by_date(cal, typed("garbage"), 0, 0), kNotFound);

  CardFile& out = open(kOutMessages, {
                                         card_with(kOutMessages, {{0, "5-16-85 9am"}, {72, "d"}}),
                                         card_with(kOutMessages, {{0, "5-16-85 9am"}}),  // not delivered: no date key
                                     });
  EXPECT_EQ(find_by_date(out, typed("5-16-85 9am"), 0, 1), 0);
  EXPECT_EQ(find_by_date(out, typed("5-16-85 10am"), 0, 0), kNotFound);

  CardFile& dict = open(kDictation, {
                                        card_with(kDictation, {{0, "Memo"}, {21, "bad date"}}),
                                        card_with(kDictation, {{0, "Memo"}, {21, "5-14-85 5:27pm"}}),
                                    });
  EXPECT_EQ(find_by_date(dict, typed("5-14-85 5:27pm"), 0, 0), 1);
  EXPECT_EQ(find_by_date(dict, typed("5-14-85 5:28pm"), 0, 0), kNotFound);

  CardFile& in = open(kInMessages, {
                                       card_with(kInMessages, {{0, "5-10-85 9am"}}),
                                       card_with(kInMessages, {{0, "5-12-85 9am"}}),
                                   });
  EXPECT_EQ(find_by_date(in, typed("5-11-85"), 0, 0), 1);
  EXPECT_EQ(find_by_date(in, typed("5-11-85"), 0, 1), 1);
  EXPECT_EQ(find_by_date(in, typed("5-9-85"), 0, 1), 1);  // from the start position
  CardFile& pb = phone_book();
  EXPECT_EQ(find_by_date(pb, typed("5-11-85"), 0, 0), kNotFound);  // not in the Phone Book
}

// A card whose name sorts equal to others goes after the equal cards
// before it and before the equal cards after it.
TEST_F(CardSearchTest, SortedPlaceKeepsEqualCardsInOrder) {
  CardFile& f = open(kPhoneBook, {
                                     card_with(kPhoneBook, {{0, "Baker"}}),
                                     card_with(kPhoneBook, {{0, "Smith"}}),
                                     card_with(kPhoneBook, {{0, "Smith"}}),
                                     card_with(kPhoneBook, {{0, "Smith"}}),
                                     card_with(kPhoneBook, {{0, "Young"}}),
                                 });
  for (int p = 1; p <= 3; ++p) EXPECT_EQ(card_sorted_place(f, p), p + 1) << p;  // in order: stays
  // 'Baker' renamed 'Smith' in the slot: after the three others.
  CardText t = card_with(kPhoneBook, {{0, "Smith"}});
  card_write(f, index_at(kPhoneBook, 0), 0, kCardTextSize, t.data());
  index_at(kPhoneBook, 0).key1 = name_key(at(t, 0), nullptr);
  EXPECT_EQ(card_sorted_place(f, 0), 1);  // equal to the next ones: before them, in place
  // The same card at the end, named 'Smith': after the equal cards before it.
  CardText y = card_with(kPhoneBook, {{0, "Smith"}});
  card_write(f, index_at(kPhoneBook, 4), 0, kCardTextSize, y.data());
  index_at(kPhoneBook, 4).key1 = name_key(at(y, 0), nullptr);
  EXPECT_EQ(card_sorted_place(f, 4), 5);
  // 'Smithers' sorts after 'Smith' on the whole name, not the key.
  CardText s = card_with(kPhoneBook, {{0, "Smit"}});
  card_write(f, index_at(kPhoneBook, 2), 0, kCardTextSize, s.data());
  EXPECT_EQ(card_order(f, 2, 1), -1);
  EXPECT_EQ(card_order(f, 1, 2), 1);
  EXPECT_EQ(card_sorted_place(f, 2), 0);
}

TEST_F(CardSearchTest, MessagesAreNeverReorderedAndTheCalendarOrdersByDateOnly) {
  CardFile& out = open(kOutMessages, {card_with(kOutMessages, {{21, "Zed"}}), card_with(kOutMessages, {{21, "Abe"}})});
  EXPECT_EQ(card_order(out, 0, 1), 0);
  EXPECT_EQ(card_sorted_place(out, 0), 1);
  CardFile& cal = open(kCalendar, {
                                      card_with(kCalendar, {{0, "5-16-85 9am alarm"}, {33, "zzz"}}),
                                      card_with(kCalendar, {{0, "5-16-85 9am"}, {33, "aaa"}}),
                                  });
  EXPECT_EQ(card_order(cal, 0, 1), 0);  // the alarm flag and the text do not count
  EXPECT_EQ(card_sorted_place(cal, 0), 1);
}
