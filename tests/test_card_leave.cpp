// Leaving a card on real card files: id codes to keypad digits and their
// uniqueness, the date messages and the canonical rewrite, the Dictation
// stamp, Calendar occurrences and the alarm word, Out and In Messages
// stamping and completion from the Phone Book, repositioning, the re-check
// after an improper exit, the next alarm, and a write that the disk does
// not take.

#include <string>
#include <vector>

#include "cardui/card_display.h"
#include "cardui/card_editor.h"
#include "cardui/card_leave.h"
#include "cardui/message_line.h"
#include "cards/card_search.h"
#include "cards/next_alarm.h"
#include "phone/number_usable.h"
#include "core/screen.h"
#include "dates/date_format.h"
#include "tests/test_card_cards.h"
#include "tests/private_tmpfs.h"

namespace {
std::string now_stamp() {
  char text[21] = {};
  date_format(date_now(), text, 20, FormatFull);
  return std::string(text, 20);
}

std::string message_row() { return screen_row(kRowMessage); }

bool message_is(const char* text) { return message_row().rfind(text, 0) == 0; }

int disk_takes_nothing(int, int) { return 0; }
}  // namespace

class CardLeaveTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    card_stack_reset();
    next_alarm_reset();
  }
  void TearDown() override {
    g_dos.disk_takes = nullptr;
    FilesTest::TearDown();
  }

  CardFile& open(CardFileCode code, const std::vector<CardText>& cards) {
    write_file(cds_path(code), cds_of_cards(code, cards));
    EXPECT_EQ(card_file_open(code), kCardFileOpened);
    return card_file_of(code);
  }

  // The card at `position` loaded in front, its line 0 fields set as typed.
  static void type_on(CardFile& f, int position, const Fields& fields) {
    f.front = static_cast<std::int16_t>(position);
    f.loaded = static_cast<std::int16_t>(position);
    f.text = stored(f, position);
    for (const auto& [column, text] : fields) std::memcpy(f.text.data() + column, text.data(), text.size());
    f.modified = 1;
  }
};

TEST_F(CardLeaveTest, PhoneBookIdCodesBecomeKeypadDigitsAndMustBeUnique) {
  CardFile& f = open(kPhoneBook, {
                                     card_with(kPhoneBook, {{0, "Smith, Jane"}}),
                                     card_with(kPhoneBook, {{0, "Smith, John"}, {63, "12"}}),
                                     card_with(kPhoneBook, {{0, "Smith, John"}}),
                                     card_with(kPhoneBook, {{0, "Taylor"}}),
                                 });
  type_on(f, 3, {{63, "JOHN"}});
  EXPECT_EQ(card_leave(f, kLeaveInteractive), kLeaveSaved);
  EXPECT_EQ(text_at(stored(f, 3), 63, 8), "5646    ");
  EXPECT_EQ(index_at(kPhoneBook, 3).key2, 0x5646AAAAu);
  EXPECT_EQ(f.modified, 0);

  // The same id code on a card of the same name is allowed.
  type_on(f, 2, {{63, "12"}});
  EXPECT_EQ(card_leave(f, kLeaveInteractive), kLeaveSaved);
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{0, 1, 2, 3}));

  // Another name: refused, saved as it is, still changed and in front.
  type_on(f, 0, {{63, "12"}, {42, "next fri 3pm"}});
  f.front = 3;
  EXPECT_EQ(card_leave(f, kLeaveInteractive), kLeaveFieldError);
  EXPECT_TRUE(message_is(kIdNotUnique)) << message_row();
  EXPECT_EQ(f.modified, 1);
  EXPECT_EQ(f.front, 0);
  EXPECT_EQ(text_at(stored(f, 0), 63, 2), "12");
  EXPECT_EQ(text_at(stored(f, 0), 42, 12), "next fri 3pm");  // the date check did not run

  // Silently: the same refusal without a message.
  message_blank();
  EXPECT_EQ(card_leave(f, kLeaveSilent), kLeaveFieldError);
  EXPECT_EQ(message_row(), std::string(80, ' '));
}

