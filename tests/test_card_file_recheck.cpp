// The re-check after an improper exit: every card is checked once, so
// every key is computed again and the cards end sorted, also when a card
// the check moves jumps over one whose key is stale.
#include "tests/phone_book_cards.h"

namespace {
// Cards A B C D E in order on file, D's key still 0 (a card named after
// the last flush, before a kill). Checking C moves it past D; D must be
// checked all the same.
TEST_F(FilesTest, RecheckKeysEveryCardWhenOneMovesPastAnother) {
  std::vector<Text> texts;
  for (int n : {1000, 2000, 3000, 3500, 4000}) texts.push_back(card_named(numbered(n)));
  Bytes b = phone_book_bytes(texts);
  put16(b, 6, kStateOpen);
  const std::size_t index = 32 + texts.size() * kCardTextSize;
  for (std::size_t at = index + 3 * kIndexEntryBytes; at < index + 3 * kIndexEntryBytes + 4; ++at) b[at] = 0;
  write_file(cds_path(kPhoneBook), b);

  ASSERT_EQ(card_file_open(kPhoneBook), kCardFileOpened);
  EXPECT_EQ(list_records(kPhoneBook), (std::vector<int>{0, 1, 2, 3, 4}));
  for (int i = 0; i < card_count(kPhoneBook); ++i) {
    const Text& card = texts[static_cast<std::size_t>(entry_record(index_at(kPhoneBook, i)))];
    const auto* text = reinterpret_cast<const std::uint8_t*>(card.data());
    EXPECT_EQ(index_at(kPhoneBook, i).key1, name_key(std::span<const std::uint8_t>(text, 20), nullptr)) << i;
  }
}
}  // namespace
