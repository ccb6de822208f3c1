// Periodic appointments: see dates/periodic.h.
#include "dates/periodic.h"

#include <algorithm>
#include <array>

#include "cardui/message_line.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "core/screen.h"
#include "core/system_error.h"
#include "dates/date_parse.h"
#include "dates/date_repeat.h"

namespace {
constexpr int kList = kCalendar;  // the Calendar's active list
constexpr DateTime kFlagBits = 0xFC000000;  // bits 26-31

// Removes the entry at `pos` of the Calendar's active list; a tracked
// reference that named it goes to the entry at `keep` (which stays).
// Returns the position of the kept entry afterwards.
int remove_keeping_references(int pos, int keep) {
  int removed_at = index_position(kList, pos);
  bool had_undo = g_index.undo == removed_at;
  bool had_clipboard = g_index.clipboard == removed_at;
  index_remove(kList, pos);
  if (pos < keep) --keep;
  int kept_at = index_position(kList, keep);
  if (had_undo) g_index.undo = kept_at;
  if (had_clipboard) g_index.clipboard = kept_at;
  return keep;
}
}  // namespace

int periodic_occurrences(CardFile& file, int position, DateTime date, LeaveMode mode) {
  if (file.code != kCalendar) system_error(kSystemErrorPeriodicFile, file.code);
  const bool recheck = mode == kLeaveRecheck;
  if (!recheck) wait_enter();

  const int original_position = position;
  const int original_count = card_count(kCalendar);
  const int record = entry_record(index_at(kList, position));

  // The old occurrences go: first those after the card's entry, from the
  // end of the list back, then those before it.
  for (int i = card_count(kCalendar) - 1; i > position; --i) {
    if (entry_record(index_at(kList, i)) != record) continue;
    position = remove_keeping_references(i, position);
  }
  for (int i = position - 1; i >= 0; --i) {
    if (entry_record(index_at(kList, i)) != record) continue;
    position = remove_keeping_references(i, position);
  }

  int result = position;
  const bool periodic = date_period(date) != PeriodNone;
  const DateTime first_time = periodic ? date_next_occurrence(date_now(), date) : 0;
  if (!periodic || first_time > kMinutesMask) {
    // A single date; or a periodic one with no occurrence left in the date
    // range, which keeps its one entry at the date given.
    index_at(kList, position).key2 = date;
  } else {
    // The occurrences run from the first one after now to the horizon of
    // a new set, counted from today: at least 12 occurrences and 183 days.
    // A start typed further ahead than the first occurrence ends them
    // there, when it comes before that horizon. They stop at the last
    // minute of the date range.
    const DateTime horizon = first_time + kPeriodicHorizonMinutes;
    const DateTime typed_end = date_minutes(date) > first_time ? date_minutes(date) : 0;
    index_move(kList, position, kList, 0);
    const DateTime flags = date & kFlagBits;
    const IndexEntry card = index_at(kList, 0);
    int cursor = 1;
    int made = 0;
    bool complete = true;
    for (DateTime t = first_time; t <= kMinutesMask; t = date_next_occurrence(t, date)) {
      if (made > 0) {
        const bool beyond_horizon = made >= kPeriodicHorizonOccurrences && t > horizon;
        if (beyond_horizon || (typed_end != 0 && t > typed_end)) break;
      }
      int count = card_count(kCalendar);
      while (cursor < count && date_compare(index_at(kList, cursor).key2, t) < 0) ++cursor;
      if (made == 0) {
        index_move(kList, 0, kList, cursor);
        result = cursor - 1;
        index_at(kList, result).key2 = t | flags;
      } else {
        if (index_insert(kList, cursor) != 0) {
          message_and_prompt(kSpokenIndexFull, kPeriodicNoSpace);
          complete = false;
          break;
        }
        IndexEntry& e = index_at(kList, cursor);
        e = card;
        e.key2 = t | flags;
        ++cursor;
      }
      ++made;
      if (recheck) break;
    }
    if (complete && !recheck) message_quiet(kSpokenPeriodicNotice, kPeriodicNotice);
  }

  file.loaded = static_cast<std::int16_t>(result);
  if (result != original_position || card_count(kCalendar) != original_count) {
    file.front = static_cast<std::int16_t>(result);
  }
  if (!recheck) wait_leave();
  return result;
}

namespace {
// The date typed on the card of `entry`: its date field (columns 0-29, up
// to the field mark) parsed against now, as the field check reads it.
DateTime card_date(CardFile& file, const IndexEntry& entry) {
  constexpr int kFieldAndMark = kCalendarLetter;  // columns 0-29, the mark at 30
  char field[kFieldAndMark + 1] = {};
  card_read(file, entry, kCalendarDate, kFieldAndMark, field);
  return date_parse(field);
}

// Opens an entry for an occurrence at `t` in date order (after the entries
// earlier than it) and keeps the file's front and loaded cards on their
// entries. Returns the new entry's position.
int insert_in_date_order(CardFile& file, DateTime t) {
  int pos = 0;
  const int count = card_count(kCalendar);
  while (pos < count && date_compare(index_at(kList, pos).key2, t) < 0) ++pos;
  index_insert(kList, pos);
  if (file.front >= pos && file.front < count) ++file.front;
  if (file.loaded >= pos) ++file.loaded;
  return pos;
}
}  // namespace

int periodic_extend() {
  CardFile& file = *card_file_select(kCalendar);
  if (file.loaded >= 0 && file.modified != 0) return 0;
  const DateTime now = date_now();
  const DateTime horizon = std::min<DateTime>(now + kPeriodicHorizonMinutes, kMinutesMask);
  std::array<bool, 0x8000> done{};
  int added = 0;
  for (int i = 0; i < card_count(kCalendar); ++i) {
    const IndexEntry entry = index_at(kList, i);
    const int record = entry_record(entry);
    if (done[static_cast<std::size_t>(record)]) continue;
    done[static_cast<std::size_t>(record)] = true;
    if (date_period(entry.key2) == PeriodNone) continue;

    // The appointment's latest occurrence; the new ones come after it.
    IndexEntry latest = entry;
    for (int j = i + 1; j < card_count(kCalendar); ++j) {
      const IndexEntry& e = index_at(kList, j);
      if (entry_record(e) == record && date_compare(e.key2, latest.key2) > 0) latest = e;
    }
    if (date_minutes(latest.key2) >= horizon) continue;
    // The card's date tells how the appointment repeats; a card whose text
    // no longer says the same period is left to its next save.
    const DateTime date = card_date(file, latest);
    if (!date_valid(date) || date_period(date) != date_period(latest.key2)) continue;

    const DateTime flags = latest.key2 & kFlagBits;
    const DateTime from = std::max<DateTime>(date_minutes(latest.key2), now);
    for (DateTime t = date_next_occurrence(from, date); t <= horizon; t = date_next_occurrence(t, date)) {
      if (g_index.count >= kIndexCapacity - kPeriodicExtendReserve) return kPeriodicExtendNoSpace;
      IndexEntry& e = index_at(kList, insert_in_date_order(file, t));
      e = latest;
      e.key2 = t | flags;
      ++added;
    }
  }
  return added;
}