TEST_F(CardLeaveTest, PhoneBookDateMessagesAndRewrite) {
  struct Row {
    const char* typed;
    int result;
    const char* message;  // null: none
    const char* field;    // the field afterwards
  };
  const Row rows[] = {
      {"next fri 3pm", kLeaveSaved, nullptr, "Fri 5-24-85 3:00pm  "},
      {"", kLeaveSaved, nullptr, "                    "},
      {"xyzzy", kLeaveFieldError, kDateNotInterpreted, "xyzzy               "},
      {"13pm", kLeaveFieldError, kDateNotInterpreted, "13pm                "},
      {"mon 5-15-85", kLeaveFieldError, kWeekdayNotMatching, "mon 5-15-85         "},
  };
  CardFile& f = open(kPhoneBook, {card_with(kPhoneBook, {{0, "Adams"}})});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    message_blank();
    type_on(f, 0, {{42, padded(row.typed, 20)}});
    EXPECT_EQ(card_leave(f, kLeaveInteractive), row.result);
    if (row.message) {
      EXPECT_TRUE(message_is(row.message)) << message_row();
    } else {
      EXPECT_EQ(message_row(), std::string(80, ' '));
    }
    EXPECT_EQ(text_at(stored(f, 0), 42, 20), row.field);
  }
}

TEST_F(CardLeaveTest, DictationIsStampedWithTheTimeItChanged) {
  CardFile& f = open(kDictation, {card_with(kDictation, {{0, "Memo"}})});
  type_on(f, 0, {{42, "ab"}, {51, "notes"}});
  EXPECT_EQ(card_leave(f, kLeaveInteractive), kLeaveSaved);
  CardText t = stored(f, 0);
  EXPECT_EQ(text_at(t, 21, 20), now_stamp());
  EXPECT_EQ(text_at(t, 42, 2), "22");
  EXPECT_EQ(index_at(kDictation, 0).key2, 0x22AAAAAAu);
}

// A card only marked changed keeps the date and time its text last
// changed: every card re-checked at a start after an improper exit, and a
// card whose typing Alt-U took back.
TEST_F(CardLeaveTest, DictationKeepsItsStampWhileItsTextIsUnchanged) {
  const std::string old_stamp = "Mon 1-07-85 9:00am  ";
  std::vector<CardText> cards = {
      card_with(kDictation, {{0, "Adams memo"}, {21, old_stamp}}),
      card_with(kDictation, {{0, "Baker memo"}, {21, old_stamp}}),
  };
  write_file(cds_path(kDictation), cds_of_cards(kDictation, cards, 0));  // not closed cleanly
  ASSERT_EQ(card_file_open(kDictation), kCardFileOpened);
  CardFile& f = card_file_of(kDictation);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(text_at(stored(f, i), 21, 20), old_stamp) << "re-check, card " << i;

  // Alt-U on its own: the old stamp is in the slot whatever the re-check did.
  ASSERT_EQ(card_write(f, index_at(kDictation, 1), 21, 20, old_stamp.data()), 0);
  f.front = 1;
  card_display(f, true);
  std::memcpy(f.text.data() + kCardLineSize + 3, "typed", 5);
  f.modified = 1;
  card_undo_text(f);
  EXPECT_EQ(text_at(stored(f, 1), 21, 20), old_stamp) << "Alt-U";
  EXPECT_EQ(screen_text(kCardFrontRow, 1 + 21, 20), old_stamp);
}

