// The card and file commands of the command loop: switching card files,
// rolling through the stack, the exit question, the lock and undo of the
// card text, the idle banner, and the small commands of the dispatch table
// that only change the loop's state.
//
// Every command takes the key code it was dispatched for and works on the
// current card file (`g_command_loop.file`). A command that leaves the front
// card commits it first (`card_commit`); when the commit refuses, the
// command stops and the card stays in front with its message.
#pragma once
#include "cardui/card_leave.h"
#include "core/keys.h"
#include "data/omsg_names.h"

// The menus of these commands, exactly as shown.
inline constexpr char kSwitchMenu[] = "Card file?   Phonebook  Out.messages  In.messages  Calendar  Dictation";
inline constexpr char kExitMenu[] = "Exit to DOS:  Are you sure?   Yes   No";
inline constexpr char kUnrecognizedCommand[] = "Unrecognized command.";

struct CardFile;

// Shows a card file after a switch: the front position the file starts at
// (Calendar: the first appointment from half an hour ago on; Out Messages:
// the Standard Message, id code "1"; In Messages: the first card; a reopen
// position saved at the last exit wins) and the display.
void show_card_file(CardFile& file);
// Leaves the front card of the current card file: card_leave's result,
// kLeaveSaved (0) when it may go.
int card_commit(LeaveMode mode);
// Before a prompt: typing goes to the current card file again and
// `prompt active` gets its restore value.
void command_prompt_begin();
// Makes `code` the current card file (the previous one is remembered for
// Alt-F2), shows it and makes it the typing target.
void card_file_switch(int code);

void command_switch(KeyCode key);         // F2, telephone F2
void command_last_file(KeyCode key);      // Alt-F2
void command_roll_next(KeyCode key);      // PgDn
void command_roll_previous(KeyCode key);  // PgUp
void command_save_and_skip(KeyCode key);  // "3"
void command_stop(KeyCode key);           // "8"
void command_exit(KeyCode key);           // Ctrl-C (Ctrl-Break)
void command_esc(KeyCode key);            // Esc: stop, or exit
void command_ctrl_enter(KeyCode key);     // Ctrl-Enter
void command_lock_text(KeyCode key);      // Alt-L
void command_undo_text(KeyCode key);      // Alt-U
void command_banner(KeyCode key);         // Alt-B
void command_edit(KeyCode key);           // other keys: the card editor
void command_unrecognized(KeyCode key);   // push-button code without a command
void command_ignore(KeyCode key);         // other line events, kEventNoCommand

// Flushes and closes the card files and saves the configuration, shows the
// banner, then brings the card screen back (after five idle minutes, and
// Alt-B) with the first key summary in the help area; when the banner
// ended for a due alarm, the Calendar.
void idle_banner_sequence();
