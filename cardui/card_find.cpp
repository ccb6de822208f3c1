// Finding a card and moving a card to its place: see cardui/card_find.h.
#include "cardui/card_find.h"

#include <cstring>
#include <span>

#include "cardui/card_stack.h"
#include "cardui/message_line.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/card_search.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "core/timeofday.h"
#include "pc/clock.h"
#include "pc/idle.h"

namespace {
constexpr int kSearchTextMax = 80;

int wrap(int position, int n) { return ((position % n) + n) % n; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::span<const std::uint8_t> bytes_of(const char* text) {
  return {reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)};
}

// The first offset o in [from, to] of `card` where `needle` (lower case)
// starts, case ignored; -1 when none.
int match_in(const CardText& card, const char* needle, int length, int from, int to) {
  to = std::min(to, kCardTextSize - length);
  for (int o = std::max(from, 0); o <= to; ++o) {
    int j = 0;
    while (j < length && lower(static_cast<char>(card[static_cast<std::size_t>(o + j)])) == needle[j]) ++j;
    if (j == length) return o;
  }
  return -1;
}

// True when the user asked the search to stop: an Esc taken from the key
// queue. The poll must not sleep: the search goes on at once.
bool stop_requested() {
  idle_wake_at_us(clock_monotonic_us());
  poll_input();
  return key_find(kKeyEsc, 1) != 0;
}

// The text search from the character after the cursor in the front card
// round to the cursor itself.
int text_search(CardFile& file, const char* text) {
  char needle[kSearchTextMax + 1];
  int length = 0;
  while (text[length] != '\0' && length < kSearchTextMax) {
    needle[length] = lower(text[length]);
    ++length;
  }
  needle[length] = '\0';
  if (length == 0) return kNotFound;

  const int n = card_count(file.code);
  const int front = file.front;
  const int saved_target = g_loop.typing_target;
  g_loop.typing_target = kNoTypingTarget;
  int found = kNotFound;
  CardText card;
  for (int k = 0; k <= n && found == kNotFound; ++k) {
    if (stop_requested()) break;
    int position = wrap(front + k, n);
    if (position == file.loaded) {
      card = file.text;
    } else {
      card_read(file, index_at(file.code, position), 0, kCardTextSize, card.data());
    }
    int from = 0;
    int to = kCardTextSize;
    if (k == 0) from = file.cursor + 1;  // the front card after the cursor
    if (k == n) to = file.cursor;        // and at last before it
    int offset = match_in(card, needle, length, from, to);
    if (offset >= 0) {
      file.cursor = offset;
      found = position;
    }
  }
  g_loop.typing_target = saved_target;
  return found;
}
}  // namespace

int card_find(CardFile& file, const char* text, bool from_keyboard) {
  const int n = card_count(file.code);
  if (n == 0) return kNotFound;
  if (text[0] == '^') return from_keyboard ? text_search(file, text + 1) : kNotFound;

  const int start = wrap(file.front + 1, n);
  const std::span<const std::uint8_t> typed = bytes_of(text);
  int found = find_by_id(file, typed, start);
  if (found != kNotFound) {
    file.cursor = file.code == kDictation ? kDictationIdCode : kPhoneIdCode;
    return found;
  }
  found = find_by_date(file, typed, 0, start);
  if (found != kNotFound) {
    file.cursor = file.code == kDictation ? kDictationChanged : 0;
    return found;
  }
  found = find_by_name(file, typed, from_keyboard ? kNameKeyboard : kNameTelephone, start);
  if (found != kNotFound) {
    file.cursor = name_column(file.code);
    return found;
  }
  return from_keyboard ? text_search(file, text) : kNotFound;
}

void card_reposition(CardFile& file, int position, LeaveMode mode) {
  if (file.code == kOutMessages || file.code == kInMessages) return;
  const int place = card_sorted_place(file, position);
  if (place == position + 1) return;
  index_move(file.code, position, file.code, place);
  const int moved = place > position ? place - 1 : place;
  if (mode == kLeaveRecheck) return;

  // The card in front stays in front; the moved card keeps its place in
  // front when it was there.
  int front = file.front;
  if (front == position) {
    front = moved;
  } else {
    if (front > position) --front;
    if (front >= moved) ++front;
  }

  file.front = static_cast<std::int16_t>(moved);
  file.loaded = kNoCard;
  card_stack_draw(file, true);
  if (mode == kLeaveInteractive) {
    show_wait();
    message_quiet(0, kRepositionMessage);
    const int saved_target = g_loop.typing_target;
    g_loop.typing_target = kNoTypingTarget;
    const TimeOfDay start = time_now();
    const TimeOfDay deadline = time_add(start, kRepositionHundredths);
    while (key_peek() == kKeyNone && !time_reached(start, time_now(), deadline)) {
      time_wake_at(deadline);
      poll_input();
    }
    g_loop.typing_target = saved_target;
    message_blank();
    clear_wait();
  }
  file.front = static_cast<std::int16_t>(front);
  file.loaded = kNoCard;
}
