// One card as the exchange formats see it: its fields by name, its notes
// lines, its dates as values, and the recording it names.
//
// Data model. A `CardItem` holds the fields of line 0 of a card in the
// order of `exchange_fields` (the card file's own columns), trimmed of
// trailing blanks, in code page 437; the three notes lines likewise. A
// date field (`FieldKind::kDate`) is held as the DateTime its text parses
// to (0: empty), so that every format writes it its own way (ISO 8601,
// iCalendar) and an import writes it back in the canonical text of the
// card. `line` is where the item starts in the file it came from (1 and
// up; 0 for an item read from the cards).
#pragma once
#include <array>
#include <span>
#include <string>
#include <vector>

#include "cards/card_text.h"
#include "dates/date_value.h"

enum class FieldKind { kText, kDate };

struct ExchangeField {
  const char* name;  // the column name of CSV
  int column;        // in line 0
  int width;
  FieldKind kind;
};

inline constexpr int kMaxFields = 5;
inline constexpr int kNoteLines = 3;
// Of the Calendar's date field, columns 24-29 are the alarm word: the date
// text itself has 24.
inline constexpr int kCalendarDateText = 24;

struct CardItem {
  CardFileCode code = 0;
  std::array<std::string, kMaxFields> field;
  std::array<DateTime, kMaxFields> date{};
  std::array<std::string, kNoteLines> note;
  std::string recording;  // relative path of the exported recording, "" none
  std::string uid;        // the item's UID (vCard, iCalendar), "" none
  int line = 0;
};

// The fields of line 0 of a card file, in column order.
std::span<const ExchangeField> exchange_fields(CardFileCode code);
// The index of the field called `name` in `code`'s fields, or -1.
int exchange_field_index(CardFileCode code, const char* name);
// The date field of `code` that carries its appointments or messages (the
// first date field), or -1 for a card file without one.
int exchange_date_field(CardFileCode code);

// The item of a card's text. A date field whose text does not parse is
// kept as its text (date 0), so nothing is lost.
CardItem card_item_from_text(CardFileCode code, const CardText& text);

// Cut counts, for the warnings of an import.
struct CutReport {
  std::vector<std::string> fields;  // names of the fields cut, "notes" for notes lines
};
// The card text of an item: each field cut to its width (named in `cut`),
// date fields written in the canonical text of their value (the Calendar's
// alarm as its " Alarm" word); notes beyond three lines are cut.
void card_text_from_item(const CardItem& item, CardText& text, CutReport& cut);

// The text of a DateTime as ISO 8601: "1985-05-14T17:27" or, without a
// time, "1985-05-14"; a periodic date has no ISO form and gives its
// canonical card text instead.
std::string date_iso(DateTime value);
// The DateTime of an ISO 8601 date ("YYYY-MM-DD", "YYYY-MM-DDTHH:MM",
// seconds allowed and dropped); any other text goes through the card date
// parser as typed. A text that is neither gives kDateBad.
DateTime date_from_text(const std::string& text);
