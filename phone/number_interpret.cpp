// Telephone number interpretation: see phone/number_interpret.h.
#include "phone/number_interpret.h"

#include <cstddef>
#include <cstdint>

#include "cards/card_index.h"
#include "cards/card_search.h"
#include "cards/card_text.h"
#include "core/help.h"
#include "core/loop_state.h"
#include "dates/date_parse.h"
#include "dates/date_repeat.h"
#include "dates/date_value.h"

const char* phone_number_message(int result) {
  switch (result) {
    case kNumberBad: return "Cannot dial.  Cannot interpret telephone number.";
    case kRefNotFound:
    case kRefTooDeep:
    case kRefBad: return "Cannot dial.  Cannot interpret reference to another phone book card.";
    case kNoValidNumber: return "Cannot dial.  No number with a currently valid date.";
    default: return nullptr;
  }
}

namespace {

// A number or date field of a Phone Book card, with its end mark.
constexpr int kFieldBytes = kNumberFieldLength + 1;
using Field = std::array<std::uint8_t, kFieldBytes>;

// The deepest nesting at which a reference is still followed: the number
// of a card referred to may refer once more, no further.
constexpr int kDepthLast = 2;

// A reference name is at most a field long; room for a whole card line.
constexpr std::size_t kNameMax = kCardColumns;

constexpr std::int64_t kScoreStart = 0x7FFFFFF0;
constexpr std::int64_t kScoreFuture = 0x7FFFFFFF;

bool ends(std::span<const std::uint8_t> text, std::size_t i) {
  return i >= text.size() || text[i] == 0 || text[i] == kFieldMark;
}

std::uint8_t lower(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + 32) : c; }

bool dialable(char c) { return (c >= '0' && c <= '9') || c == '*' || c == '#'; }

// The 21 bytes at `column` of the card at `position`: from the text being
// edited when that card is loaded (it may not be saved yet), else from
// its slot.
Field card_field(CardFile& file, int position, int column) {
  Field f{};
  if (file.loaded == position) {
    for (int i = 0; i < kFieldBytes; ++i) f[static_cast<std::size_t>(i)] = file.text[static_cast<std::size_t>(column + i)];
  } else {
    card_read(file, index_at(file.code, position), column, kFieldBytes, f.data());
  }
  return f;
}

DateTime field_date(const Field& f) {
  char text[kFieldBytes + 1];
  std::size_t n = 0;
  while (n < f.size() && f[n] != 0 && f[n] != kFieldMark) {
    text[n] = static_cast<char>(f[n]);
    ++n;
  }
  text[n] = '\0';
  return date_parse(text);
}

// How long ago the date of a card came into force, in minutes; smaller
// is more recent. A single date still to come is never in force.
std::int64_t score(DateTime date, DateTime now) {
  std::int64_t period_minutes = 0;
  switch (date_period(date)) {
    case PeriodDaily: period_minutes = kMinutesPerDay; break;
    case PeriodWeekly: period_minutes = kMinutesPerWeek; break;
    case PeriodMonthly:
    case PeriodMonthlyWeekday: period_minutes = 30 * kMinutesPerDay; break;
    case PeriodYearly: period_minutes = 365 * kMinutesPerDay; break;
    default: {
      const std::int64_t d = date_minutes(date), n = date_minutes(now);
      return d > n ? kScoreFuture : n - d;
    }
  }
  const std::int64_t next = date_next_occurrence(now, date);
  return period_minutes - (next - static_cast<std::int64_t>(date_minutes(now)));
}

constexpr int kNoGroup = -2;

// The card of the id code group of the card at `position` to dial: its
// position, kNoGroup when the card has no id code or no other card shares
// it, or -1 when no card of the group is in force.
int group_choice(CardFile& file, int position) {
  const int count = card_count(file.code);
  const std::uint32_t key = index_at(file.code, position).key2;
  if (key == kIdBlank) return kNoGroup;
  int first = position, last = position;
  while (first > 0 && index_at(file.code, first - 1).key2 == key) --first;
  while (last + 1 < count && index_at(file.code, last + 1).key2 == key) ++last;
  if (first == last) return kNoGroup;

  const DateTime now = date_now();
  std::int64_t best_score = kScoreStart;
  int best = -1, fallback = -1;
  for (int p = first; p <= last; ++p) {
    const DateTime date = field_date(card_field(file, p, kPhoneDate));
    if (!date_valid(date)) {
      fallback = p;
      continue;
    }
    const std::int64_t s = score(date, now);
    if (s < best_score) {
      best_score = s;
      best = p;
    }
  }
  return best >= 0 ? best : fallback;
}

struct Interpretation {
  DialString& out;
  std::size_t end = 0;  // the dial string's length so far
};

std::int16_t interpret(Interpretation& in, std::span<const std::uint8_t> text, CardFile* phone_book, int position,
                       int mode, int depth);

// A keyed search (find_by_id or find_by_name) from `start` that passes over
// the card at `holder` (none when negative): the card found after it, round
// the list, or kNotFound when the holder is the only match.
template <typename Find>
int find_other(Find find, int start, int holder, int count) {
  int found = find(start);
  if (found == holder && holder >= 0) {
    found = find((holder + 1) % count);
    if (found == holder) found = kNotFound;
  }
  return found;
}

