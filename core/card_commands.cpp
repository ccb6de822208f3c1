// The card and file commands of the command loop.
#include "core/card_commands.h"

#include "core/dos_command.h"
#include "system/program_switch.h"

#include "cardui/card_display.h"
#include "cardui/card_editor.h"
#include "cardui/card_frame.h"
#include "cardui/menu.h"
#include "cardui/message_line.h"
#include "cardui/status_title.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/card_text.h"
#include "cards/next_alarm.h"
#include "core/banner.h"
#include "core/dos_command.h"
#include "core/help.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "core/system_error.h"
#include "dates/date_value.h"
#include "dates/periodic.h"
#include "system/config.h"
#include "system/shutdown.h"
#include "system/program_switch.h"

namespace {
constexpr int kCalendarLookBackMinutes = 30;
constexpr KeyCode kPushButtonStop = push_button(1, '8');
constexpr int kPlayModePushButton = 11;

CardFile& current_file() { return *g_command_loop.file; }

// Calendar: the first appointment, from the start of the list, that is not
// earlier than half an hour ago; position 0 when there is none.
int calendar_start_position() {
  DateTime from = date_now() - kCalendarLookBackMinutes;
  int count = card_count(kCalendar);
  for (int i = 0; i < count; ++i) {
    if (date_compare(index_at(kCalendar, i).key2, from) >= 0) return i;
  }
  return 0;
}

// Out Messages: the Standard Message (id code "1"), looked for from the
// front card on, round the end; the front position when there is none.
int standard_message_position(const CardFile& file) {
  int count = card_count(kOutMessages);
  for (int k = 0; k < count; ++k) {
    int i = (file.front + k) % count;
    if (index_at(kOutMessages, i).key2 == kIdStandard) return i;
  }
  return file.front;
}

void no_recording_loaded() { g_loop.recording_loaded = false; }

// Roll by `step` (+1 or -1), round the ends.
void roll(int step) {
  CardFile& file = current_file();
  int count = card_count(file.code);
  std::int16_t saved = file.front;
  if (count > 0) file.front = static_cast<std::int16_t>((file.front + step + count) % count);
  if (card_commit(kLeaveInteractive) != 0) {
    file.front = saved;
    g_command_loop.play_mode = 0;
    g_command_loop.record_key = 0;
    return;
  }
  card_display(file, true);
  card_cursor_to_screen(file);
  no_recording_loaded();
}
}  // namespace

void show_card_file(CardFile& file) {
  // A switch shows the card file's own help page; the first card file of
  // the run shows the additional help. The Calendar keeps its help area
  // for the calendar page. The page is drawn after the display, which
  // takes down the calendar page of a Calendar shown before.
  g_help.cycle_position = g_help.cycle_position >= 0 ? 0 : 1;
  int count = card_count(file.code);
  switch (file.code) {
    case kCalendar: file.front = static_cast<std::int16_t>(calendar_start_position()); break;
    case kOutMessages: file.front = static_cast<std::int16_t>(standard_message_position(file)); break;
    case kInMessages: file.front = 0; break;
    default: break;
  }
  bool reopened = g_config.reopen_number == file.code + 1;
  if (reopened) {
    int front = g_config.reopen_front;
    file.front = static_cast<std::int16_t>(front >= 0 && front < count ? front : 0);
  }
  if (count == 0) file.front = 0;
  card_display(file, true);
  if (file.code != kCalendar) help_cycle(file.code);
  // The card that could not be left at the last exit shows its error again
  // when it is left now.
  if (reopened && count > 0 && file.modified == 0) file.modified = 1;
  card_cursor_to_screen(file);
}

int card_commit(LeaveMode mode) { return card_leave(current_file(), mode); }

void command_prompt_begin() {
  g_loop.typing_target = g_loop.current_code;
  g_loop.prompt_active = g_command_loop.prompt_restore;
}

void card_file_switch(int code) {
  g_command_loop.previous_code = g_loop.current_code;
  g_loop.current_code = code;
  show_wait();
  CardFile* file = card_file_select(code);
  status_title(kCardDisplayNames[static_cast<std::size_t>(code / 2)], kStatusTitleName);
  clear_wait();
  g_command_loop.file = file;
  g_loop.typing_target = code;
  show_card_file(*file);
  no_recording_loaded();
  indicators_force_redraw();
}

void command_switch(KeyCode key) {
  if (card_commit(kLeaveInteractive) != 0) return;
  command_prompt_begin();
  int choice = menu_choice(kSwitchMenu, key == kKeyMenuF2 ? kSpokenSwitchMenu : 0, kHelpSwitchMenu);
  int code = g_loop.current_code;
  switch (choice) {
    case 'p': code = kPhoneBook; break;
    case 'o': code = kOutMessages; break;
    case 'i': code = kInMessages; break;
    case 'c': code = kCalendar; break;
    case 'd': code = kDictation; break;
    default: break;
  }
  card_file_switch(code);
}

