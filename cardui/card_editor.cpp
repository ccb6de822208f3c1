// The card editor: see cardui/card_editor.h.
#include "cardui/card_editor.h"

#include <array>
#include <cstring>

#include "cardui/card_display.h"
#include "cards/card_index.h"
#include "core/beep.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "pc/video.h"

namespace {
// Applies one typed key to the front card's text buffer and brings the screen into line with it.
// card_edit_key turns the stored cursor offset into a line and column, looks the handler up in
// kEditKeys and runs it on an Edit, then compares the line with a copy taken beforehand to decide
// what to redraw and whether the card is now modified. Handlers therefore change text and the
// Edit's cursor without drawing text or storing the offset. They may edit only the line the cursor
// started on, because no other line is compared.
constexpr int kLastColumn = kCardColumns - 1;  // 73
constexpr int kLastLine = kCardLines - 1;      // 3
constexpr int kTabWidth = 8;

// One key being applied: the card, the key and the cursor as line and column.
struct Edit {
  CardFile& file;
  KeyCode key;
  int line;
  int column;
  std::uint8_t* row() const { return file.text.data() + line * kCardLineSize; }
};

bool is_mark(const std::uint8_t* row, int column) { return row[column] == kFieldMark; }

// Last column of the field from `column` on: the column before the next
// field mark at or after it, or 73. Below `column` when it is a mark.
int field_last(const std::uint8_t* row, int column) {
  for (int c = column; c <= kLastColumn; ++c) {
    if (is_mark(row, c)) return c - 1;
  }
  return kLastColumn;
}

// The field from `from` to `last` closes up by one: a space enters at `last`.
void close_up(std::uint8_t* row, int from, int last) {
  // For a mark, field_last gives the column before it, so the range can be empty. Without this
  // return, last - from would be negative and turn into a huge size_t in the memmove.
  if (from > last) return;
  std::memmove(row + from, row + from + 1, static_cast<std::size_t>(last - from));
  row[last] = ' ';
}

void key_home(Edit& e) {
  if (e.column != 0) {
    e.column = 0;
  } else {
    e.line = 0;
  }
}

void key_end(Edit& e) {
  if (e.column != kLastColumn) {
    e.column = kLastColumn;
  } else {
    e.line = kLastLine;
  }
}

void key_up(Edit& e) {
  if (e.line > 0) --e.line;
}

// Leaving line 0 of a changed card asks for the redraw with the field check.
void leave_line0(Edit& e) {
  if (e.line == 0 && e.file.modified != 0) e.file.modified = -1;
}

void key_down(Edit& e) {
  if (e.line == kLastLine) return;
  // Must run before the line is incremented, since it tests the line being left.
  leave_line0(e);
  ++e.line;
}

void key_left(Edit& e) {
  if (e.column > 0) --e.column;
}

void key_right(Edit& e) {
  if (e.column < kLastColumn) ++e.column;
}

void key_enter(Edit& e) {
  if (e.line == kLastLine) return;
  leave_line0(e);
  ++e.line;
  e.column = 0;
}

void key_tab(Edit& e) {
  if (e.line != 0) {
    // Integer division finds the next stop: column 8 gives 16, while column 72 gives 80 and is
    // held at 73.
    int next = (e.column / kTabWidth + 1) * kTabWidth;
    e.column = next > kLastColumn ? kLastColumn : next;
    return;
  }
  const std::uint8_t* row = e.row();
  for (int c = e.column; c <= kLastColumn; ++c) {
    if (is_mark(row, c)) {
      // A mark in column 73 has no column after it, so the cursor wraps to column 0.
      e.column = c + 1 <= kLastColumn ? c + 1 : 0;
      return;
    }
  }
  e.column = 0;
}

void key_shift_tab(Edit& e) {
  if (e.line != 0) {
    if (e.column > 0) e.column = (e.column - 1) / kTabWidth * kTabWidth;
    return;
  }
  // Field starts: column 0 and every column after a mark (up to 73).
  const std::uint8_t* row = e.row();
  int current = 0;   // start of the field the cursor is in
  int previous = 0;  // start of the field before it
  int last = 0;      // start of the last field
  for (int c = 1; c <= kLastColumn; ++c) {
    if (!is_mark(row, c - 1)) continue;
    last = c;
    if (c <= e.column) {
      previous = current;
      current = c;
    }
  }
  // With marks at 20 and 40 the starts are 0, 21 and 41. From column 30 the cursor goes to 21,
  // from 21 to 0, and from 0 to 41.
  if (current < e.column) {
    e.column = current;
  } else {
    e.column = e.column == 0 ? last : previous;
  }
}

void key_insert(Edit&) {
  g_screen.insert_mode = !g_screen.insert_mode;
  cursor_shape_for_mode();
}

void key_delete(Edit& e) {
  std::uint8_t* row = e.row();
  if (is_mark(row, e.column)) return;
  close_up(row, e.column, field_last(row, e.column));
}

void key_clear_field(Edit& e) {
  std::uint8_t* row = e.row();
  // The loop writes only in front of the next mark, so the field end stays put although it is
  // looked up on every pass.
  for (int c = e.column; c <= field_last(row, e.column); ++c) row[c] = ' ';
}

void key_backspace(Edit& e) {
  std::uint8_t* row = e.row();
  if (e.column == 0 || is_mark(row, e.column - 1)) {
    if (!is_mark(row, e.column)) row[e.column] = ' ';
    return;
  }
  // The field is measured from the deleted column, not from the cursor. With the cursor on a mark
  // at 20, both ends are 19: column 19 becomes a space and the mark does not move.
  close_up(row, e.column - 1, field_last(row, e.column - 1));
  --e.column;
}

void key_character(Edit& e) {
  std::uint8_t* row = e.row();
  if (!is_mark(row, e.column)) {
    if (g_screen.insert_mode) {
      int last = field_last(row, e.column);
      // Opens a gap at the cursor: at column 10 in a field ending at 19, columns 10..18 move to
      // 11..19 and the old character at 19 is lost. The ranges overlap, hence memmove.
      std::memmove(row + e.column + 1, row + e.column, static_cast<std::size_t>(last - e.column));
    }
    row[e.column] = static_cast<std::uint8_t>(e.key);
  }
  key_right(e);
}

// A character of code page 437 beyond ASCII (é 0x82, ü 0x81, ß 0xE1, ...)
// is stored as its byte. The field mark's own byte cannot be text: it
// would split the field. It beeps and changes nothing.
void key_high_character(Edit& e) {
  if (static_cast<std::uint8_t>(key_value(e.key)) == kFieldMark) {
    beep_error();
    return;
  }
  key_character(e);
}

using EditFn = void (*)(Edit&);

struct KeyRow {
  KeyCode low;
  KeyCode high;
  EditFn run;
};

constexpr std::array<KeyRow, 15> kEditKeys = {{
    {kKeyHome, kKeyHome, key_home},
    {kKeyEnd, kKeyEnd, key_end},
    {kKeyUp, kKeyUp, key_up},
    {kKeyDown, kKeyDown, key_down},
    {kKeyLeft, kKeyLeft, key_left},
    {kKeyRight, kKeyRight, key_right},
    {kKeyEnter, kKeyEnter, key_enter},
    {kKeyTab, kKeyTab, key_tab},
    {kKeyShiftTab, kKeyShiftTab, key_shift_tab},
    {kKeyIns, kKeyIns, key_insert},
    {kKeyDel, kKeyDel, key_delete},
    {kKeyCtrlBackspace, kKeyCtrlBackspace, key_clear_field},
    {kKeyBackspace, kKeyBackspace, key_backspace},
    {' ', '~', key_character},
    {0x0080, 0x00FF, key_high_character},
}};

EditFn handler_of(KeyCode key) {
  std::uint16_t v = key_value(key);
  for (const KeyRow& row : kEditKeys) {
    if (v >= key_value(row.low) && v <= key_value(row.high)) return row.run;
  }
  return nullptr;
}

}  // namespace

