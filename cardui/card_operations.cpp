// Operations on the stored cards: see cardui/card_operations.h.
#include "cardui/card_operations.h"

#include <array>
#include <cstring>

#include "cardui/card_display.h"
#include "cardui/card_find.h"
#include "cardui/card_leave.h"
#include "cardui/line_input.h"
#include "cardui/menu.h"
#include "cardui/message_line.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/cds_format.h"
#include "cards/managed_file.h"
#include "cards/next_alarm.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "dates/date_value.h"
#include "dates/periodic.h"
#include "speech/speech_file.h"
#include "system/dos.h"

UndoRecord g_undo;

void undo_reset() { g_undo = UndoRecord{}; }

namespace {
int removed_list(const CardFile& file) { return file.code + 1; }

// The table position of `pos` in the active list of `file`.
int table_position(const CardFile& file, int pos) { return index_position(file.code, pos); }

// Where the disk test of a new slot writes: past the records and past the
// index as it will be once the new slot and entry are in, so that the test
// covers every byte the insertion and its flush add to the file, and
// never over the index now on disk.
std::int32_t disk_test_offset(const CardFile& file) {
  const int n = file.slots;
  const int entries = index_length(file.code) + index_length(removed_list(file));
  std::int32_t beyond_slots = kCdsHeaderSize + n * (kCardTextSize + kIndexEntryBytes);
  std::int32_t new_index_end = kCdsHeaderSize + (n + 1) * kCardTextSize + (entries + 1) * kIndexEntryBytes;
  std::int32_t covering = new_index_end - kInsertDiskTestBytes;
  return beyond_slots > covering ? beyond_slots : covering;
}

// Writes the disk test bytes; true when the disk took them all. They are
// 0xFF: the new index is written over them, and should the program be
// stopped after the new header but before that index, the index the next
// start reads there names record 32767, which no card file has, so the
// file is rebuilt from its slots instead of being read as naming slot 0
// over and over.
bool disk_test(const CardFile& file) {
  static constexpr auto kTestBytes = [] {
    std::array<std::uint8_t, kInsertDiskTestBytes> bytes{};
    bytes.fill(0xFF);
    return bytes;
  }();
  std::int32_t at = disk_test_offset(file);
  if (dos_lseek(file.handle, at, 0) != at) return false;
  return dos_write(file.handle, kTestBytes.data(), kInsertDiskTestBytes) == kInsertDiskTestBytes;
}

// A key typed while a series of removals runs stops it; an ESC is taken.
bool key_stops_series() {
  // Typed text is a key here, not text for the front card.
  const int typing_target = g_loop.typing_target;
  g_loop.typing_target = kNoTypingTarget;
  poll_input();
  g_loop.typing_target = typing_target;
  KeyCode key = key_peek();
  if (key == 0) return false;
  if (key == kKeyEsc) key_get();
  return true;
}

// Takes out the entry at `pos` of the Calendar's active list; a speech
// clipboard or undo reference that named it goes to the entry at `keep`.
// Returns the position of the kept entry afterwards.
int remove_occurrence(int pos, int keep) {
  int at = index_position(kCalendar, pos);
  bool had_undo = g_index.undo == at;
  bool had_clipboard = g_index.clipboard == at;
  index_remove(kCalendar, pos);
  if (pos < keep) --keep;
  int kept_at = index_position(kCalendar, keep);
  if (had_undo) g_index.undo = kept_at;
  if (had_clipboard) g_index.clipboard = kept_at;
  return keep;
}

// Another entry of the Calendar's active list with the record of the entry
// at `pos`: its position, or -1.
int other_occurrence(int pos) {
  int record = entry_record(index_at(kCalendar, pos));
  for (int i = 0; i < card_count(kCalendar); ++i) {
    if (i != pos && entry_record(index_at(kCalendar, i)) == record) return i;
  }
  return -1;
}

// The card removed last time can no longer come back: its recording's file
// is deleted and its entry is marked destroyed.
void destroy_last_removed(const CardFile& file) {
  if (index_length(removed_list(file)) == 0) return;
  IndexEntry& last = index_at(removed_list(file), 0);
  if (entry_speech(last)) speech_discard(last, file.code);
  last.key2 = kDestroyed;
  int at = index_position(removed_list(file), 0);
  if (g_index.undo == at) g_index.undo = -1;
  if (g_index.clipboard == at) g_index.clipboard = -1;
}

// Copies the recording `source` to the card of record `record` of the
// copy's target card file, as a new file of that card in the current
// directory: 0, or -1 when it cannot be created or the disk is full.
int copy_recording(SpeechFile& source, CardFile& target, int record) {
  int at = -1;
  for (int i = 0; i < card_count(target.code); ++i)
    if (entry_record(index_at(target.code, i)) == record) at = i;
  if (at < 0) return -1;
  IndexEntry& entry = index_at(target.code, at);
  char name[kSpeechNameBytes];
  speech_name(entry, target.code, name);
  // Not through the slot matching by name: the target's card may have the
  // same name as the source in another directory.
  SpeechFile& copy = &source == &g_speech.slot[0] ? g_speech.slot[1] : g_speech.slot[0];
  speech_close(copy);
  if (speech_raw_open(copy, name, 2, SpeechRaw::kCreate) != SpeechRaw::kCreated) return -1;
  entry_set_speech(entry, true);
  // The sound bytes are copied as they are, so they keep their code.
  copy.header.compression = source.header.compression;
  copy.dirty = true;
  int result = speech_copy(source, 0, copy, 0, source.header.live);
  speech_close(copy);
  return result;
}

void show_stack(CardFile& file) {
  file.loaded = kNoCard;
  file.modified = 0;
  card_display(file, true);
}
}  // namespace

