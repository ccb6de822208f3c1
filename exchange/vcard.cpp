// vCard files of the Phone Book: see exchange/vcard.h.
#include "exchange/vcard.h"

#include <cctype>
#include <strings.h>

#include <cstring>

#include "exchange/cp437.h"

namespace {
constexpr std::size_t kFoldAt = 75;

// Puts a backslash before the characters that have a meaning in a vCard value and writes a line
// break as the two characters \n. components undoes this. It must be applied to each part of N
// separately, or the semicolons between the parts would be escaped too.
std::string escaped(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    if (c == '\\' || c == ',' || c == ';') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// Appends one content line, folded at 75 octets without splitting a UTF-8
// character.
void line(std::string& out, const std::string& content) {
  // The space that opens a continuation line counts towards the 75 octets, so later pieces hold
  // 74. An ASCII line of 200 octets is written as 75, 74 and 51.
  std::size_t at = 0, width = kFoldAt;
  while (content.size() - at > width) {
    std::size_t cut = at + width;
    while (cut > at && (static_cast<unsigned char>(content[cut]) & 0xC0) == 0x80) --cut;
    out.append(content, at, cut - at);
    out += "\r\n ";
    at = cut;
    width = kFoldAt - 1;
  }
  out.append(content, at, std::string::npos);
  out += "\r\n";
}

// Strips spaces only; tabs and line breaks stay.
std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}
}  // namespace

std::string vcard_write(const std::vector<CardItem>& items) {
  const int date = exchange_field_index(kPhoneBook, "date");
  std::string out;
  for (const CardItem& item : items) {
    const std::string name = cp437_to_utf8(item.field[0]);
    std::string last = name, first;
    // The card holds a name as "Last, First", split at the first comma. "Smith, John" becomes FN
    // "John Smith" and N "Smith;John;;;". Without a comma the whole name counts as the last name,
    // and vcard_read brings it back unchanged.
    std::size_t comma = name.find(',');
    if (comma != std::string::npos) {
      last = trim(name.substr(0, comma));
      first = trim(name.substr(comma + 1));
    }
    line(out, "BEGIN:VCARD");
    line(out, "VERSION:4.0");
    if (!item.uid.empty()) line(out, "UID:" + escaped(item.uid));
    line(out, "FN:" + escaped(first.empty() ? last : first + " " + last));
    line(out, "N:" + escaped(last) + ";" + escaped(first) + ";;;");
    // VALUE=text because the field is free text and need not form a tel: URI.
    if (!item.field[1].empty()) line(out, "TEL;VALUE=text:" + escaped(cp437_to_utf8(item.field[1])));
    if (!item.field[3].empty()) line(out, "X-OMBREL-ID:" + escaped(cp437_to_utf8(item.field[3])));
    const std::size_t d = static_cast<std::size_t>(date);
    if (!item.field[d].empty()) {
      // A valid date is written from its value through date_iso, anything else as the text in the
      // card, so a date that was not understood is still exported.
      line(out, "X-OMBREL-DATE:" + escaped(date_valid(item.date[d]) ? date_iso(item.date[d]) : cp437_to_utf8(item.field[d])));
    }
    if (!item.field[4].empty()) line(out, "X-OMBREL-FLAG:" + escaped(cp437_to_utf8(item.field[4])));
    std::string notes;
    // Drops empty lines at the end only; an empty line between two filled ones is kept, so the
    // lines return to their places on import.
    int last_note = kNoteLines - 1;
    while (last_note >= 0 && item.note[static_cast<std::size_t>(last_note)].empty()) --last_note;
    for (int l = 0; l <= last_note; ++l) {
      if (l) notes += '\n';
      notes += cp437_to_utf8(item.note[static_cast<std::size_t>(l)]);
    }
    if (!notes.empty()) line(out, "NOTE:" + escaped(notes));
    if (!item.recording.empty()) line(out, "X-OMBREL-RECORDING:" + escaped(item.recording));
    line(out, "END:VCARD");
  }
  return out;
}

