// The shared index: ten lists in one table, the 750-entry limit, moves and
// the tracked undo and clipboard references.
#include "cards/index_check.h"
#include "dates/date_value.h"
#include "tests/test_card_fixture.h"

namespace {
// Fills `list` with entries whose record numbers are `records`.
void fill(int list, std::initializer_list<int> records) {
  // A failed ASSERT in here leaves just this helper, and the calling test runs on with a shorter
  // list.
  for (int r : records) {
    // The length is read again for each record: a position equal to it is a valid insert position
    // and appends, so the list keeps the order given.
    int pos = index_length(list);
    ASSERT_EQ(index_insert(list, pos), 0);
    entry_set_record(index_at(list, pos), r);
  }
}

// List `l` occupies the entries from start[l] up to, not including, start[l + 1], so an empty list
// has two equal boundaries. The extra boundary after the last list has to equal the entry count.
void expect_boundaries_consistent() {
  EXPECT_EQ(g_index.start[0], 0);
  for (int l = 0; l < kIndexLists; ++l) EXPECT_LE(g_index.start[l], g_index.start[l + 1]);
  EXPECT_EQ(g_index.start[kIndexLists], g_index.count);
}

// g_index is global, so it is emptied before each test; otherwise entries of one test would shift
// the positions in the next.
class CardIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { index_reset(); }
  Harness harness;
};
}  // namespace

TEST_F(CardIndexTest, ListsShareOneTableInOrder) {
  fill(kCalendar, {20, 21});
  fill(kPhoneBook, {10, 11, 12});
  fill(kPhoneBook + 1, {15});
  fill(kInMessages + 1, {90});
  ASSERT_EQ(index_insert(kPhoneBook, 1), 0);
  entry_set_record(index_at(kPhoneBook, 1), 13);
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{10, 13, 11, 12}));
  EXPECT_EQ(list_records(kPhoneBook + 1), (std::vector<int>{15}));
  EXPECT_EQ(list_records(kCalendar), (std::vector<int>{20, 21}));
  EXPECT_EQ(list_records(kInMessages + 1), (std::vector<int>{90}));
  EXPECT_EQ(g_index.count, 8);
  // Table position, not list position: 4 entries of kPhoneBook and 1 of kPhoneBook + 1 come first,
  // although the Calendar was filled before them.
  EXPECT_EQ(index_position(kCalendar, 0), 5);
  EXPECT_EQ(card_count(kPhoneBook), 4);
  EXPECT_EQ(card_count(kDictation), 0);
  expect_boundaries_consistent();

  ASSERT_EQ(index_remove(kPhoneBook, 0), 0);
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{13, 11, 12}));
  EXPECT_EQ(list_records(kCalendar), (std::vector<int>{20, 21}));
  // Removing from an empty list is reported by the return value, while an insert position out of
  // range ends the program.
  EXPECT_EQ(index_remove(kDictation, 0), -1);  // an empty list
  EXPECT_EQ(g_index.count, 7);
  expect_boundaries_consistent();
}

TEST_F(CardIndexTest, FullTableRefusesAndStaysUnchanged) {
  // The modulo spreads the 750 entries evenly, 75 to a list, so the move below finds an entry to
  // take.
  for (int i = 0; i < kIndexCapacity; ++i) ASSERT_EQ(index_insert(i % kIndexLists, 0), 0);
  CardIndex before = g_index;
  // Position 0 is valid here, so the -1 comes from the full table and not from the range check.
  EXPECT_EQ(index_insert(kDictation, 0), -1);
  EXPECT_EQ(g_index.count, kIndexCapacity);
  EXPECT_EQ(g_index.start, before.start);
  // A move still works in a full table.
  index_move(kPhoneBook, 0, kCalendar + 1, 0);
  EXPECT_EQ(g_index.count, kIndexCapacity);
}

TEST_F(CardIndexTest, MoveWithinAndBetweenLists) {
  fill(kPhoneBook, {0, 1, 2, 3});
  // The target is counted before the entry is taken out: 3 means in front of record 3, so record 1
  // ends up at position 2.
  index_move(kPhoneBook, 1, kPhoneBook, 3);
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{0, 2, 1, 3}));
  index_move(kPhoneBook, 0, kPhoneBook, 4);  // to the end
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{2, 1, 3, 0}));
  index_move(kPhoneBook, 3, kPhoneBook, 0);  // back to the front
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{0, 2, 1, 3}));
  fill(kPhoneBook + 1, {7});
  index_move(kPhoneBook, 2, kPhoneBook + 1, 0);  // removal: most recent first
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(list_records(kPhoneBook + 1), (std::vector<int>{1, 7}));
  index_move(kPhoneBook + 1, 1, kPhoneBook, 0);  // a later list to an earlier one
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{7, 0, 2, 3}));
  EXPECT_EQ(list_records(kPhoneBook + 1), (std::vector<int>{1}));
  expect_boundaries_consistent();
}