int card_insert(CardFile& file) {
  const int list = file.code;
  const int removed = removed_list(file);
  int count = card_count(file.code);
  if (file.front < 0 || file.front > count) file.front = 0;
  int record;
  const bool new_slot = index_length(removed) == 0;
  if (!new_slot) {
    // The oldest removed card gives up its slot; the entry it frees makes
    // room for the new one.
    int oldest = index_length(removed) - 1;
    record = entry_record(index_at(removed, oldest));
    index_remove(removed, oldest);
    index_insert(list, file.front);
  } else {
    if (file.slots >= kMaxRecordSlots) return kInsertNoSlot;
    if (index_insert(list, file.front) != 0) return kInsertIndexFull;
    if (!disk_test(file)) {
      index_remove(list, file.front);
      return kInsertDiskFull;
    }
    record = file.slots;
    ++file.slots;
  }

  card_text_new(file.code, file.text);
  IndexEntry& entry = index_at(list, file.front);
  entry.key1 = file.code == kOutMessages ? -1 : 0;
  entry.key2 = 0;
  entry.word = 0;
  entry_set_record(entry, record);

  file.loaded = kNoCard;
  if (card_write(file, entry, 0, kCardTextSize, file.text.data()) != 0) {
    // Cannot happen after the disk test, which grew the file past the slot;
    // should the disk still refuse, the card file stays as it was on disk.
    index_remove(list, file.front);
    if (new_slot) --file.slots;
    return kInsertDiskFull;
  }
  file.modified = 0;
  card_display(file, true);
  file.cursor = 0;
  card_file_flush(file, false);
  return kInsertDone;
}

void card_remove(CardFile& file, bool series) {
  if (card_count(file.code) == 0) return;
  card_leave(file, kLeaveSilent);
  int front = file.front;
  IndexEntry entry = index_at(file.code, front);

  if (file.code == kCalendar && date_period(entry.key2) != PeriodNone) {
    int other = other_occurrence(front);
    if (other >= 0) {
      bool all = false;
      if (!series) all = menu_choice(kRemoveCopiesMenu, kSpokenRemoveCopies, kHelpRemoveCopies) == 'y';
      if (!all) {
        // Only this occurrence goes; undo puts it back at its date.
        g_undo.kind = kUndoOccurrence;
        g_undo.code = kCalendar;
        g_undo.date = entry.key2;
        int at = table_position(file, front);
        if (g_index.clipboard == at) g_index.clipboard = table_position(file, other);
        index_remove(kCalendar, front);
        if (other > front) --other;
        g_index.undo = table_position(file, other);
        if (file.front >= card_count(file.code)) file.front = 0;
        next_alarm_calendar_changed();
        show_stack(file);
        return;
      }
      // Every other occurrence goes, from the last one back; the card is
      // then removed from where its remaining entry stands.
      int record = entry_record(entry);
      for (int i = card_count(kCalendar) - 1; i >= 0; --i) {
        if (i != front && entry_record(index_at(kCalendar, i)) == record) front = remove_occurrence(i, front);
      }
      entry = index_at(kCalendar, front);
    }
  }

  destroy_last_removed(file);
  index_move(file.code, front, removed_list(file), 0);
  g_undo.kind = kUndoCard;
  g_undo.code = file.code;
  g_undo.position = static_cast<std::int16_t>(front);
  g_index.undo = index_position(removed_list(file), 0);

  file.front = static_cast<std::int16_t>(front);
  if (file.front >= card_count(file.code)) file.front = 0;
  if (file.code == kCalendar) next_alarm_calendar_changed();
  show_stack(file);

  if (file.code != kCalendar || series) return;
  DateTime date = entry.key2;
  if (date_minutes(date) == 0 || date_period(date) != PeriodNone || front <= 0) return;
  if (date_compare(date, date_now()) >= 0) return;
  if (menu_choice(kRemoveEarlierMenu, kSpokenRemoveEarlier, kHelpRemoveEarlier) != 'y') return;
  file.front = 0;
  for (int i = 0; i < front && card_count(file.code) > 0; ++i) {
    if (key_stops_series()) break;
    file.front = 0;
    card_remove(file, true);
  }
  message_blank();
  card_display(file, true);
}

