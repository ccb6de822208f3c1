// The card operation commands of the command loop.
#include "core/card_operation_commands.h"

#include "cardui/card_display.h"
#include "cardui/card_editor.h"
#include "cardui/card_leave.h"
#include "cardui/card_operations.h"
#include "cardui/date_picker.h"
#include "cardui/menu.h"
#include "cardui/message_line.h"
#include "cardui/phone_entry.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/next_alarm.h"
#include "core/card_commands.h"
#include "core/loop_state.h"
#include "core/screen.h"
#include "core/speech_commands.h"
#include "core/system_error.h"
#include "dates/date_value.h"

namespace {
// Each command here wraps a card operation in the same frame: the front card is left where needed,
// prompts and the wait sign are shown, and the cursor goes back to the card screen. Insert, undo
// and copy first commit the front card and stop when that fails; remove, erase and date change go
// straight to the card. The current file is reached through the loop state, so undo looks it up
// only after a possible file switch, and copy replaces it.
constexpr int kPlayModePushButton = 11;

CardFile& current_file() { return *g_command_loop.file; }

// Kind -2: the occurrence goes back at its date, with the key, recording
// bit and record of the entry the undo reference names.
void undo_occurrence(CardFile& file) {
  if (file.code != kCalendar) system_error(kSystemErrorUndoKind, file.code);
  const IndexEntry model = g_index.entries[static_cast<std::size_t>(g_index.undo)];
  int count = card_count(kCalendar);
  int pos = 0;
  while (pos < count && date_compare(index_at(kCalendar, pos).key2, g_undo.date) < 0) ++pos;
  if (index_insert(kCalendar, pos) != 0) {
    message_and_prompt(kSpokenIndexFull, kUndoIndexFullMessage);
    return;
  }
  IndexEntry& entry = index_at(kCalendar, pos);
  entry = model;
  entry.key2 = g_undo.date;
  g_index.undo = -1;
  next_alarm_calendar_changed();
  file.loaded = kNoCard;
  file.front = static_cast<std::int16_t>(pos);
  card_display(file, true);
}
}  // namespace

int insert_card(CardFile& file) {
  show_wait();
  int result = card_insert(file);
  clear_wait();
  switch (result) {
    case kInsertNoSlot: message_and_prompt(kSpokenCardFileFull, kInsertNoSlotMessage); break;
    case kInsertIndexFull: message_and_prompt(kSpokenIndexFull, kInsertIndexFullMessage); break;
    case kInsertDiskFull: message_and_prompt(kSpokenDiskFull, kInsertDiskFullMessage); break;
    default: break;
  }
  return result;
}

void command_insert(KeyCode key) {
  if (card_commit(kLeaveInteractive) != 0) return;
  CardFile& file = current_file();
  if (insert_card(file) == kInsertDone) {
    // A new card from the telephone is filled in from push-button prompts;
    // a new Calendar card from the keyboard may get its date from the
    // graphic date picker; any other is ready for typing at once.
    if (key == kKeyMenuF7) {
      command_prompt_begin();
      phone_entry(file);
    } else if (key == kKeyF7 && file.code == kCalendar) {
      command_prompt_begin();
      date_picker(file, true);
    }
  }
  card_cursor_to_screen(file);
}

void command_remove(KeyCode key) {
  CardFile& file = current_file();
  // With no cards there is nothing to confirm, so the menu is not opened.
  if (card_count(file.code) == 0) return;
  command_prompt_begin();
  if (menu_choice(kRemoveMenu, key == kKeyMenuF8 ? kSpokenRemoveMenu : 0, kHelpRemoveMenu) != 'y') {
    card_cursor_to_screen(file);
    return;
  }
  show_wait();
  card_remove(file);
  clear_wait();
  card_cursor_to_screen(file);
}

void command_erase_and_skip(KeyCode) {
  CardFile& file = current_file();
  show_wait();
  card_remove(file);
  clear_wait();
  if (file.front >= card_count(file.code)) file.front = 0;
  if (g_loop.phone_state != 0 && g_command_loop.play_mode == 0) g_command_loop.play_mode = kPlayModePushButton;
  card_cursor_to_screen(file);
}

void command_undo(KeyCode key) {
  if (g_index.undo < 0) {
    message_and_prompt(kSpokenUndoNothing, kUndoNothingMessage);
    return;
  }
  if (card_commit(kLeaveInteractive) != 0) return;
  if (g_undo.code != g_loop.current_code) card_file_switch(g_undo.code);
  CardFile& file = current_file();
  if (g_undo.kind == kUndoOccurrence) {
    undo_occurrence(file);
  } else if (g_undo.kind == kUndoCard) {
    int count = card_count(file.code);
    file.front = static_cast<std::int16_t>(g_undo.position < count ? g_undo.position : 0);
    if (card_restore(file) != 0) system_error(kSystemErrorRestore, 0);
  } else {
    // A speech erasure: its card comes to the front and gets its entries
    // back.
    int pos = g_index.undo - index_position(file.code, 0);
    if (pos >= 0 && pos < card_count(file.code) && pos != file.front) {
      file.front = static_cast<std::int16_t>(pos);
      card_display(file, true);
    }
    speech_undo_step(file);
  }
  // Undone from the telephone: the caller hears the card as push button 9
  // plays it.
  if (key == push_button(3, '0') && g_loop.phone_state != 0 && g_command_loop.play_mode == 0) g_command_loop.play_mode = kPlayModePushButton;
  card_cursor_to_screen(file);
}

void command_copy(KeyCode) {
  if (card_commit(kLeaveInteractive) != 0) return;
  command_prompt_begin();
  g_command_loop.file = &card_copy(current_file());
  card_cursor_to_screen(*g_command_loop.file);
}

void command_date_change(KeyCode) {
  CardFile& file = current_file();
  if (file.code != kCalendar || card_count(file.code) == 0) return;
  command_prompt_begin();
  date_picker(file, false);
  card_cursor_to_screen(file);
}