void command_last_file(KeyCode) {
  if (card_commit(kLeaveInteractive) != 0) return;
  card_file_switch(g_command_loop.previous_code);
}

void command_roll_next(KeyCode) { roll(1); }

void command_roll_previous(KeyCode) { roll(-1); }

void command_save_and_skip(KeyCode key) {
  if (g_loop.phone_state != 0 && g_command_loop.play_mode == 0) g_command_loop.play_mode = kPlayModePushButton;
  command_roll_next(key);
}

void command_stop(KeyCode) {
  g_command_loop.play_mode = 0;
  g_command_loop.record_key = 0;
}

void command_exit(KeyCode) {
  CardFile& file = current_file();
  card_cursor_to_screen(file);
  command_prompt_begin();
  // While another program is suspended by the hot key this program ends
  // only after it: the question is whether to go back to it.
  if (program_switch_suspended()) {
    if (menu_choice(kReturnMenu, 0, kHelpExitMenu) == 'y') g_command_loop.next_key = kKeyF4;
    return;
  }
  if (menu_choice(kExitMenu, 0, kHelpExitMenu) != 'y') return;
  show_wait();
  if (card_leave(file, kLeaveSilent) != 0) {
    // The next start comes back to this card.
    g_config.reopen_number = static_cast<std::int16_t>(file.code + 1);
    g_config.reopen_front = file.front;
  }
  shutdown(kExitNormal);
  program_exit(kExitOk);
}

void command_esc(KeyCode key) {
  if (g_loop.prompt_ended_by_esc || g_command_loop.play_mode != 0 || g_command_loop.record_key != 0) {
    g_loop.prompt_ended_by_esc = false;
    message_blank();
    g_command_loop.next_key = kPushButtonStop;
    return;
  }
  command_exit(key);
}

void command_ctrl_enter(KeyCode) {
  // One Ctrl-Enter is enough: a second one already queued is dropped. With
  // another program suspended by the hot key it is Exit (the question of
  // going back to that program).
  key_find(kKeyCtrlEnter, 1);
  if (program_switch_suspended()) command_exit(kKeyCtrlEnter);
}

void command_lock_text(KeyCode) { card_lock_text(); }

void command_undo_text(KeyCode) { card_undo_text(current_file()); }

void command_banner(KeyCode) { idle_banner_sequence(); }

void command_edit(KeyCode key) { card_edit_key(g_loop.current_code, key); }

void command_unrecognized(KeyCode) { message_and_prompt(kSpokenUnrecognized, kUnrecognizedCommand); }

void command_ignore(KeyCode) {}

void idle_banner_sequence() {
  // The periodic appointments are kept half a year ahead, and the
  // extension is saved with the card files.
  const int extended = periodic_extend();
  if (extended != 0) next_alarm_calendar_changed();
  shutdown(kExitSaveOnly);
  int alarm_due = banner_screen();
  poll_clock_force_update();
  draw_card_stack(0);
  int levels = card_count(g_loop.current_code);
  if (levels < 1) levels = 1;
  if (levels > 5) levels = 5;
  draw_card_stack(levels);
  g_command_loop.file = card_file_select(g_loop.current_code);
  status_title(kCardDisplayNames[static_cast<std::size_t>(g_loop.current_code / 2)], kStatusTitleName);
  card_display(*g_command_loop.file, true);
  card_cursor_to_screen(*g_command_loop.file);
  g_loop.typing_target = g_loop.current_code;
  // The banner ended for a due alarm: the Calendar comes to the front,
  // where the alarm is then handled.
  if (alarm_due == 1 && card_commit(kLeaveSilent) == 0) {
    if (g_loop.current_code != kCalendar) g_command_loop.previous_code = g_loop.current_code;
    g_loop.current_code = kCalendar;
    g_command_loop.file = card_file_select(kCalendar);
    status_title(kCardDisplayNames[static_cast<std::size_t>(kCalendar / 2)], kStatusTitleName);
    g_loop.typing_target = kCalendar;
    show_card_file(*g_command_loop.file);
    no_recording_loaded();
  }
  g_loop.idle_deadline = 0;
  indicators_force_redraw();
  g_help.cycle_position = 3;
  help_cycle(g_loop.current_code);
  if (extended == kPeriodicExtendNoSpace) message_and_prompt(kSpokenIndexFull, kPeriodicNoSpace);
}
