// The shared card index: see cards/card_index.h.
#include "cards/card_index.h"

#include <algorithm>

#include "cards/card_text.h"
#include "core/system_error.h"
#include "pc/little_endian.h"

// Keeps ten lists packed in one array, told apart by start offsets. Inserting or removing shifts
// the tail of the table by one, then adjusts the starts of the later lists and the undo and
// clipboard positions, so these must change together. Moving is a removal followed by an
// insertion. A list or position out of range goes to system_error before the table is touched.
CardIndex g_index;
IndexChecks g_index_checks;

namespace {
void check_list(int list) {
  if (list < 0 || list >= kIndexLists) system_error(kSystemErrorIndexRange, list * 1000);
}

void check_position(int list, int pos, int limit) {
  // A negative position is reported as 999, so list 3 with position -1 gives detail 3999.
  check_list(list);
  if (pos < 0 || pos > limit) system_error(kSystemErrorIndexRange, list * 1000 + (pos < 0 ? 999 : pos));
}

void shift_on_insert(int& reference, int at) {
  // An insertion at the referenced position pushes that entry up too: inserting at 5 turns 5 into
  // 6 and leaves 4.
  if (reference >= at) ++reference;
}

void shift_on_remove(int& reference, int at) {
  if (reference == at) {
    reference = -1;
  } else if (reference > at) {
    --reference;
  }
}
}  // namespace

void index_entry_encode(const IndexEntry& entry, std::uint8_t* out) {
  le32_put(out, static_cast<std::uint32_t>(entry.key1));
  le32_put(out + 4, entry.key2);
  le16_put(out + 8, entry.word);
}

IndexEntry index_entry_decode(const std::uint8_t* in) {
  IndexEntry e;
  e.key1 = static_cast<std::int32_t>(le32_get(in));
  e.key2 = le32_get(in + 4);
  e.word = le16_get(in + 8);
  return e;
}

void index_reset() { g_index = CardIndex{}; }

int index_length(int list) {
  check_list(list);
  return g_index.start[static_cast<std::size_t>(list + 1)] - g_index.start[static_cast<std::size_t>(list)];
}

int index_position(int list, int pos) {
  check_position(list, pos, index_length(list));
  return g_index.start[static_cast<std::size_t>(list)] + pos;
}

IndexEntry& index_at(int list, int pos) {
  // The limit of length - 1 rejects every position in an empty list.
  check_position(list, pos, index_length(list) - 1);
  return g_index.entries[static_cast<std::size_t>(g_index.start[static_cast<std::size_t>(list)] + pos)];
}

bool index_shape_fault() {
  if (g_index.start[0] != 0 || g_index.count < 0 || g_index.count > kIndexCapacity) return true;
  if (g_index.start[kIndexLists] != g_index.count) return true;
  for (int l = 0; l < kIndexLists; ++l) {
    if (g_index.start[static_cast<std::size_t>(l)] > g_index.start[static_cast<std::size_t>(l + 1)]) return true;
  }
  return false;
}

namespace {
// After each change, with checks on: the shape (the whole index is checked
// between commands, cards/index_check.h).
void check_shape() {
  // Detail -1 equals the negated kShape that index_check_assert reports.
  if (g_index_checks.enabled && index_shape_fault()) system_error(kSystemErrorIndexRange, -1);
}
}  // namespace

int index_insert(int list, int pos) {
  int at = index_position(list, pos);
  if (g_index.count >= kIndexCapacity) return -1;
  auto first = g_index.entries.begin() + at;
  // Source and destination overlap, so the copy runs from the last entry down; the capacity test
  // above keeps the extra place inside the array.
  std::move_backward(first, g_index.entries.begin() + g_index.count, g_index.entries.begin() + g_index.count + 1);
  *first = IndexEntry{};
  ++g_index.count;
  // The list's own start stays, so an entry opened at position 0 belongs to it even when the list
  // was empty. The last start moves along with count.
  for (int l = list + 1; l <= kIndexLists; ++l) ++g_index.start[static_cast<std::size_t>(l)];
  shift_on_insert(g_index.undo, at);
  shift_on_insert(g_index.clipboard, at);
  check_shape();
  return 0;
}

int index_remove(int list, int pos) {
  // An empty list is an ordinary result here, whatever pos is; a bad position in a filled list is
  // a system error.
  if (index_length(list) == 0) return -1;
  check_position(list, pos, index_length(list) - 1);
  int at = g_index.start[static_cast<std::size_t>(list)] + pos;
  auto first = g_index.entries.begin() + at;
  std::move(first + 1, g_index.entries.begin() + g_index.count, first);
  --g_index.count;
  g_index.entries[static_cast<std::size_t>(g_index.count)] = IndexEntry{};
  for (int l = list + 1; l <= kIndexLists; ++l) --g_index.start[static_cast<std::size_t>(l)];
  shift_on_remove(g_index.undo, at);
  shift_on_remove(g_index.clipboard, at);
  check_shape();
  return 0;
}

void index_move(int list_a, int pos_a, int list_b, int pos_b) {
  check_position(list_a, pos_a, index_length(list_a) - 1);
  check_position(list_b, pos_b, index_length(list_b));
  int from = g_index.start[static_cast<std::size_t>(list_a)] + pos_a;
  IndexEntry moving = g_index.entries[static_cast<std::size_t>(from)];
  // Noted beforehand because index_remove sets a reference to this entry to -1.
  bool had_undo = g_index.undo == from;
  bool had_clipboard = g_index.clipboard == from;
  index_remove(list_a, pos_a);
  // Removal closes the gap below the target: moving 1 to before 4 must insert at 3.
  if (list_a == list_b && pos_a < pos_b) --pos_b;
  index_insert(list_b, pos_b);  // cannot fail: one entry was just freed
  // The start is read afresh, since removing from an earlier list lowered it.
  int to = g_index.start[static_cast<std::size_t>(list_b)] + pos_b;
  g_index.entries[static_cast<std::size_t>(to)] = moving;
  if (had_undo) g_index.undo = to;
  if (had_clipboard) g_index.clipboard = to;
}

int card_count(int code) { return index_length(card_code_index(code) * 2); }
