// The keyed searches and the sort order: see cards/card_search.h.
#include "cards/card_search.h"

#include <algorithm>
#include <cstring>

#include "cards/card_index.h"
#include "cards/card_text.h"
#include "dates/date_parse.h"

namespace {

// A normalised name: name_key's string, up to 20 characters and a NUL.
using Normalised = char[kNameFieldLength + 1];

// Brings any start into 0..n-1, negative ones included: wrap(-1, 5) is 4 and wrap(5, 5) is 0. `n`
// must not be 0, so the searches return early on an empty list.
int wrap(int position, int n) { return ((position % n) + n) % n; }

std::uint8_t lower(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + 32) : c; }

// The text up to its field mark or NUL as a C string for the date parser.
void date_text(std::span<const std::uint8_t> text, char (&out)[kDateTextMax + 1]) {
  // Stopping at kDateTextMax leaves room for the NUL even when the text has no end mark.
  std::size_t n = 0;
  while (n < text.size() && n < kDateTextMax && text[n] != 0 && text[n] != kFieldMark) {
    out[n] = static_cast<char>(text[n]);
    ++n;
  }
  out[n] = '\0';
}

// The date of the 20-column field at `column` of the card at `position`
// (read with its end mark), parsed without rewriting.
DateTime card_date(CardFile& file, int position, int column) {
  std::uint8_t field[kDateFieldLength + 1];
  card_read(file, index_at(file.code, position), column, kDateFieldLength + 1, field);
  char text[kDateTextMax + 1];
  date_text(field, text);
  return date_parse(text);
}

// The name field of the card at `position` read from its slot, with the
// byte after it (the field mark that keeps a last character's case).
void card_name(CardFile& file, int position, std::uint8_t (&out)[kNameFieldLength + 1]) {
  card_read(file, index_at(file.code, position), name_column(file.code), kNameFieldLength + 1, out);
}

// The order of the end tests sets the prefix rule. "an" against "anna" gives 0, or -1 in mode
// kNameTelephone; "anna" against "an" gives 1 in every mode. In mode kNameKeypad only `b` is
// translated, so `a` must already be digits: "26" against "anna" gives 0.
int compare_normalised(const char* a, const char* b, int mode) {
  for (int i = 0;; ++i) {
    auto ca = static_cast<std::uint8_t>(a[i]);
    auto cb = static_cast<std::uint8_t>(b[i]);
    if (ca == 0 && cb == 0) return 0;
    if (ca == 0) return mode == kNameTelephone ? -1 : 0;
    if (cb == 0) return 1;
    if (mode == kNameKeypad) {
      char d = keypad_digit(cb);
      if (d != 0) cb = static_cast<std::uint8_t>(d);
    }
    if (ca < cb) return -1;
    if (ca > cb) return 1;
  }
}

// key1 with each byte that is a letter replaced by its keypad digit.
std::uint32_t keypad_key(std::uint32_t key) {
  // Works byte by byte, keeping digits, other characters and empty bytes in place: "ann" as
  // 0x616E6E00 becomes the characters "266", 0x32363600.
  std::uint32_t out = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    auto byte = static_cast<std::uint8_t>(key >> shift);
    bool letter = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
    if (letter) byte = static_cast<std::uint8_t>(keypad_digit(byte));
    out |= static_cast<std::uint32_t>(byte) << shift;
  }
  return out;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
}  // namespace

int name_column(CardFileCode code) {
  switch (code) {
    case kCalendar: return kCalendarDescription;
    case kOutMessages: return kOutName;
    case kInMessages: return kInName;
    // Called only for its check of the code; Phone Book and Dictation both have their name at
    // column 0.
    default: card_code_index(code); return 0;
  }
}

int find_by_id(CardFile& file, std::span<const std::uint8_t> text, int start) {
  const int n = card_count(file.code);
  // The Calendar is left out because its key2 holds a date, which could equal an id code key by
  // chance.
  if (file.code == kCalendar || n == 0) return kNotFound;
  const std::uint32_t key = idcode_key(text);
  if (key == kIdBlank) return kNotFound;
  for (int k = 0; k < n; ++k) {
    int i = wrap(start + k, n);
    if (index_at(file.code, i).key2 == key) return i;
  }
  return kNotFound;
}

int find_by_date(CardFile& file, std::span<const std::uint8_t> text, DateTime date, int start) {
  const int n = card_count(file.code);
  if (file.code == kPhoneBook || n == 0) return kNotFound;
  DateTime target = date;
  // A text that starts with a field mark or NUL counts as empty and leaves `date` as the target.
  if (!text.empty() && text[0] != 0 && text[0] != kFieldMark) {
    char copy[kDateTextMax + 1];
    date_text(text, copy);
    target = date_parse(copy);
  }
  if (!date_valid(target)) return kNotFound;
  if (file.code == kCalendar) {
    // The list is kept in date order, so the first entry that is not earlier is also the nearest
    // one.
    for (int i = 0; i < n; ++i) {
      if (date_compare(index_at(kCalendar, i).key2, target) >= 0) return i;
    }
    return kNotFound;
  }
  for (int k = 0; k < n; ++k) {
    int i = wrap(start + k, n);
    switch (file.code) {
      case kOutMessages: {
        // Out Messages keep their date in key1, so no card has to be read; a bad date is passed
        // over before it is compared.
        DateTime key = static_cast<DateTime>(index_at(kOutMessages, i).key1);
        if (key != kDateBad && date_compare(key, target) == 0) return i;
        break;
      }
      case kDictation: {
        // Dictation's key1 is a name key, so the date has to be read from the card itself.
        DateTime d = card_date(file, i, kDictationChanged);
        if (date_valid(d) && date_compare(d, target) == 0) return i;
        break;
      }
      default: {  // In Messages
        DateTime d = card_date(file, i, kInDate);
        // In Messages are not sorted, so this is the first match met on the way round from
        // `start`, not necessarily the nearest date.
        if (date_valid(d) && date_compare(d, target) >= 0) return i;
        break;
      }
    }
  }
  return kNotFound;
}