void card_edit_key(CardFileCode code, KeyCode key) {
  CardFile& file = card_file_of(code);
  if (card_count(code) == 0 || file.loaded < 0) return;
  if (g_loop.lock_mask & (1u << card_code_index(code))) return;
  EditFn run = handler_of(key);
  if (run == nullptr) return;

  Edit e{file, key, card_cursor_line(file), card_cursor_column(file)};
  const int line = e.line;
  std::uint8_t* row = file.text.data() + line * kCardLineSize;
  std::array<std::uint8_t, kCardColumns> before;
  std::memcpy(before.data(), row, kCardColumns);

  run(e);

  int first = 0;
  while (first < kCardColumns && row[first] == before[static_cast<std::size_t>(first)]) ++first;
  if (first < kCardColumns) {
    int last = kLastColumn;
    while (row[last] == before[static_cast<std::size_t>(last)]) --last;
    screen_write(kCardFrontRow + line, 1 + first, reinterpret_cast<const char*>(row + first), last - first + 1);
    if (file.modified == 0) file.modified = 1;
  }
  file.cursor = e.line * kCardLineSize + e.column;
  card_cursor_to_screen(file);
}

void card_lock_text() {
  if (g_loop.typing_target == kNoTypingTarget) return;
  g_loop.lock_mask = static_cast<std::uint16_t>(g_loop.lock_mask ^ (1u << card_code_index(g_loop.typing_target)));
  indicators_force_redraw();
}

void card_undo_text(CardFile& file) {
  if (file.modified == 0) return;
  // The position must be a valid index entry before index_at uses it.
  if (file.loaded < 0 || file.loaded >= card_count(file.code)) return;
  card_read(file, index_at(file.code, file.loaded), 0, kCardTextSize, file.text.data());
  card_display(file, false);
  // Cleared only after card_display, because card_leave returns at once when modified is 0 and
  // would skip the field check of the re-read text.
  file.modified = 0;
  card_cursor_to_screen(file);
}