TEST_F(CardLeaveTest, CalendarDateAlarmWordAndOccurrences) {
  CardFile& f = open(kCalendar, {card_with(kCalendar, {{0, "5-20-85 9am"}, {33, "Dentist"}})});
  type_on(f, 0, {{0, padded("next fri 3pm alarm", 30)}});
  EXPECT_EQ(card_leave(f, kLeaveInteractive), kLeaveSaved);
  CardText t = stored(f, 0);
  EXPECT_EQ(text_at(t, 0, 30), padded("Fri 5-24-85 3:00pm", 24) + " Alarm");
  DateTime date = index_at(kCalendar, 0).key2;
  EXPECT_EQ(date_minutes(date), date_minutes(date_make(1985, 5, 24, 15, 0)));
  EXPECT_NE(date & kAlarmFlag, 0u);
  EXPECT_EQ(g_next_alarm.next, date);
  EXPECT_EQ(f.loaded, kNoCard);

  // The alarm word taken out: the columns are blanked, no alarm is pending.
  type_on(f, 0, {{0, padded("Fri 5-24-85 3:00pm", 30)}});
  EXPECT_EQ(card_leave(f, kLeaveInteractive), kLeaveSaved);
  EXPECT_EQ(text_at(stored(f, 0), 24, 6), "      ");
  EXPECT_EQ(index_at(kCalendar, 0).key2 & kAlarmFlag, 0u);
  EXPECT_EQ(g_next_alarm.next, 0u);

  // A date that does not parse keeps the card in front with its message.
  type_on(f, 0, {{0, padded("blue moon", 30)}});
  EXPECT_EQ(card_leave(f, kLeaveInteractive), kLeaveFieldError);
  EXPECT_TRUE(message_is(kDateNotInterpreted)) << message_row();
}

// Only the description changed: every occurrence gets the new key1 and the
// occurrences stay as they were.
TEST_F(CardLeaveTest, CalendarDescriptionChangeReachesEveryOccurrence) {
  CardFile& f = open(kCalendar, {
                                    card_with(kCalendar, {{0, "Weekly Thu 9:00am"}, {33, "Staff"}}),
                                    card_with(kCalendar, {{0, "5-17-85 9am"}, {33, "Other"}}),
                                });
  // Three occurrences of record 0 around record 1's card.
  DateTime weekly = index_at(kCalendar, 0).key2;
  index_at(kCalendar, 0).key2 = date_with_period(date_make(1985, 5, 16, 9, 0), date_period(weekly));
  ASSERT_EQ(index_insert(kCalendar, 2), 0);
  index_at(kCalendar, 2) = index_at(kCalendar, 0);
  index_at(kCalendar, 2).key2 = date_with_period(date_make(1985, 5, 23, 9, 0), date_period(weekly));
  ASSERT_EQ(index_insert(kCalendar, 3), 0);
  index_at(kCalendar, 3) = index_at(kCalendar, 0);
  index_at(kCalendar, 3).key2 = date_with_period(date_make(1985, 5, 30, 9, 0), date_period(weekly));
  const std::vector<IndexEntry> before(g_index.entries.begin(), g_index.entries.begin() + 4);

  type_on(f, 2, {{31, "B"}, {33, "Board "}});
  EXPECT_EQ(card_leave(f, kLeaveInteractive), kLeaveSaved);
  const std::int32_t key1 = name_key(at(stored(f, 0), kCalendarLetter), nullptr);
  EXPECT_EQ(static_cast<std::uint32_t>(key1) >> 24, static_cast<std::uint32_t>('B'));
  ASSERT_EQ(card_count(kCalendar), 4);
  for (int i : {0, 2, 3}) {
    EXPECT_EQ(index_at(kCalendar, i).key1, key1) << i;
    EXPECT_EQ(index_at(kCalendar, i).key2, before[static_cast<std::size_t>(i)].key2) << i;
  }
  EXPECT_EQ(index_at(kCalendar, 1).key1, before[1].key1);
}

TEST_F(CardLeaveTest, InMessagesStampingAndUnknownCaller) {
  open(kPhoneBook, {card_with(kPhoneBook, {{0, "Baker, Bob"}, {21, "555-1234"}, {63, "42"}})});
  CardFile& f = open(kInMessages, {card_with(kInMessages, {{21, "Unknown Caller."}, {63, "42"}}),
                                   card_with(kInMessages, {{21, "Unknown Caller."}, {42, "555-9999"}})});
  type_on(f, 0, {});
  EXPECT_EQ(card_leave(f, kLeaveSilent), kLeaveSaved);
  CardText t = stored(f, 0);
  EXPECT_EQ(text_at(t, 0, 20), now_stamp());
  EXPECT_EQ(text_at(t, 21, 20), padded("Baker, Bob", 20));  // the Phone Book's name for id code 42
  EXPECT_EQ(text_at(t, 42, 20), padded("555-1234", 20));    // and its number
  EXPECT_EQ(index_at(kInMessages, 0).key1, name_key(at(t, 21), nullptr));

  // No id code: the unknown caller keeps name key 0.
  type_on(f, 1, {});
  EXPECT_EQ(card_leave(f, kLeaveSilent), kLeaveSaved);
  EXPECT_EQ(index_at(kInMessages, 1).key1, 0);
  EXPECT_EQ(text_at(stored(f, 1), 21, 15), "Unknown Caller.");
  EXPECT_EQ(text_at(stored(f, 1), 42, 8), "555-9999");
}