// The number of the Phone Book card named `name` interpreted in place at
// `at`: kNumberOk (or a modem entry's number, which adds nothing), or a
// negative result. The card holding the reference (`holder`, a position in
// the Phone Book, or -1) is never the one referred to: 'Long#' on the card
// 'Longer' means the card Long, wherever the Phone Book stands.
std::int16_t follow_reference(Interpretation& in, const std::uint8_t* name, std::size_t length, std::size_t at,
                              int holder, int depth) {
  if (depth >= kDepthLast) return kRefTooDeep;
  // The cards stay listed while their file is closed: an empty Phone Book
  // is not opened for nothing.
  const int count = card_count(kPhoneBook);
  if (count == 0) return kRefNotFound;
  CardFile& book = *card_file_select(kPhoneBook);
  const std::span<const std::uint8_t> key(name, length);
  // As the find command searches: from the card after the front card, the
  // front card last.
  const int start = (book.front + 1) % count;
  int found = find_other([&](int from) { return find_by_id(book, key, from); }, start, holder, count);
  if (found == kNotFound) {
    found = find_other([&](int from) { return find_by_name(book, key, kNameKeyboard, from); }, start, holder, count);
  }
  if (found == kNotFound) return kRefNotFound;

  const Field number = card_field(book, found, kPhoneNumber);
  in.end = at;
  in.out[at] = '\0';
  const std::int16_t r = interpret(in, number, &book, found, kInterpretQuiet, depth + 1);
  if (r == kNumberBad) return kRefBad;
  return r;
}

std::int16_t interpret(Interpretation& in, std::span<const std::uint8_t> text, CardFile* phone_book, int position,
                       int mode, int depth) {
  Field chosen{};
  // The Phone Book card whose number this is, if any.
  int holder = -1;
  if (phone_book != nullptr && phone_book->code == kPhoneBook && position >= 0 && position < card_count(kPhoneBook)) {
    holder = position;
    if (mode >= 0) {
      const int p = group_choice(*phone_book, position);
      if (p == -1) return kNoValidNumber;
      if (p >= 0) {
        chosen = card_field(*phone_book, p, kPhoneNumber);
        text = chosen;
        holder = p;
      }
    }
  }

  std::size_t i = 0;
  while (!ends(text, i) && text[i] == ' ') ++i;

  // A modem entry: "modem", past the first "#" blanks and a number.
  static constexpr char kModem[] = "modem";
  std::size_t m = 0;
  while (m < 5 && !ends(text, i + m) && lower(text[i + m]) == kModem[m]) ++m;
  if (m == 5) {
    std::size_t j = i + m;
    while (!ends(text, j) && text[j] != '#') ++j;
    // Without a "#" there is no number: nothing to dial.
    if (ends(text, j)) return kNumberBad;
    ++j;
    while (!ends(text, j) && text[j] == ' ') ++j;
    int n = 0;
    while (!ends(text, j) && text[j] >= '0' && text[j] <= '9' && n <= kModemEntryLast) {
      n = n * 10 + (text[j] - '0');
      ++j;
    }
    if (n < kModemEntryFirst || n > kModemEntryLast) return kNumberBad;
    // Nothing is dialed for a modem entry; its number has no other use.
    if (mode != kInterpretQuiet) show_help_page(g_loop.current_code, kHelpModem);
    return static_cast<std::int16_t>(n);
  }

  const std::size_t start = in.end;
  std::uint8_t name[kNameMax];
  std::size_t name_length = 0;
  std::size_t reference_at = start;
  for (; !ends(text, i); ++i) {
    const std::uint8_t c = text[i];
    if (c == '@') {
      name_length = 0;
      reference_at = in.end;
      continue;
    }
    if (c == '#' && name_length > 0) {
      const std::int16_t r = follow_reference(in, name, name_length, reference_at, holder, depth);
      if (r < 0) return r;
      reference_at = in.end;
      name_length = 0;
      continue;
    }
    if (name_length < kNameMax) name[name_length++] = c;
    if (c == ' ') continue;
    // Only printable characters reach the modem command: a control byte
    // (a CR above all) would end it early and start another.
    if (c < 0x20 || c > 0x7E) continue;
    const char digit = keypad_digit(c);
    const char out = (digit != 0 && !(c >= '0' && c <= '9')) ? digit : static_cast<char>(c);
    if (in.end < kDialStringMax) {
      in.out[in.end++] = out;
      in.out[in.end] = '\0';
    }
  }
  in.out[in.end] = '\0';

  for (std::size_t k = start; k < in.end; ++k) {
    if (dialable(in.out[k])) return kNumberOk;
  }
  return kNumberBad;
}

}  // namespace

std::int16_t phone_number_interpret(std::span<const std::uint8_t> text, DialString& out, CardFile* phone_book,
                                    int position, int mode) {
  out.fill('\0');
  Interpretation in{out};
  const std::int16_t r = interpret(in, text, phone_book, position, mode, 0);
  // A modem entry dials nothing; a failure leaves no dial string behind.
  if (r != kNumberOk) out.fill('\0');
  return r;
}