namespace {
struct Property {
  std::string name;    // upper case, without group
  std::string params;  // as written, upper case
  std::string value;   // raw
};

// Splits an unfolded content line; false when it does not follow the
// grammar.
bool parse_line(const std::string& l, Property& p) {
  std::size_t i = 0;
  auto name_char = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
  std::size_t start = 0;
  while (i < l.size() && name_char(l[i])) ++i;
  // A name may have a group before it, as in "item1.TEL:555"; the group is skipped and the name is
  // TEL. A dot with no group before it, or with no name after it, makes the line invalid.
  if (i < l.size() && l[i] == '.' && i > 0) {
    start = ++i;
    while (i < l.size() && name_char(l[i])) ++i;
  }
  if (i == start) return false;
  p.name = l.substr(start, i - start);
  for (char& c : p.name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  std::size_t params = i;
  bool quoted = false;
  // The value starts at the first ':' outside double quotes, so a quoted parameter may itself
  // contain a colon.
  while (i < l.size() && (quoted || l[i] != ':')) {
    if (l[i] == '"') quoted = !quoted;
    ++i;
  }
  // Refuses a line without a ':' and one where something other than ';' follows the name, such as
  // "TEL HOME:555".
  if (i >= l.size() || (params < i && l[params] != ';')) return false;
  p.params = l.substr(params, i - params);
  for (char& c : p.params) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  p.value = l.substr(i + 1);
  return true;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Turns "=C3=A9" into the two bytes C3 A9, the UTF-8 form of é. A '=' without two hex digits after
// it is kept as it stands.
std::string quoted_printable(const std::string& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '=' && i + 2 < v.size() + 0 && hex(v[i + 1]) >= 0 && hex(v[i + 2]) >= 0) {
      out += static_cast<char>(hex(v[i + 1]) * 16 + hex(v[i + 2]));
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}

// The text value's components split at unescaped `sep` (0: none), each
// unescaped.
std::vector<std::string> components(const std::string& v, char sep) {
  // Starts with one part, so there is at least one even for an empty value, and callers can take
  // [0] without a check.
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    // The character after a backslash is consumed here and never reaches the separator test: split
    // at ';', the value a\;b;c gives "a;b" and "c". A lone backslash at the end is kept as an
    // ordinary character.
    if (c == '\\' && i + 1 < v.size()) {
      char n = v[++i];
      parts.back() += n == 'n' || n == 'N' ? '\n' : n;
    } else if (sep != 0 && c == sep) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// Unfolded lines with the number of the physical line each starts on.
struct Line {
  std::string text;
  int number;
};

// A content line whose parameters (the part before its first ':') ask for
// quoted-printable: only such a value's '=' at the end is a soft line
// break, never a "QUOTED-PRINTABLE" that stands in the value itself.
bool quoted_printable_line(const std::string& text) {
  std::string params = text.substr(0, text.find(':'));
  for (char& c : params) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return params.find("QUOTED-PRINTABLE") != std::string::npos;
}
}  // namespace

ExchangeRead vcard_read(std::string_view text) {
  ExchangeRead r;
  std::vector<Line> lines;
  int number = 0;
  std::size_t i = 0;
  // Skips a UTF-8 byte order mark, which would otherwise stand before BEGIN and fail in
  // parse_line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < text.size()) {
    std::size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(i, end - i);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    // Counts physical lines. A joined line keeps the number of its first one, so messages point to
    // where the property begins.
    ++number;
    i = end + 1;
    // Undoes folding: the single leading space or tab goes, and the rest joins the line before.
    // Further spaces belong to the value.
    if (!l.empty() && (l[0] == ' ' || l[0] == '\t') && !lines.empty()) {
      lines.back().text.append(l.substr(1));
    } else if (!l.empty() && !lines.empty() && lines.back().text.size() > 0 && lines.back().text.back() == '=' &&
               quoted_printable_line(lines.back().text)) {
      // Version 2.1's soft line break of a quoted-printable value.
      lines.back().text.pop_back();
      lines.back().text.append(l);
    } else {
      lines.push_back(Line{std::string(l), number});
    }
    // Checked after every join, so a long run of folded lines is stopped as it grows and not after
    // it has been collected.
    if (!lines.empty() && lines.back().text.size() > kVcardLineMax) {
      r.error_line = lines.back().number;
      r.error = "a line is too long";
      return r;
    }
  }
  bool in_card = false;
  std::size_t properties = 0;
  CardItem item;
  bool have_n = false, have_tel = false;
  std::string fn;
  int left_out = 0;
  // Sums the dropped characters of a card over all its fields. BEGIN sets the count back to 0 and
  // END reports it in one warning.
  auto to_cp437 = [&left_out](const std::string& utf8) {
    std::string out;
    left_out += utf8_to_cp437(utf8, out);
    return out;
  };
  for (const Line& l : lines) {
    if (l.text.empty()) continue;
    Property p;
    if (!parse_line(l.text, p)) {
      r.error_line = l.number;
      r.error = "not a content line";
      return r;
    }
    std::string value = p.params.find("QUOTED-PRINTABLE") != std::string::npos ? quoted_printable(p.value) : p.value;
    if (p.name == "BEGIN") {
      if (in_card || strcasecmp(value.c_str(), "VCARD") != 0) {
        r.error_line = l.number;
        r.error = in_card ? "a card inside a card" : "BEGIN of something other than a card";
        return r;
      }
      // Only finished cards are in r.items, so the card refused here is the first one past
      // kVcardCardsMax.
      if (r.items.size() >= kVcardCardsMax) {
        r.error_line = l.number;
        r.error = "too many cards";
        return r;
      }
      in_card = true;
      properties = 0;
      // Everything kept per card is reset here. Without that, a field missing from this card would
      // show the value of the one before.
      item = CardItem{};
      item.code = kPhoneBook;
      item.line = l.number;
      have_n = have_tel = false;
      fn.clear();
      left_out = 0;
      continue;
    }
    if (!in_card) {
      r.error_line = l.number;
      r.error = "a line outside BEGIN:VCARD and END:VCARD";
      return r;
    }
    // Counts each line after BEGIN, including END and properties that the chain below does not
    // use, such as VERSION.
    if (++properties > kVcardPropertiesMax) {
      r.error_line = l.number;
      r.error = "too many properties in a card";
      return r;
    }
    if (p.name == "END") {
      if (strcasecmp(value.c_str(), "VCARD") != 0) {
        r.error_line = l.number;
        r.error = "END of something other than a card";
        return r;
      }
      // FN is only the fallback for a missing or empty N. It is converted here and not where it is
      // read, so characters dropped from an unused FN do not count in the warning.
      if (!have_n) item.field[0] = to_cp437(fn);
      if (left_out > 0) {
        r.warnings.push_back("line " + std::to_string(item.line) + ": " + std::to_string(left_out) +
                             " character(s) left out (not in code page 437)");
      }
      const std::size_t d = static_cast<std::size_t>(exchange_field_index(kPhoneBook, "date"));
      // The property only stores the text; the value is worked out once the card is complete.
      if (!item.field[d].empty()) item.date[d] = date_from_text(item.field[d]);
      r.items.push_back(item);
      in_card = false;
    } else if (p.name == "N") {
      std::vector<std::string> n = components(value, ';');
      std::string last = trim(n[0]), first = n.size() > 1 ? trim(n[1]) : std::string();
      for (std::string* s : {&last, &first}) {
        std::size_t comma;
        while ((comma = s->find(',')) != std::string::npos) s->replace(comma, 1, " ");
      }
      std::string name = first.empty() ? last : last.empty() ? first : last + ", " + first;
      if (!name.empty()) {
        item.field[0] = to_cp437(name);
        have_n = true;
      }
    } else if (p.name == "FN") {
      fn = trim(components(value, 0)[0]);
    } else if (p.name == "TEL" && !have_tel) {
      std::string number_text = components(value, 0)[0];
      // Version 4.0 may give the number as a URI: "tel:555" is stored as "555". Only the first TEL
      // is taken, as the card has one field for it.
      if (strncasecmp(number_text.c_str(), "tel:", 4) == 0) number_text = number_text.substr(4);
      item.field[1] = to_cp437(trim(number_text));
      have_tel = true;
    } else if (p.name == "NOTE") {
      std::string notes = components(value, 0)[0];
      std::size_t at = 0;
      std::size_t l_no = 0;
      for (;;) {
        std::size_t nl = notes.find('\n', at);
        std::string one = notes.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        // A note may have been written with CR LF breaks, for instance in quoted-printable; the CR
        // is removed here.
        if (!one.empty() && one.back() == '\r') one.pop_back();
        if (l_no < kNoteLines) {
          item.note[l_no] = to_cp437(one);
        } else if (!one.empty()) {
          // Lines past the third go on the last line, where the cut
          // warning names them.
          item.note[kNoteLines - 1] += " " + to_cp437(one);
        }
        ++l_no;
        if (nl == std::string::npos) break;
        at = nl + 1;
      }
    } else if (p.name == "X-OMBREL-ID") {
      item.field[3] = to_cp437(components(value, 0)[0]);
    } else if (p.name == "X-OMBREL-DATE") {
      item.field[2] = to_cp437(components(value, 0)[0]);
    } else if (p.name == "X-OMBREL-FLAG") {
      item.field[4] = to_cp437(components(value, 0)[0]);
    } else if (p.name == "UID") {
      item.uid = components(value, 0)[0];
    } else if (p.name == "X-OMBREL-RECORDING") {
      item.recording = components(value, 0)[0];
    }
  }
  if (in_card) {
    // The error is placed at the last physical line, where the END was still missing. The
    // unfinished card is not in r.items, as cards are added at their END.
    r.error_line = number;
    r.error = "the last card has no END:VCARD";
  }
  return r;
}