TEST_F(CardLeaveTest, OutMessagesCompletionAndDeliveryFlag) {
  open(kPhoneBook, {
                       card_with(kPhoneBook, {{0, "Adams, Ann"}, {21, "555-0001"}, {63, "7"}}),
                       card_with(kPhoneBook, {{0, "Baker, Bob"}, {21, "555-1234"}, {63, "42"}}),
                   });
  CardFile& f = open(kOutMessages, {card_with(kOutMessages, {})});

  // Addressed by name: the id code and the number come from the Phone Book.
  type_on(f, 0, {{21, "baker"}});
  EXPECT_EQ(card_leave(f, kLeaveInteractive), kLeaveSaved);
  CardText t = stored(f, 0);
  EXPECT_EQ(text_at(t, 63, 8), "42      ");
  EXPECT_EQ(text_at(t, 42, 20), padded("555-1234", 20));
  EXPECT_EQ(index_at(kOutMessages, 0).key2, 0x42AAAAAAu);
  EXPECT_EQ(static_cast<std::uint32_t>(index_at(kOutMessages, 0).key1), 0xFFFFFFFFu);  // not delivered
  EXPECT_EQ(text_at(t, 0, 20), std::string(20, ' '));  // no stamp without "d"

  // A usable number of its own stays.
  type_on(f, 0, {{21, padded("adams", 20)}, {42, padded("9;555-7777", 20)}, {63, "        "}});
  EXPECT_EQ(card_leave(f, kLeaveInteractive), kLeaveSaved);
  EXPECT_EQ(text_at(stored(f, 0), 42, 10), "9;555-7777");
  EXPECT_EQ(text_at(stored(f, 0), 63, 1), "7");

  // Delivered on a date without a time of day: refused, in every mode.
  type_on(f, 0, {{0, padded("next fri", 20)}, {72, "D"}});
  EXPECT_EQ(card_leave(f, kLeaveSilent), kLeaveFieldError);
  EXPECT_TRUE(message_is(kDateNotInterpreted)) << message_row();

  // Delivered with an empty date: stamped now, and that is its key.
  type_on(f, 0, {{0, std::string(20, ' ')}, {72, "d"}});
  EXPECT_EQ(card_leave(f, kLeaveInteractive), kLeaveSaved);
  EXPECT_EQ(text_at(stored(f, 0), 0, 20), now_stamp());
  EXPECT_EQ(date_minutes(static_cast<DateTime>(index_at(kOutMessages, 0).key1)), date_minutes(date_now()));
}

TEST_F(CardLeaveTest, UsableNumberTable) {
  struct Row {
    const char* text;
    bool usable;
  };
  const Row rows[] = {
      {"555-1234", true}, {"555-CARD", true}, {"#", true},        {"none", true},
      {"-- --", false},    {"", false},        {"   ", false},     {"modem #3", true},
      {"MODEM # 60", true}, {"modem #61", false}, {"modem", false}, {"Smith#", false},  // no Phone Book card Smith
  };
  for (const Row& row : rows) {
    CardText t = card_with(kOutMessages, {{42, row.text}});
    EXPECT_EQ(phone_number_usable(at(t, 42)), row.usable) << row.text;
  }
}

