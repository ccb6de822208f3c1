// CSV of the card files: see exchange/csv.h.
#include "exchange/csv.h"

#include <cstring>

#include "exchange/cp437.h"

namespace {
// Writes items as CSV text and reads such text back into items. Writing sends each cell through
// value_of, which prefers a valid date over the stored text, and through this quoting helper.
// Reading works in two passes: split_rows cuts the text into rows with their line numbers, then
// csv_read matches the header's names to columns and builds one item per further row. A fault of
// format stops the read with a line and a reason, while characters lost in conversion only add a
// warning. Dates that cannot be understood are stored as they are and left to the caller to judge.
void put(std::string& out, const std::string& utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string::npos) {
    out += utf8;
    return;
  }
  out += '"';
  for (char c : utf8) {
    // A quote inside the value is doubled: a"b is written as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The alarm column stands right after the date. csv_write puts its cell after field 0, so the date
// has to stay first in the Calendar's table.
std::vector<std::string> header(CardFileCode code) {
  std::vector<std::string> names;
  for (const ExchangeField& f : exchange_fields(code)) {
    names.emplace_back(f.name);
    if (code == kCalendar && f.kind == FieldKind::kDate) names.emplace_back("alarm");
  }
  for (const char* n : {"note1", "note2", "note3", "recording"}) names.emplace_back(n);
  return names;
}

// The value of a field of an item as written.
std::string value_of(const CardItem& item, std::size_t field) {
  // The table follows the item's own code, while csv_write takes the number of columns from its
  // `code`; the two must agree.
  const ExchangeField& f = exchange_fields(item.code)[field];
  if (f.kind == FieldKind::kDate && date_valid(item.date[field])) {
    DateTime value = item.date[field];
    // The Calendar's alarm has its own column, so the flag is taken off here and does not show in
    // the date cell.
    if (item.code == kCalendar) value &= ~kAlarmFlag;
    std::string iso = date_iso(value);
    if (item.code != kCalendar && (value & kAlarmFlag) != 0) iso += " alarm";
    return iso;
  }
  // Reached for text fields, and for a date that is blank or was not understood, which is then
  // exported as typed.
  return cp437_to_utf8(item.field[field]);
}
}  // namespace

std::string csv_write(CardFileCode code, const std::vector<CardItem>& items) {
  std::string out;
  std::vector<std::string> names = header(code);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ',';
    out += names[i];
  }
  out += "\r\n";
  const std::size_t n = exchange_fields(code).size();
  for (const CardItem& item : items) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i) out += ',';
      put(out, value_of(item, i));
      if (code == kCalendar && i == 0) {
        out += ',';
        out += date_valid(item.date[0]) && (item.date[0] & kAlarmFlag) != 0 ? "yes" : "";
      }
    }
    for (const std::string& note : item.note) {
      out += ',';
      put(out, cp437_to_utf8(note));
    }
    out += ',';
    put(out, item.recording);
    out += "\r\n";
  }
  return out;
}

namespace {
// `line` is where the row starts; a quoted field may carry the row over several lines.
struct Row {
  std::vector<std::string> fields;
  int line = 0;
};

// Splits RFC 4180 text into rows; false (with the line) on a field too long
// or a quote left open.
bool split_rows(std::string_view text, std::vector<Row>& rows, int& bad_line, std::string& why) {
  std::size_t i = 0;
  int line = 1;
  // A UTF-8 byte order mark, as some spreadsheets write.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < text.size()) {
    Row row;
    row.line = line;
    std::string field;
    bool end_of_row = false;
    while (!end_of_row) {
      field.clear();
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= text.size()) {
            // Reports the row's first line, since the search for the closing quote has run to the
            // end of the text by now.
            bad_line = row.line;
            why = "a quoted field is not closed";
            return false;
          }
          char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field += '"';
              ++i;
              continue;
            }
            break;
          }
          // Line feeds inside quotes count too, or the line numbers of all later rows would be too
          // low.
          if (c == '\n') ++line;
          field += c;
          if (field.size() > kCsvFieldMax) {
            bad_line = line;
            why = "a field is too long";
            return false;
          }
        }
      }
      // Also picks up whatever follows a closing quote, so "ab"c is read as abc.
      while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
        field += text[i++];
        if (field.size() > kCsvFieldMax) {
          bad_line = line;
          why = "a field is too long";
          return false;
        }
      }
      row.fields.push_back(field);
      // Checked after the push, so text ending in a comma still gives its last, empty field.
      if (i >= text.size()) {
        end_of_row = true;
      } else if (text[i] == ',') {
        ++i;
      } else {
        // CR LF, a lone CR and a lone LF each end the row and count as one line.
        if (text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
        ++line;
        end_of_row = true;
      }
    }
    // Blank lines are no rows.
    if (!(row.fields.size() == 1 && row.fields[0].empty())) rows.push_back(std::move(row));
    // The one extra row is the header, which is not a card.
    if (rows.size() > kCsvRowsMax + 1) {
      bad_line = line;
      why = "too many rows";
      return false;
    }
  }
  return true;
}
}  // namespace

