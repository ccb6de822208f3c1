// Push-button entry of a new card's fields.
#include "cardui/phone_entry.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "cardui/card_display.h"
#include "cardui/card_editor.h"
#include "cardui/card_leave.h"
#include "cardui/card_operations.h"
#include "cardui/line_input.h"
#include "cardui/menu.h"
#include "cardui/message_line.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "dates/date_words.h"
#include "speech/prompts.h"

namespace {
constexpr int kPromptColumnPhoneNumber = 20;
constexpr int kPromptColumnIdCode = 15;
constexpr int kPromptColumnDigits = 30;
constexpr int kNumberColumn = 21;
constexpr int kIdCodeColumn = 63;
constexpr int kDictationIdCodeColumn = 42;
constexpr int kDateColumn = 0;
constexpr int kDateFieldWidth = 30;  // columns 0-29: date, time and alarm
constexpr int kDateDigitsWidth = 15;
constexpr int kTimeDigitsWidth = 10;
// The highest key code that is not a push button: a key stopping a
// read-back that is at most this gives the entry up.
constexpr KeyCode kLastNonPushButton = 0x0100;
// A field of 20 characters read digit by digit, and the terminator.
constexpr int kReadBackMax = 24;

bool stopped_by_other_key() { return key_peek() <= kLastNonPushButton; }

// Plays `list` (ended by kPromptEnd) to the caller: true when a key that
// is not a push button stopped it.
bool play_stopped(std::span<const std::uint16_t> list) { return prompts_play(list) != 0 && stopped_by_other_key(); }

void write_field(CardFile& file, int column, int width, const char* answer, bool add_hash) {
  int length = static_cast<int>(std::strlen(answer));
  if (length > width) length = width;
  std::uint8_t* field = file.text.data() + column;
  std::memcpy(field, answer, static_cast<std::size_t>(length));
  int end = length;
  if (add_hash) field[end++] = '#';
  for (int i = end; i < width; ++i) field[i] = ' ';
  file.modified = 1;
}

bool confirmed_or_again(int& result) {
  int choice = menu_choice(kEntryOkMenu, kSpokenEntryOk, kHelpEntryOk);
  if (choice == 'y') {
    result = kEntryAccepted;
    return true;
  }
  if (choice == 'n') return false;
  result = kEntryNotAnswered;
  return true;
}

// The Calendar's date and time as digits; 0 when the entry is confirmed.
int calendar_entry(CardFile& file) {
  for (;;) {
    std::memset(file.text.data() + kDateColumn, ' ', kDateFieldWidth);
    file.modified = 1;
    int result = field_entry(kEnterDateDigits, kPromptColumnDigits, kSpokenEnterDate, kDateColumn, kDateDigitsWidth,
                             file, true, kHelpDateDigits, kInputText);
    if (result != kEntryAccepted) return result;
    const void* hash = std::memchr(file.text.data() + kDateColumn, '#', kDateFieldWidth);
    int time_column = static_cast<int>(static_cast<const std::uint8_t*>(hash) - file.text.data()) + 1;
    result = field_entry(kEnterTimeDigits, kPromptColumnDigits, kSpokenEnterTime, time_column, kTimeDigitsWidth, file,
                         true, kHelpTimeDigits, kInputText);
    if (result != kEntryAccepted) return result;
    if (card_leave(file, kLeaveInteractive) != 0) continue;
    card_display(file, true);
    if (g_loop.phone_state != 0) {
      std::array<std::uint16_t, kDateWordsMax> words{};
      date_words(index_at(kCalendar, file.front).key2, words);
      if (play_stopped(words)) return kEntryGivenUp;
    }
    if (confirmed_or_again(result)) return result;
  }
}
}  // namespace

int field_entry(const char* prompt, int column, int spoken, int field_column, int width, CardFile& file, bool add_hash,
                int help, int mode) {
  for (;;) {
    char answer[kInputMaxLength + 1] = {};
    int length = prompt_input(prompt, column, spoken, mode, answer, help);
    card_cursor_to_screen(file);
    message_blank();
    // A cancelled input reads nothing: Esc, or the key that ended it waits.
    if (length == 0 && (answer[0] == static_cast<char>(kKeyEsc) || key_peek() != kKeyNone)) return kEntryGivenUp;

    write_field(file, field_column, width, answer, add_hash);
    if (add_hash) return kEntryAccepted;
    if (card_leave(file, kLeaveInteractive) != 0) continue;
    card_display(file, true);

    if (g_loop.phone_state != 0) {
      std::array<std::uint16_t, kReadBackMax> words{};
      digits_words(reinterpret_cast<const char*>(file.text.data() + field_column), words);
      if (play_stopped(words)) return kEntryGivenUp;
    }
    int result = kEntryAccepted;
    if (confirmed_or_again(result)) return result;
  }
}

void phone_entry(CardFile& file) {
  int result = kEntryAccepted;
  switch (file.code) {
    case kPhoneBook:
      result = field_entry(kEnterPhoneNumber, kPromptColumnPhoneNumber, kSpokenEnterPhoneNumber, kNumberColumn,
                           kNumberFieldLength, file, false, kHelpPhoneNumber, kInputSeparated);
      if (result == kEntryAccepted) {
        result = field_entry(kEnterIdCode, kPromptColumnIdCode, kSpokenEnterIdCode, kIdCodeColumn, kIdCodeFieldLength,
                             file, false, kHelpIdCode, kInputText);
      }
      break;
    case kCalendar:
      result = calendar_entry(file);
      if (result != kEntryAccepted) {
        // A date of 0 is neither periodic nor a past appointment to ask
        // about: the removal asks nothing. What was typed of the date is
        // dropped with the card.
        file.modified = 0;
        if (card_count(kCalendar) > 0) index_at(kCalendar, file.front).key2 = 0;
      }
      break;
    case kDictation:
      result = field_entry(kEnterIdCode, kPromptColumnIdCode, kSpokenEnterIdCode, kDictationIdCodeColumn,
                           kIdCodeFieldLength, file, false, kHelpIdCode, kInputText);
      break;
    default:
      result = field_entry(kEnterIdCode, kPromptColumnIdCode, kSpokenEnterIdCode, kIdCodeColumn, kIdCodeFieldLength,
                           file, false, kHelpIdCode, kInputText);
      break;
  }
  if (result != kEntryAccepted) card_remove(file);
  card_cursor_to_screen(file);
}
