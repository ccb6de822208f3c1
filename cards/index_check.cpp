// The card index's invariants: see cards/index_check.h.
#include "cards/index_check.h"

#include <bitset>

#include "cards/card_file.h"
#include "core/system_error.h"
#include "dates/date_value.h"

namespace {
constexpr int kMaxSlots = 0x8000;  // records have 15 bits

// The entry at table position `at` sorts before the one at `next`, or with it.
bool in_order(CardFileCode code, int at, int next) {
  const IndexEntry& a = g_index.entries[static_cast<std::size_t>(at)];
  const IndexEntry& b = g_index.entries[static_cast<std::size_t>(next)];
  switch (code) {
    case kPhoneBook:
    case kDictation: return a.key1 <= b.key1;
    case kCalendar: return date_compare(a.key2, b.key2) <= 0;
    default: return true;
  }
}

IndexFault check_file(const CardFile& file) {
  const int active = file.code;
  const int removed = file.code + 1;
  const int first = g_index.start[static_cast<std::size_t>(active)];
  const int end = g_index.start[static_cast<std::size_t>(removed + 1)];
  const int removed_first = g_index.start[static_cast<std::size_t>(removed)];
  // The active list comes first in the table: a removed entry that names
  // a slot of an active one is found when it is reached.
  std::bitset<kMaxSlots> named;
  for (int at = first; at < end; ++at) {
    const int record = entry_record(g_index.entries[static_cast<std::size_t>(at)]);
    if (record >= file.slots) return IndexFault::kSlotRange;
    const bool occurrence = file.code == kCalendar && at < removed_first;
    if (named[static_cast<std::size_t>(record)] && !occurrence) return IndexFault::kSlotTwice;
    named.set(static_cast<std::size_t>(record));
  }
  const int loaded = file.loaded >= 0 ? first + file.loaded : -1;
  int previous = -1;
  for (int at = first; at < removed_first; ++at) {
    if (at == loaded) continue;
    if (previous >= 0 && !in_order(file.code, previous, at)) return IndexFault::kKeyOrder;
    previous = at;
  }
  return IndexFault::kNone;
}
}  // namespace

IndexFault index_check() {
  if (index_shape_fault()) return IndexFault::kShape;
  for (int reference : {g_index.undo, g_index.clipboard}) {
    if (reference < -1 || reference >= g_index.count) return IndexFault::kReference;
  }
  for (const CardFile& file : g_card_files.file) {
    IndexFault fault = check_file(file);
    if (fault != IndexFault::kNone) return fault;
  }
  return IndexFault::kNone;
}

void index_check_assert() {
  if (!g_index_checks.enabled) return;
  IndexFault fault = index_check();
  if (fault != IndexFault::kNone) system_error(kSystemErrorIndexRange, -static_cast<int>(fault));
}
