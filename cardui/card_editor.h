// The card editor: keys typed on the front card of a card file, and the two
// editing commands of the command loop, Alt-L (lock card text) and Alt-U
// (undo text change).
//
// Data model. The editor works on the loaded card's text buffer and cursor
// (`CardFile::text`, `CardFile::cursor`, cards/card_file.h): the cursor is
// an offset p into the 304-byte text, its line p / 76 and its column
// p mod 76, always 0..73. Insert mode is `g_screen.insert_mode`
// (core/screen.h; block cursor in insert mode, underline in overwrite
// mode); the lock mask is `g_loop.lock_mask` (core/loop_state.h), one bit
// per card file, bit code / 2.
//
// A field runs from the cursor's field start to the next field mark, or to
// column 73 when no mark follows. A key never changes a field mark or the
// CR LF pairs, and never moves text from one field or line into another.
//
// Keys (core/keys.h codes):
//   Home / End     column 0 / 73 of the line; when already there, offset 0 /
//                  line 3 column 73
//   Up / Down      one line, nothing past line 0 / 3
//   Left / Right   one column within 0..73
//   Enter          column 0 of the next line, nothing on line 3
//   Tab            line 0: the column after the next field mark at or
//                  after the cursor, column 0 when there is none; lines
//                  1-3: the next multiple of 8, at most 73
//   Shift-Tab      line 0: the start of the cursor's field, or of the field
//                  before when at a field start (from column 0: the last
//                  field); lines 1-3: the previous multiple of 8
//   Ins            toggles insert mode and the cursor shape
//   Del            on a field mark nothing; else the rest of the field moves
//                  left and a space enters at the field's end
//   Ctrl-Backspace spaces from the cursor to the end of the field
//   Backspace      at column 0 or after a field mark: the character under
//                  the cursor becomes a space; else the character before the
//                  cursor is deleted (the field closes up) and the cursor
//                  moves left
//   0x20..0x7E     on a field mark: only moves right; else (insert mode:
//                  the field opens, losing its last character) stored, and
//                  the cursor moves right, staying on column 73
//   0x80..0xFF     the code page 437 letters and signs beyond ASCII (é
//                  0x82, ü 0x81, ß 0xE1, ...), as 0x20..0x7E; but the field
//                  mark's own byte 0xB1 beeps and changes nothing
//   anything else  ignored
//
// A key that changed text redraws the changed characters and makes the
// card modified (0 becomes 1, -1 stays -1); a key that leaves the text as
// it was (a character typed over the same character) does not. Down or
// Enter on line 0 of a modified card sets modified to -1: the command loop
// then redraws with the field check at once.
#pragma once
#include "cardui/card_stack.h"
#include "cards/card_file.h"
#include "core/keys.h"

// Applies one key to the front card of the card file `code` (0, 2, 4, 6,
// 8). Nothing happens when the card file has no cards, no card is loaded,
// or its lock bit is set. Ends with the hardware cursor on the text cursor.
void card_edit_key(CardFileCode code, KeyCode key);

// Alt-L: inverts the lock bit of the card file that takes typing and has
// the status indicators redrawn (the input poll shows "L" while the card
// file that takes typing is locked). Nothing without a typing target. The
// lock mask is kept across runs in the configuration file.
void card_lock_text();

// Alt-U: when the front card of `file` is modified, reads its whole text
// again from its record slot, redraws the stack (without the speech line;
// the field check runs on the re-read text), and the card is no longer
// modified. Changes already saved (by leaving the card or its first line)
// stay. The hardware cursor goes back on the text cursor.
void card_undo_text(CardFile& file);
