// The open state word and the card texts: whatever the opening put off,
// the state word 0 is on the disk before a card text is written, so that
// a crash after a card changed is always found at the next start.
#include "tests/test_card_fixture.h"

namespace {
int g_text_writes = 0;
int g_text_writes_before_state = 0;

// The disk behind the writes: takes every byte, counts the card texts and
// those written while the open state was still only in the page cache.
int watch_writes(int, int count) {
  if (count == kCardTextSize) {
    ++g_text_writes;
    if (g_card_files.state_unforced[static_cast<std::size_t>(card_code_index(kPhoneBook))]) {
      ++g_text_writes_before_state;
    }
  }
  return count;
}

TEST_F(FilesTest, OpenStateReachesTheDiskBeforeAnyCardText) {
  write_file(cds_path(kPhoneBook),
             cds_bytes(kPhoneBook, 2, {{0, kIdBlank, 0, false}, {0, kIdBlank, 1, false}}, {}, kClosedCleanly));
  g_text_writes = 0;
  g_text_writes_before_state = 0;
  g_dos.disk_takes = watch_writes;
  // Opened at the start, then closed and opened again by a switch: each
  // time a card text follows.
  ASSERT_EQ(card_file_open(kPhoneBook), kCardFileOpened);
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      card_file_select(kSelectCloseAll);
      card_file_select(kPhoneBook);
    }
    ASSERT_EQ(get16(read_file(cds_path(kPhoneBook)), 6), kStateOpen);
    CardText t = test_card(kPhoneBook, 7 + round);
    ASSERT_EQ(card_write(card_file_of(kPhoneBook), index_at(kPhoneBook, 1), 0, kCardTextSize, t.data()), 0);
  }
  g_dos.disk_takes = nullptr;
  EXPECT_EQ(g_text_writes, 2);
  EXPECT_EQ(g_text_writes_before_state, 0);
}
}  // namespace