// An edited card out of order moves to its place; the front card stays
// the card that was in front.
TEST_F(CardLeaveTest, RepositionKeepsTheFrontCard) {
  CardFile& f = open(kPhoneBook, {
                                     card_with(kPhoneBook, {{0, "Adams"}}),
                                     card_with(kPhoneBook, {{0, "Baker"}}),
                                     card_with(kPhoneBook, {{0, "Carter"}}),
                                     card_with(kPhoneBook, {{0, "Davis"}}),
                                 });
  type_on(f, 0, {{0, padded("Young", 20)}});
  f.front = 1;  // rolling on to Baker
  EXPECT_EQ(card_leave(f, kLeaveSilent), kLeaveSaved);
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(f.front, 0);  // Baker, one place down
  EXPECT_EQ(f.loaded, kNoCard);

  // Moved in front of the card the user goes to (PgUp to Davis): Davis
  // moves one place up.
  type_on(f, 3, {{0, padded("Aaron", 20)}});
  f.front = 2;
  EXPECT_EQ(card_leave(f, kLeaveSilent), kLeaveSaved);
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(f.front, 3);

  // The moved card itself in front stays in front at its new place.
  type_on(f, 0, {{0, padded("Zed", 20)}});
  EXPECT_EQ(card_leave(f, kLeaveSilent), kLeaveSaved);
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(f.front, 3);
}

// After an improper exit every card is keyed again and sorted.
TEST_F(CardLeaveTest, RecheckAfterAnImproperExitKeysAndSorts) {
  std::vector<CardText> cards = {
      card_with(kPhoneBook, {{0, "Young"}, {63, "abc"}}),
      card_with(kPhoneBook, {{0, "Adams"}}),
      card_with(kPhoneBook, {{0, "Miller"}}),
  };
  Bytes b = cds_of_cards(kPhoneBook, cards, 0);
  // Keys lost: all zero.
  for (int r = 0; r < 3; ++r) std::memset(b.data() + 32 + 3 * kCardTextSize + r * kIndexEntryBytes, 0, 8);
  write_file(cds_path(kPhoneBook), b);
  ASSERT_EQ(card_file_open(kPhoneBook), kCardFileOpened);
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{1, 2, 0}));
  CardFile& f = card_file_of(kPhoneBook);
  EXPECT_EQ(index_at(kPhoneBook, 2).key2, 0x222AAAAAu);
  EXPECT_EQ(text_at(stored(f, 2), 63, 3), "222");
  // The re-check goes by position: 'Young' moved to the end, so 'Miller'
  // and then 'Young' again were checked, and 'Adams' not at all.
  EXPECT_EQ(index_at(kPhoneBook, 1).key1, name_key(at(stored(f, 1), 0), nullptr));
  EXPECT_EQ(index_at(kPhoneBook, 2).key1, name_key(at(stored(f, 2), 0), nullptr));
  EXPECT_EQ(f.front, 0);
  EXPECT_EQ(f.loaded, kNoCard);
}

// A rebuilt file (its index names a slot that is not there) comes back
// sorted: each slot is checked as it is put in front.
TEST_F(CardLeaveTest, RebuildSortsEveryCard) {
  std::vector<CardText> cards = {
      card_with(kPhoneBook, {{0, "Young"}}),
      card_with(kPhoneBook, {{0, "Adams"}}),
      card_with(kPhoneBook, {{0, "Miller"}}),
      card_with(kPhoneBook, {{0, "Baker"}}),
  };
  Bytes b = cds_of_cards(kPhoneBook, cards);
  put16(b, 32 + 4 * kCardTextSize + 8, static_cast<std::uint16_t>(7 << 1));  // record 7 of 4
  write_file(cds_path(kPhoneBook), b);
  ASSERT_EQ(card_file_open(kPhoneBook), kCardFileOpened);
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{1, 3, 2, 0}));
}

