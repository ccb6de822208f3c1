// The card stack on screen: see cardui/card_stack.h.
#include "cardui/card_stack.h"

#include <algorithm>
#include <cstring>

#include "cardui/card_frame.h"
#include "cards/card_index.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "dates/calendar_page.h"
#include "pc/clock.h"
#include "pc/idle.h"
#include "pc/video.h"
#include "speech/speech_line.h"

CardStackState g_card_stack;

namespace {
constexpr std::uint8_t kMonoMark = 0xB2;
constexpr std::uint8_t kAttrPlain = 0x07;
constexpr std::uint8_t kAttrEmptyCard = 0x70;

const char kBlankLine[kCardColumns + 1] =
    "                                                                          ";

int wrap(int position, int n) { return ((position % n) + n) % n; }

std::uint8_t* behind_line(CardFile& file, int level) {
  return file.behind.data() + static_cast<std::size_t>(level - 1) * kCardLineSize;
}

void read_line0(CardFile& file, int position, std::uint8_t* out) {
  card_read(file, index_at(file.code, position), 0, kCardLineSize, out);
}

void blank_behind(CardFile& file, int level) {
  std::uint8_t* line = behind_line(file, level);
  std::memset(line, ' ', kCardColumns);
  line[kCardColumns] = '\r';
  line[kCardColumns + 1] = '\n';
}

// A card file without cards: every level blanked, the file's empty-card
// text (and, but for In Messages, the hint) on the front card, the right part
// of the status line cleared, plain colours with the empty card's box, and
// the calendar page taken down.
void show_empty(CardFile& file) {
  for (int k = 0; k < kCardStackLevels; ++k) screen_write(kCardFrontRow - 2 * k, k + 1, kBlankLine, kCardColumns);
  int index = card_code_index(file.code);
  screen_write(kCardFrontRow, 1, kCardEmptyTexts[static_cast<std::size_t>(index)], 21);
  if (file.code != kInMessages) screen_write(kCardFrontRow + 1, 1, kCardEmptyHint);
  screen_write(kRowStatus, 47, kBlankLine, 33);
  if (screen_color()) {
    for (int row = 0; row <= 13; ++row) screen_fill_attr(row, 0, kAttrPlain, kScreenColumns);
    for (int row = 9; row <= 12; ++row) screen_fill_attr(row, 0, kAttrEmptyCard, 76);
  }
  if (g_card_stack.calendar_shown) {
    calendar_page_draw(nullptr, kCalendarPageClear);
    g_card_stack.calendar_shown = false;
  }
}

// The first lines of the front card and of the cards behind it.
// Level 0 is line 0 of the text buffer; levels 1..v-1 are the cache.
void load_first_lines(CardFile& file, int n, int v) {
  const int front = file.front;
  if (file.loaded == front) return;
  if (n > 1 && file.loaded == wrap(front + 1, n)) {
    // Rolled back by one: the old front card becomes level 1.
    std::memmove(behind_line(file, 2), behind_line(file, 1), 3 * kCardLineSize);
    std::memcpy(behind_line(file, 1), file.text.data(), kCardLineSize);
    g_card_stack.marker = (g_card_stack.marker + 1) % 4;
    read_line0(file, front, file.text.data());
    return;
  }
  if (n > 1 && file.loaded == wrap(front - 1, n)) {
    // Rolled forward by one: level 1 becomes the front card.
    g_card_stack.marker = (g_card_stack.marker + 3) % 4;
    std::memcpy(file.text.data(), behind_line(file, 1), kCardLineSize);
    std::memmove(behind_line(file, 1), behind_line(file, 2), 3 * kCardLineSize);
    blank_behind(file, 4);
    if (v > 1) read_line0(file, wrap(front + v - 1, n), behind_line(file, v - 1));
    return;
  }
  read_line0(file, front, file.text.data());
  for (int k = 1; k < kCardStackLevels; ++k) {
    if (k < v) {
      read_line0(file, wrap(front + k, n), behind_line(file, k));
    } else {
      blank_behind(file, k);
    }
  }
}

// Colours of the boxes, then the first line of every level.
void draw_levels(CardFile& file, int n, int v) {
  if (screen_color()) {
    for (int k = 0; k < kCardStackLevels; ++k) {
      std::uint8_t attr = kAttrPlain;
      if (k < v) {
        int record = entry_record(index_at(file.code, wrap(file.front + k, n)));
        attr = static_cast<std::uint8_t>(0x20 + 16 * (record % 6));
      }
      int top = kCardFrontRow - 2 * k;
      if (k == 0) {
        for (int row = top; row <= top + 3; ++row) screen_fill_attr(row, 0, attr, 76);
      } else {
        screen_fill_attr(top, k, attr, 76);
        screen_fill_attr(top + 1, k, attr, 76);
        screen_fill_attr(top + 2, k + 75, attr, 1);
        screen_fill_attr(top + 3, k + 75, attr, 1);
      }
    }
  }
  const bool mono = !screen_color();
  for (int k = 0; k < kCardStackLevels; ++k) {
    std::uint8_t line[kCardColumns];
    if (k >= v) {
      std::memset(line, ' ', sizeof line);
    } else {
      std::memcpy(line, k == 0 ? file.text.data() : behind_line(file, k), kCardColumns);
      if (mono && (k == g_card_stack.marker || k == g_card_stack.marker + 4)) {
        std::replace(line, line + kCardColumns, kFieldMark, kMonoMark);
      }
    }
    screen_write(kCardFrontRow - 2 * k, k + 1, reinterpret_cast<const char*>(line), kCardColumns);
  }
}

// One step of the quick roll: one poll without waiting; a PgDn or PgUp at
// the front of the key queue is taken and moves the front. Returns true
// when the roll goes on.
bool quick_roll_step(CardFile& file, int n, int& pgdn_taken, int& pgup_taken) {
  // The poll must not sleep here: the stack is drawn and its last three
  // lines are due as soon as no key waits.
  idle_wake_at_us(clock_monotonic_us());
  poll_input();
  KeyCode key = key_peek();
  if (key != kKeyPgDn && key != kKeyPgUp) return false;
  key_get();
  int step;
  if (key == kKeyPgDn) {
    pgup_taken = 0;
    ++pgdn_taken;
    step = pgdn_taken > kQuickRollDoubleAfter ? 2 : 1;
  } else {
    pgdn_taken = 0;
    ++pgup_taken;
    step = pgup_taken > kQuickRollDoubleAfter ? -2 : -1;
  }
  file.front = static_cast<std::int16_t>(wrap(file.front + step, n));
  return true;
}
}  // namespace