TEST_F(CardIndexTest, TrackedReferencesFollowTheirEntries) {
  fill(kPhoneBook, {0, 1});
  fill(kCalendar, {20, 21, 22});
  // Both references hold table positions: with two Phone Book entries in front, undo is 2 + 1 = 3
  // and the clipboard is 1.
  g_index.undo = index_position(kCalendar, 1);       // record 21
  g_index.clipboard = index_position(kPhoneBook, 1);  // record 1
  // Reading the record through the reference shows that it still names the same entry, whatever
  // its position has become.
  auto undo_record = [] { return entry_record(g_index.entries[g_index.undo]); };
  auto clip_record = [] { return entry_record(g_index.entries[g_index.clipboard]); };

  // Inserting at position 0 of an earlier list keeps the undo on its entry.
  ASSERT_EQ(index_insert(kPhoneBook, 0), 0);
  // Both entries moved up one place, undo from 3 to 4 and the clipboard from 1 to 2.
  EXPECT_EQ(undo_record(), 21);
  EXPECT_EQ(clip_record(), 1);
  // Inserting after a reference leaves it where it is.
  ASSERT_EQ(index_insert(kCalendar, 3), 0);
  EXPECT_EQ(undo_record(), 21);
  // Removing before it moves it down; removing it clears it.
  ASSERT_EQ(index_remove(kPhoneBook, 0), 0);
  EXPECT_EQ(undo_record(), 21);
  EXPECT_EQ(clip_record(), 1);
  // A move carries the reference along, across lists too.
  index_move(kCalendar, 1, kPhoneBook, 0);
  EXPECT_EQ(g_index.undo, index_position(kPhoneBook, 0));
  EXPECT_EQ(undo_record(), 21);
  EXPECT_EQ(clip_record(), 1);
  // Record 21 now leads the Phone Book, which puts the clipboard's record 1 at list position 2.
  index_move(kPhoneBook, 2, kCalendar + 1, 0);
  EXPECT_EQ(g_index.clipboard, index_position(kCalendar + 1, 0));
  ASSERT_EQ(index_remove(kCalendar + 1, 0), 0);
  // -1 means no reference. Undo is at table position 0, before the removed entry, and so does not
  // change.
  EXPECT_EQ(g_index.clipboard, -1);
  EXPECT_EQ(undo_record(), 21);
  ASSERT_EQ(index_remove(kPhoneBook, 0), 0);
  EXPECT_EQ(g_index.undo, -1);
}

TEST_F(CardIndexTest, EntryBytesAreLittleEndian) {
  IndexEntry e;
  e.key1 = -2;
  e.key2 = 0x12345678;
  entry_set_record(e, 498);
  entry_set_speech(e, true);
  std::uint8_t raw[kIndexEntryBytes];
  index_entry_encode(e, raw);
  // Two 4-byte keys, then the word with the record above the speech bit: 498 * 2 + 1 = 997 =
  // 0x03E5, stored as E5 03.
  const std::uint8_t expected[kIndexEntryBytes] = {0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0xE5, 0x03};
  EXPECT_EQ(0, std::memcmp(raw, expected, sizeof raw));
  IndexEntry back = index_entry_decode(raw);
  EXPECT_EQ(back.key1, -2);
  EXPECT_EQ(back.key2, 0x12345678u);
  EXPECT_EQ(entry_record(back), 498);
  EXPECT_TRUE(entry_speech(back));
  entry_set_speech(back, false);
  EXPECT_EQ(entry_record(back), 498);
  EXPECT_EQ(back.word, 498 << 1);
}

TEST_F(CardIndexTest, PositionsOutsideAListAreSystemError165) {
  fill(kPhoneBook, {0});
  // With one entry, inserts may go to 0 or 1, so 2 is the first position refused; lists run from 0
  // to 9.
  for (auto bad : {std::pair{kPhoneBook, 2}, std::pair{kPhoneBook, -1}, std::pair{10, 0}, std::pair{-1, 0}}) {
    SystemErrorState seen = expect_program_end([&] { index_insert(bad.first, bad.second); });
    EXPECT_EQ(seen.code, kSystemErrorIndexRange);
  }
  // Position 1 would do for an insert, but no entry is there to be read.
  SystemErrorState seen = expect_program_end([] { index_at(kPhoneBook, 1); });
  EXPECT_EQ(seen.code, kSystemErrorIndexRange);
  // The source is valid; the target fails because the empty Calendar accepts just position 0. The
  // Phone Book must still have its entry afterwards.
  seen = expect_program_end([] { index_move(kPhoneBook, 0, kCalendar, 1); });
  EXPECT_EQ(seen.code, kSystemErrorIndexRange);
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{0}));
}