TEST_F(CardLeaveTest, NextAlarmModes) {
  // Harness clock: Wednesday 15 May 1985 10:00.
  CardFile& f = open(kCalendar, {
                                    card_with(kCalendar, {{0, "5-15-85 9:45am alarm"}}),
                                    card_with(kCalendar, {{0, "5-15-85 10:00am"}}),
                                    card_with(kCalendar, {{0, "5-15-85 11:00am alarm"}}),
                                });
  (void)f;
  const DateTime a945 = index_at(kCalendar, 0).key2;
  const DateTime a1100 = index_at(kCalendar, 2).key2;
  next_alarm_refresh(kAlarmRefreshStartup);  // half an hour back
  EXPECT_EQ(g_next_alarm.next, a945);
  next_alarm_refresh(kAlarmRefreshSaved);  // its time has come: it stays pending
  EXPECT_EQ(g_next_alarm.next, a945);
  next_alarm_refresh(kAlarmRefreshRang);
  EXPECT_EQ(g_next_alarm.next, a1100);
  next_alarm_refresh(kAlarmRefreshSaved);
  EXPECT_EQ(g_next_alarm.next, a1100);
}

// A disk that takes no more bytes: System Error 144, and the card saved
// before is still on disk.
TEST_F(CardLeaveTest, ShortWriteIsSystemError144) {
  CardFile& f = open(kPhoneBook, {card_with(kPhoneBook, {{0, "Adams"}}), card_with(kPhoneBook, {{0, "Baker"}})});
  type_on(f, 1, {{0, padded("Bakerman", 20)}});
  ASSERT_EQ(card_leave(f, kLeaveSilent), kLeaveSaved);
  type_on(f, 0, {{0, padded("Abel", 20)}});
  g_dos.disk_takes = disk_takes_nothing;
  SystemErrorState seen = expect_program_end([&] { card_leave(f, kLeaveSilent); });
  g_dos.disk_takes = nullptr;
  EXPECT_EQ(seen.code, kSystemErrorCardWrite);
  EXPECT_EQ(text_at(stored(f, 1), 0, 8), "Bakerman");
  EXPECT_EQ(text_at(stored(f, 0), 0, 5), "Adams");
}

// The same on a real full file system: a tmpfs of three pages holding a
// sparse card file whose slot 20 lies in a hole, filled up (needs the
// right to mount; skipped otherwise).
TEST_F(CardLeaveTest, FullFileSystemIsSystemError144) {
  constexpr int kNotPermitted = kMountNotPermitted;
  constexpr int kSlots = 40;
  int status = run_in_child([&] {
    if (!mount_private_tmpfs(c, "size=12k")) {
      return kNotPermitted;
    }
    std::vector<CardText> cards;
    for (int r = 0; r < kSlots; ++r) cards.push_back(card_with(kPhoneBook, {{0, "Card " + std::to_string(100 + r)}}));
    Bytes b = cds_of_cards(kPhoneBook, cards);
    {
      // Header, slot 0 and the index; every other slot is a hole.
      std::ofstream out(cds_path(kPhoneBook), std::ios::binary);
      out.write(reinterpret_cast<const char*>(b.data()), 32 + kCardTextSize);
      const std::size_t index = 32 + kSlots * kCardTextSize;
      out.seekp(static_cast<std::streamoff>(index));
      out.write(reinterpret_cast<const char*>(b.data() + index), static_cast<std::streamsize>(b.size() - index));
    }
    {
      std::ofstream filler(c / "filler", std::ios::binary);
      std::string block(512, 'f');
      for (int i = 0; i < 64 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++i) {
      }
    }
    if (card_file_open(kPhoneBook) != kCardFileOpened) return 1;
    CardFile& f = card_file_of(kPhoneBook);
    type_on(f, 0, {{0, padded("Card 100 saved", 20)}});
    if (card_leave(f, kLeaveSilent) != 0) return 2;
    int hole = 0;
    while (entry_record(index_at(kPhoneBook, hole)) != 20) ++hole;
    type_on(f, hole, {{0, padded("Card 120", 20)}});
    SystemErrorState seen = expect_program_end([&] { card_leave(f, kLeaveSilent); });
    if (seen.code != kSystemErrorCardWrite) return 3;
    // Slot 0 holds the card saved before (the cards read from the hole
    // have no names, so it may have moved in the list).
    IndexEntry slot0;
    CardText saved;
    card_read(f, slot0, 0, kCardTextSize, saved.data());
    if (text_at(saved, 0, 14) != "Card 100 saved") return 4;
    return 0;
  });
  if (child_exit_code(status) == kNotPermitted) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  EXPECT_EQ(child_exit_code(status), 0);
}