int card_restore(CardFile& file) {
  const int removed = removed_list(file);
  if (index_length(removed) == 0) return -1;
  if (index_at(removed, 0).key2 == kDestroyed) return -1;
  if (g_index.undo == index_position(removed, 0)) g_index.undo = -1;
  int count = card_count(file.code);
  if (file.front < 0 || file.front > count) file.front = 0;
  index_move(removed, 0, file.code, file.front);
  // The text buffer no longer belongs to the card at its position.
  file.loaded = kNoCard;
  DateTime date = index_at(file.code, file.front).key2;
  if (file.code == kCalendar && date_period(date) != PeriodNone) {
    file.front = static_cast<std::int16_t>(periodic_occurrences(file, file.front, date, kLeaveSilent));
  } else {
    // Silently: the card comes back where it belongs, without the
    // out-of-order notice.
    card_reposition(file, file.front, kLeaveSilent);
  }
  if (file.code == kCalendar) next_alarm_calendar_changed();
  // The card is marked changed, so that leaving it keys it again.
  file.loaded = kNoCard;
  card_display(file, true);
  file.modified = 1;
  return 0;
}

CardFile& card_copy(CardFile& file) {
  const CardFileCode code = file.code;
  const std::int16_t front = file.front;
  std::array<char, 64> where{};
  int length = prompt_input(kCopyPrompt, kCopyPromptColumn, 0, 0, where, kHelpCopyPrompt);
  if (length == 0 || where[0] == '\x1B' || key_peek() != 0) {
    message_blank();
    file.front = front;
    card_display(file, true);
    return file;
  }
  where[static_cast<std::size_t>(length)] = '\0';

  wait_enter();
  char here[kDirectoryBuffer];
  current_directory(here);
  if (change_directory(where.data()) != 0) {
    message_and_prompt(0, kCopyFailedMessage);
    if (change_directory(here) != 0) system_error(kSystemErrorCopyReturn, 1);
    file.front = front;
    card_display(file, true);
    wait_leave();
    return file;
  }

  // The front card has been left: its text is the buffer's when it is the
  // loaded card, else the one on disk.
  CardText kept = file.text;
  if (file.loaded != file.front && card_count(code) > 0) {
    card_read(file, index_at(code, file.front), 0, kCardTextSize, kept.data());
  }
  // The recording is opened from the speech directory before the files of
  // the typed directory take over; the copy goes to the other slot.
  SpeechFile* recording = speech_open(&file, kSpeechOpenPlay);
  if (recording != nullptr) speech_make_recent(*recording);
  card_file_flush(file, true);
  g_managed.current_only = true;
  bool copied = false;
  int opened = card_file_open(code);
  if (opened == kCardFileOpened || opened == kCardFileCreated) {
    CardFile& target = *card_file_select(code);
    target.front = 0;
    if (card_insert(target) == kInsertDone) {
      // The text goes into the new card's buffer only: its slot still
      // holds the blank card, so the field check that the display runs
      // sees every field as typed (a Calendar date is parsed and its
      // occurrences made) and writes the text to the slot.
      target.text = kept;
      target.modified = 1;
      int record = entry_record(index_at(code, 0));
      card_display(target, true);
      copied = recording == nullptr || copy_recording(*recording, target, record) == 0;
    }
    card_file_flush(target, true);
  }
  if (recording != nullptr) speech_close(*recording);
  g_managed.current_only = false;
  if (change_directory(here) != 0) system_error(kSystemErrorCopyReturn, 2);
  opened = card_file_open(code);
  if (opened != kCardFileOpened && opened != kCardFileCreated) system_error(kSystemErrorCopyReturn, 3);
  // The Calendar's index is this directory's again; while the copy was
  // left in the other one, that one's alarms were searched.
  if (code == kCalendar) next_alarm_calendar_changed();
  CardFile& back = *card_file_select(code);
  back.front = front < card_count(code) ? front : 0;
  card_display(back, true);
  if (copied) {
    message_auto_clear_arm();  // the answer stays until the message line clears
  } else {
    message_and_prompt(0, kCopyFailedMessage);
  }
  wait_leave();
  return back;
}