ExchangeRead csv_read(CardFileCode code, std::string_view text) {
  ExchangeRead r;
  std::vector<Row> rows;
  if (!split_rows(text, rows, r.error_line, r.error)) return r;
  if (rows.empty()) {
    r.error_line = 1;
    r.error = "no header row";
    return r;
  }
  // Column positions of the header's names.
  const std::size_t n = exchange_fields(code).size();
  // -1 marks a column the header does not name; `cell` then gives an empty string, as it does for
  // a row shorter than the header.
  std::vector<int> field_column(n, -1);
  std::vector<int> note_column(kNoteLines, -1);
  int alarm_column = -1;
  int recording_column = -1;
  int known = 0;
  const std::vector<std::string>& head = rows[0].fields;
  for (std::size_t c = 0; c < head.size(); ++c) {
    const std::string& name = head[c];
    int f = exchange_field_index(code, name.c_str());
    if (f >= 0) {
      // When the header repeats a name, the later column wins.
      field_column[static_cast<std::size_t>(f)] = static_cast<int>(c);
    } else if (name.size() == 5 && name.compare(0, 4, "note") == 0 && name[4] >= '1' && name[4] <= '3') {
      note_column[static_cast<std::size_t>(name[4] - '1')] = static_cast<int>(c);
    } else if (name == "alarm" && code == kCalendar) {
      alarm_column = static_cast<int>(c);
    } else if (name == "recording") {
      recording_column = static_cast<int>(c);
    } else {
      continue;
    }
    ++known;
  }
  // Without this, a file lacking its header row would be read as blank cards, its first card taken
  // for the header.
  if (known == 0) {
    r.error_line = rows[0].line;
    r.error = "the header row names none of the card file's columns";
    return r;
  }
  auto cell = [](const Row& row, int column) -> std::string {
    return column >= 0 && static_cast<std::size_t>(column) < row.fields.size() ? row.fields[static_cast<std::size_t>(column)]
                                                                               : std::string();
  };
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const Row& row = rows[k];
    CardItem item;
    item.code = code;
    item.line = row.line;
    int left_out = 0;
    for (std::size_t f = 0; f < n; ++f) {
      std::string value;
      left_out += utf8_to_cp437(cell(row, field_column[f]), value);
      item.field[f] = value;
    }
    for (std::size_t l = 0; l < kNoteLines; ++l) left_out += utf8_to_cp437(cell(row, note_column[l]), item.note[l]);
    item.recording = cell(row, recording_column);
    const int d = exchange_date_field(code);
    if (d >= 0) {
      std::string& typed = item.field[static_cast<std::size_t>(d)];
      if (!typed.empty()) {
        DateTime value = date_from_text(typed);
        std::string alarm = cell(row, alarm_column);
        // Anything but an empty cell, "no" or "0" sets the alarm. Outside the Calendar the column
        // stays -1 and the cell is empty.
        if (date_valid(value) && !alarm.empty() && alarm != "no" && alarm != "0") value |= kAlarmFlag;
        // An invalid value is stored as well; check_item later refuses the item because its text
        // is not empty while its date is not valid.
        item.date[static_cast<std::size_t>(d)] = value;
      }
    }
    if (left_out > 0) {
      r.warnings.push_back("line " + std::to_string(row.line) + ": " + std::to_string(left_out) +
                           " character(s) left out (not in code page 437)");
    }
    r.items.push_back(std::move(item));
  }
  return r;
}
