// Card files with chosen texts for the search, order and field check
// tests: each card is given by its line 0 fields, written to slot r in the
// order given, with its keys computed as a saved card has them.
#pragma once
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/card_text.h"
#include "dates/date_parse.h"
#include "tests/harness.h"
#include "tests/test_card_fixture.h"

// Line 0 fields: column and text.
using Fields = std::vector<std::pair<int, std::string>>;

inline CardText card_with(CardFileCode code, const Fields& fields) {
  CardText t;
  card_text_new(code, t);
  for (const auto& [column, text] : fields) std::memcpy(t.data() + column, text.data(), text.size());
  return t;
}

inline std::span<const std::uint8_t> at(const CardText& t, int column) {
  return std::span<const std::uint8_t>(t).subspan(static_cast<std::size_t>(column));
}

inline DateTime field_date(const CardText& t, int column) {
  char copy[kDateTextMax + 1] = {};
  for (int i = 0; i < 30 && t[static_cast<std::size_t>(column + i)] != kFieldMark; ++i) {
    copy[i] = static_cast<char>(t[static_cast<std::size_t>(column + i)]);
  }
  return date_parse(copy);
}

// The keys a saved card of the card file has.
inline CdsEntry keyed_entry(CardFileCode code, const CardText& t, int record) {
  switch (code) {
    case kPhoneBook: return {name_key(at(t, kPhoneName), nullptr), idcode_key(at(t, kPhoneIdCode)), record, false};
    case kDictation:
      return {name_key(at(t, kDictationName), nullptr), idcode_key(at(t, kDictationIdCode)), record, false};
    case kCalendar: return {name_key(at(t, kCalendarLetter), nullptr), field_date(t, kCalendarDate), record, false};
    case kOutMessages: {
      DateTime d = field_date(t, kOutDate);
      bool delivery = t[kOutDelivery] == 'd' || t[kOutDelivery] == 'D';
      return {static_cast<std::int32_t>(delivery ? d : 0xFFFFFFFF), idcode_key(at(t, kOutIdCode)), record, false};
    }
    default: return {name_key(at(t, kInName), nullptr), idcode_key(at(t, kInIdCode)), record, false};
  }
}

inline Bytes cds_of_cards(CardFileCode code, const std::vector<CardText>& cards, std::uint16_t state = kClosedCleanly) {
  Bytes b = cds_bytes(code, 0, {}, {}, state);
  put16(b, 0, static_cast<std::uint16_t>(cards.size()));
  put16(b, 2, static_cast<std::uint16_t>(cards.size()));
  for (const CardText& t : cards) b.insert(b.end(), t.begin(), t.end());
  for (std::size_t r = 0; r < cards.size(); ++r) {
    CdsEntry e = keyed_entry(code, cards[r], static_cast<int>(r));
    std::uint8_t raw[kIndexEntryBytes];
    IndexEntry ie;
    ie.key1 = e.key1;
    ie.key2 = e.key2;
    entry_set_record(ie, e.record);
    index_entry_encode(ie, raw);
    b.insert(b.end(), raw, raw + kIndexEntryBytes);
  }
  return b;
}

// The text of the card at `position` as stored in its slot.
inline CardText stored(CardFile& f, int position) {
  CardText t;
  card_read(f, index_at(f.code, position), 0, kCardTextSize, t.data());
  return t;
}

inline std::string text_at(const CardText& t, int column, int count) {
  return std::string(reinterpret_cast<const char*>(t.data() + column), static_cast<std::size_t>(count));
}

inline std::string padded(const std::string& s, std::size_t width) { return s + std::string(width - s.size(), ' '); }

// A Calendar file in `dir` of one saved card per (date text, description).
inline void write_calendar_cards(const std::filesystem::path& dir,
                                 const std::vector<std::pair<std::string, std::string>>& cards) {
  Harness h;
  std::vector<CardText> texts;
  for (const auto& [date, description] : cards) {
    texts.push_back(card_with(kCalendar, {{kCalendarDate, date}, {kCalendarDescription, description}}));
  }
  write_file(dir / "calndr.cds", cds_of_cards(kCalendar, texts));
}