int find_by_name(CardFile& file, std::span<const std::uint8_t> text, int mode, int start) {
  const int n = card_count(file.code);
  if (n == 0) return kNotFound;
  Normalised normalised;
  auto key = static_cast<std::uint32_t>(name_key(text, normalised));
  const int length = static_cast<int>(std::strlen(normalised));
  if (key == 0 || length == 0) return kNotFound;
  bool digits = std::all_of(normalised, normalised + length, [](char c) { return c >= '0' && c <= '9'; });
  // Mode kNameTelephone ends here: digits go on as kNameKeypad, anything else as kNameKeyboard.
  // Both give 0 for a prefix, which the name_compare tests below depend on.
  mode = mode == kNameTelephone && digits ? kNameKeypad : kNameKeyboard;

  // Covers as many leading key bytes as the text has characters: length 2 gives 0xFFFF0000.
  // Lengths from 4 up are handled apart, since shifting a 32-bit value by 32 or more is undefined.
  std::uint32_t mask = length >= 4 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> (8 * length));
  const bool calendar_letter = file.code == kCalendar && length == 1;
  // For "lun", the key 0x6C756E00 becomes 0x006C756E and the mask 0x00FFFFFF, so the letter's byte
  // no longer counts.
  if (file.code == kCalendar && length > 1) {
    // The text meets the description, which follows the letter's byte.
    key >>= 8;
    mask >>= 8;
  }
  for (int k = 0; k < n; ++k) {
    int i = wrap(start + k, n);
    // key1 is a date here, so each name is read from its slot and compared whole.
    if (file.code == kOutMessages) {
      if (name_compare(text, file, i, mode) == 0) return i;
      continue;
    }
    auto entry_key = static_cast<std::uint32_t>(index_at(file.code, i).key1);
    if (mode == kNameKeypad) entry_key = keypad_key(entry_key);
    if (calendar_letter) {
      // Only this local copy is changed: a stored "A" becomes "a" to meet the typed letter, and
      // the entry keeps its case.
      entry_key = (entry_key & 0x00FFFFFFu) | (static_cast<std::uint32_t>(lower(static_cast<std::uint8_t>(entry_key >> 24))) << 24);
    }
    if ((entry_key & mask) != (key & mask)) continue;
    if (length <= 4 || name_compare(text, file, i, mode) == 0) return i;
  }
  return kNotFound;
}

// Both sides pass through name_key, so spaces and most differences of case do not count: "Van Dam"
// equals "vandam". Only the first 20 bytes of `text` take part.
int name_compare(std::span<const std::uint8_t> text, CardFile& file, int position, int mode) {
  Normalised a;
  name_key(text, a);
  std::uint8_t field[kNameFieldLength + 1];
  card_name(file, position, field);
  Normalised b;
  name_key(field, b);
  return compare_normalised(a, b, mode);
}

int card_order(CardFile& file, int a, int b) {
  switch (file.code) {
    case kOutMessages:
    case kInMessages: return 0;
    case kCalendar: return date_compare(index_at(kCalendar, a).key2, index_at(kCalendar, b).key2);
    default: break;
  }
  std::int32_t ka = index_at(file.code, a).key1;
  std::int32_t kb = index_at(file.code, b).key1;
  // Different keys settle the order without reading a card. The comparison is signed, so a name
  // whose first byte is 0x80 or above sorts before plain letters.
  if (ka != kb) return ka < kb ? -1 : 1;
  std::uint8_t name[kNameFieldLength + 1];
  // Copies 21 bytes, because name_key looks at the byte after the name to decide the case of its
  // last character.
  if (a == file.loaded) {
    std::memcpy(name, file.text.data() + name_column(file.code), sizeof name);
  } else {
    card_name(file, a, name);
  }
  return sign(name_compare(name, file, b, kNameTelephone));
}

// The result counts the card as still in its old place, as index_move expects of its target. With
// keys 10, 50, 30, 70, the card at 1 gets 3, and the move then leaves it at 2, after 30. For the
// unsorted files, `position` + 1 likewise means that the card stays where it is.
int card_sorted_place(CardFile& file, int position) {
  const int n = card_count(file.code);
  if (file.code == kOutMessages || file.code == kInMessages) return position + 1;
  for (int i = 0; i < n; ++i) {
    if (i == position) continue;
    int order = card_order(file, position, i);
    // An equal card in front is passed over and one behind stops the search, so the card does not
    // jump over later equals.
    if (order < 0 || (order == 0 && i > position)) return i;
  }
  return n;
}
