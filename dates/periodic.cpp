// Periodic appointments: see dates/periodic.h.
#include "dates/periodic.h"

#include "cardui/message_line.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "core/screen.h"
#include "core/system_error.h"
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
  // end of the list back, then those before it. The latest one marks how
  // far the occurrences reached.
  DateTime latest = 0;
  bool latest_found = false;
  for (int i = card_count(kCalendar) - 1; i > position; --i) {
    if (entry_record(index_at(kList, i)) != record) continue;
    if (!latest_found) {
      latest = index_at(kList, i).key2;
      latest_found = true;
    }
    position = remove_keeping_references(i, position);
  }
  for (int i = position - 1; i >= 0; --i) {
    if (entry_record(index_at(kList, i)) != record) continue;
    position = remove_keeping_references(i, position);
  }
  if (!latest_found) latest = index_at(kList, position).key2;

  int result = position;
  if (date_period(date) == PeriodNone) {
    index_at(kList, position).key2 = date;
  } else {
    DateTime t = date_next_occurrence(date_now(), date);
    DateTime until = latest;
    if (date_compare(t, date) < 0) until = date;
    int k = 0;
    if (date_compare(until, t) <= 0) {
      k = kPeriodicHorizonOccurrences;
      until = date_minutes(t) + kPeriodicHorizonMinutes;
    }
    index_move(kList, position, kList, 0);
    const DateTime flags = date & kFlagBits;
    const IndexEntry card = index_at(kList, 0);
    int cursor = 1;
    bool first = true;
    bool complete = true;
    while (k > 0 || date_compare(t, until) <= 0) {
      int count = card_count(kCalendar);
      while (cursor < count && date_compare(index_at(kList, cursor).key2, t) < 0) ++cursor;
      if (first) {
        index_move(kList, 0, kList, cursor);
        result = cursor - 1;
        index_at(kList, result).key2 = t | flags;
        first = false;
      } else {
        if (index_insert(kList, cursor) != 0) {
          message_and_prompt(kSpokenPeriodicNoSpace, kPeriodicNoSpace);
          complete = false;
          break;
        }
        IndexEntry& e = index_at(kList, cursor);
        e = card;
        e.key2 = t | flags;
        ++cursor;
      }
      t = date_next_occurrence(t, date);
      --k;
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