void card_stack_reset() { g_card_stack = CardStackState{}; }

void card_stack_draw(CardFile& file, bool with_speech_line) {
  const int n = card_count(file.code);
  const int v = std::min(n, kCardStackLevels);
  const int levels = std::max(1, v);
  if (levels != g_card_stack.frame_levels) {
    draw_card_stack(levels);
    g_card_stack.frame_levels = levels;
    card_cursor_to_screen(file);
  }
  for (int row = 10; row <= 12; ++row) screen_write(row, 1, kBlankLine, kCardColumns);

  if (n == 0) {
    show_empty(file);
    return;
  }

  const int typing_target = g_loop.typing_target;
  g_loop.typing_target = kNoTypingTarget;

  if (file.front < 0 || file.front >= n) file.front = static_cast<std::int16_t>(wrap(file.front, n));
  int pgdn_taken = 0;
  int pgup_taken = 0;
  do {
    load_first_lines(file, n, v);
    draw_levels(file, n, v);
    file.loaded = file.front;
  } while (quick_roll_step(file, n, pgdn_taken, pgup_taken));

  const IndexEntry& entry = index_at(file.code, file.front);
  card_read(file, entry, kCardLineSize, kCardTextSize - kCardLineSize, file.text.data() + kCardLineSize);
  for (int line = 1; line < kCardLines; ++line) {
    screen_write(kCardFrontRow + line, 1,
                 reinterpret_cast<const char*>(file.text.data() + line * kCardLineSize), kCardColumns);
  }

  if (with_speech_line) speech_card_notice(file);

  if (file.code == kCalendar) {
    calendar_page_draw(&entry, entry.key2);
    g_card_stack.calendar_shown = true;
  } else if (g_card_stack.calendar_shown) {
    calendar_page_draw(nullptr, kCalendarPageClear);
    g_card_stack.calendar_shown = false;
  }

  g_loop.typing_target = typing_target;
}

void card_stack_labels(CardFileCode code) {
  screen_write(kFieldLabelRow, 0, kCardFieldLabels[static_cast<std::size_t>(card_code_index(code))], kScreenColumns);
}

int card_cursor_line(const CardFile& file) {
  int p = file.cursor >= 0 && file.cursor < kCardTextSize ? file.cursor : 0;
  return p / kCardLineSize;
}

int card_cursor_column(const CardFile& file) {
  int p = file.cursor >= 0 && file.cursor < kCardTextSize ? file.cursor : 0;
  int column = p % kCardLineSize;
  return column > kCardColumns - 1 ? kCardColumns - 1 : column;
}

void card_cursor_to_screen(const CardFile& file) {
  bios_set_cursor(kCardFrontRow + card_cursor_line(file), 1 + card_cursor_column(file));
}
