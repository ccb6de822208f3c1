// CSV of the card files (RFC 4180): a header row of column names, then one
// row per card. The columns are the card file's fields by name (see
// exchange/card_item.h), then note1 .. note3 and recording; the Calendar
// has an alarm column (yes or empty) after its date. Dates are ISO 8601
// (periodic dates, which have no ISO form, as their card text). Text is
// UTF-8; rows end with CR LF; a field with a comma, a quote or a line end
// is quoted.
//
// Reading takes the columns by their names in any order (unknown columns
// are skipped, a missing one is empty) and is bounded: a field of more
// than kCsvFieldMax bytes or more than kCsvRowsMax rows is not a CSV file
// of cards.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "exchange/card_item.h"

inline constexpr std::size_t kCsvFieldMax = 4096;
inline constexpr std::size_t kCsvRowsMax = 100000;

std::string csv_write(CardFileCode code, const std::vector<CardItem>& items);

struct ExchangeRead {
  std::vector<CardItem> items;
  int error_line = 0;     // > 0: the input is not the format, at this line
  std::string error;      // why
  std::vector<std::string> warnings;  // characters left out, each naming its item
};

// Items from CSV text (UTF-8); item.line is the row's first line.
ExchangeRead csv_read(CardFileCode code, std::string_view text);
