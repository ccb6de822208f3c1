// A date read in place from a card's date field, as the field check does
// it: the card text and the date parser share one field mark, so this file
// includes both headers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cards/card_text.h"
#include "dates/date_parse.h"
#include "tests/harness.h"

namespace {

TEST(CardDateField, ParsedAndRewrittenInPlaceUpToTheFieldMark) {
  Harness harness;
  CardText card{};
  card_text_new(kCalendar, card);
  const std::string typed = "jan 6, 1985 3pm";
  std::memcpy(card.data() + kCalendarDate, typed.data(), typed.size());
  card[kCalendarLetter] = 'x';
  CardText before = card;

  char* field = reinterpret_cast<char*>(card.data() + kCalendarDate);
  DateTime expected = date_parse(typed.c_str());
  ASSERT_GT(static_cast<std::int32_t>(expected), 0);
  EXPECT_EQ(date_parse(field, true), expected);

  // The rewrite stays inside the field: the mark, the letter after it and
  // the rest of the card are as they were, and the new text reads back the
  // same.
  EXPECT_NE(std::memcmp(card.data(), before.data(), 20), 0);
  EXPECT_EQ(card[30], kFieldMark);
  EXPECT_EQ(std::memcmp(card.data() + 30, before.data() + 30, kCardTextSize - 30), 0);
  EXPECT_EQ(date_parse(field), expected);
}

}  // namespace