// The invariants' check: a sound index passes, and each broken invariant
// planted into one is the fault the check names; with checks on, a
// broken shape stops the first change after it and a broken index stops
// the command loop (System Error 165, detail the negative fault).
class IndexCheckTest : public CardIndexTest {
 protected:
  // Phone Book: A(key 1, slot 0), B(key 2, slot 1), removed C (slot 2);
  // Calendar: a periodic appointment's two occurrences (slot 0) before a
  // card of a later date (slot 1).
  void SetUp() override {
    CardIndexTest::SetUp();
    fill(kPhoneBook, {0, 1});
    fill(kPhoneBook + 1, {2});
    index_at(kPhoneBook, 0).key1 = 1;
    index_at(kPhoneBook, 1).key1 = 2;
    card_file_of(kPhoneBook).slots = 3;
    fill(kCalendar, {0, 0, 1});
    index_at(kCalendar, 0).key2 = date_make(2027, 1, 4, 9, 0);
    index_at(kCalendar, 1).key2 = date_make(2027, 1, 11, 9, 0);
    index_at(kCalendar, 2).key2 = date_make(2027, 2, 1, 9, 0);
    card_file_of(kCalendar).slots = 2;
    g_index.undo = index_position(kPhoneBook + 1, 0);
  }
};

TEST_F(IndexCheckTest, EachBrokenInvariantIsFound) {
  ASSERT_EQ(index_check(), IndexFault::kNone);
  struct Case {
    const char* what;
    void (*plant)();
    IndexFault fault;
  };
  const Case cases[] = {
      {"a list ends past the next one's start", [] { g_index.start[3] = g_index.start[4] + 1; }, IndexFault::kShape},
      {"count beyond the last list", [] { ++g_index.count; }, IndexFault::kShape},
      {"undo past the table", [] { g_index.undo = g_index.count; }, IndexFault::kReference},
      {"a slot the file does not have", [] { entry_set_record(index_at(kPhoneBook, 1), 3); }, IndexFault::kSlotRange},
      {"a removed card's slot also active", [] { entry_set_record(index_at(kPhoneBook + 1, 0), 0); },
       IndexFault::kSlotTwice},
      {"two active Phone Book cards in one slot", [] { entry_set_record(index_at(kPhoneBook, 1), 0); },
       IndexFault::kSlotTwice},
      {"a removed appointment still occurring",
       [] {
         ASSERT_EQ(index_insert(kCalendar + 1, 0), 0);
         entry_set_record(index_at(kCalendar + 1, 0), 1);
       },
       IndexFault::kSlotTwice},
      {"Phone Book keys out of order", [] { index_at(kPhoneBook, 0).key1 = 3; }, IndexFault::kKeyOrder},
      {"Calendar dates out of order", [] { index_at(kCalendar, 2).key2 = date_make(2027, 1, 5, 9, 0); },
       IndexFault::kKeyOrder},
  };
  for (const Case& k : cases) {
    const CardIndex sound = g_index;
    k.plant();
    EXPECT_EQ(index_check(), k.fault) << k.what;
    g_index = sound;
  }
  // The loaded card may stand out of order until it is left.
  card_file_of(kPhoneBook).loaded = 0;
  index_at(kPhoneBook, 0).key1 = 3;
  EXPECT_EQ(index_check(), IndexFault::kNone);
}

TEST_F(IndexCheckTest, ChecksOnStopAtTheBrokenIndex) {
  index_at(kPhoneBook, 0).key1 = 3;
  try {
    index_check_assert();
    ADD_FAILURE() << "a Phone Book out of key order passed";
  } catch (const ProgramExit&) {
    EXPECT_EQ(g_system_error.code, kSystemErrorIndexRange);
    EXPECT_EQ(g_system_error.detail, -static_cast<int>(IndexFault::kKeyOrder));
  }
  g_system_error = SystemErrorState{};
  g_index.start[3] = g_index.start[4] + 1;
  try {
    index_insert(kDictation, 0);
    ADD_FAILURE() << "an insertion into a broken table passed";
  } catch (const ProgramExit&) {
    EXPECT_EQ(g_system_error.detail, -static_cast<int>(IndexFault::kShape));
  }
  g_system_error = SystemErrorState{};
  g_index_checks.enabled = false;
  index_check_assert();  // checks off: nothing is checked
  g_index_checks.enabled = true;
}
