// The card text and the keys computed from it.
//
// Data model. A card is 304 bytes of PC text: four lines of 76 bytes, each
// 74 text columns followed by CR LF, so offsets 74-75, 150-151, 226-227 and
// 302-303 always hold 0x0D 0x0A. The offset of a character is
// line * 76 + column. Line 0 is cut into fields by the field mark 0xB1 at
// fixed columns per card file; lines 1-3 are free notes.
//
//   card file      line 0 fields (columns)                         marks at
//   Phone Book     name 0-19, number 21-40, date 42-61,            20 41 62 71 73
//                  id code 63-70, one character 72
//   Calendar       date/time/alarm 0-29 (" Alarm" at 24-29),       30 32
//                  letter 31, description 33-73
//   Dictation      name 0-19, changed 21-40, id code 42-49,        20 41 50
//                  free 51-73
//   Out Messages   date 0-19, addressee 21-40, number 42-61,       20 41 62 71 73
//                  id code 63-70, delivery flag 72
//   In Messages    received 0-19, sender 21-40, number 42-61,      20 41 62 71 73
//                  id code 63-70, one character 72
//
// A card file is named by an even code (`CardFileCode`); code / 2 indexes
// every per-file table. Any other code is a programming error: System
// Error 164.
//
// The key functions take the text as a span and never look past its end:
// a card read from a damaged file may have lost its field marks.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "cards/field_mark.h"

using CardFileCode = int;
inline constexpr CardFileCode kPhoneBook = 0;
inline constexpr CardFileCode kCalendar = 2;
inline constexpr CardFileCode kDictation = 4;
inline constexpr CardFileCode kOutMessages = 6;
inline constexpr CardFileCode kInMessages = 8;
inline constexpr int kCardFileCount = 5;

inline constexpr int kSystemErrorBadCode = 164;

inline constexpr int kCardTextSize = 304;
inline constexpr int kCardLineSize = 76;
inline constexpr int kCardColumns = 74;
inline constexpr int kCardLines = 4;

using CardText = std::array<std::uint8_t, kCardTextSize>;

// Field columns of line 0.
inline constexpr int kPhoneName = 0, kPhoneNumber = 21, kPhoneDate = 42, kPhoneIdCode = 63, kPhoneFlag = 72;
inline constexpr int kCalendarDate = 0, kCalendarAlarm = 24, kCalendarLetter = 31, kCalendarDescription = 33;
inline constexpr int kDictationName = 0, kDictationChanged = 21, kDictationIdCode = 42, kDictationFree = 51;
inline constexpr int kOutDate = 0, kOutName = 21, kOutNumber = 42, kOutIdCode = 63, kOutDelivery = 72;
inline constexpr int kInDate = 0, kInName = 21, kInNumber = 42, kInIdCode = 63, kInFlag = 72;
// Widths of the fields that the card files share: a name, a telephone
// number and a 20-column date (the Calendar's date field is 30), and an
// id code.
inline constexpr int kNameFieldLength = 20, kNumberFieldLength = 20, kDateFieldLength = 20, kIdCodeFieldLength = 8;

struct CardLayout {
  std::array<std::uint8_t, 5> marks;  // columns of the field marks
  int mark_count;
};

inline constexpr std::array<CardLayout, kCardFileCount> kCardLayouts = {{
    {{20, 41, 62, 71, 73}, 5},
    {{30, 32, 0, 0, 0}, 2},
    {{20, 41, 50, 0, 0}, 3},
    {{20, 41, 62, 71, 73}, 5},
    {{20, 41, 62, 71, 73}, 5},
}};

inline constexpr std::array<const char*, kCardFileCount> kCardDisplayNames = {
    "Phone Book  ", "Calendar    ", "Dictation   ", "Out Messages", "In Messages "};
inline constexpr std::array<const char*, kCardFileCount> kCardFileNames = {
    "phbook.cds", "calndr.cds", "dictat.cds", "outmsg.cds", "inmesg.cds"};
inline constexpr std::array<const char*, kCardFileCount> kCardSpeechPrefixes = {
    "phbook", "calndr", "dictat", "outmsg", "inmesg"};

// Id code keys.
inline constexpr std::uint32_t kIdBlank = 0xAAAAAAAA;
inline constexpr std::uint32_t kIdStandard = 0x1AAAAAAA;

// code / 2 for a valid code; System Error 164 otherwise.
int card_code_index(CardFileCode code);

// A new card of the card file: spaces, CR LF at the line ends, the marks.
void card_text_new(CardFileCode code, CardText& text);

// '0'-'9' for a digit or a letter (telephone keypad), 0 for anything else.
char keypad_digit(std::uint8_t ch);

// Up to eight digits packed from bits 28-31 down; missing positions 0xA.
// A field mark, NUL or the end of `text` ends the id code.
std::uint32_t idcode_key(std::span<const std::uint8_t> text);

// The first four significant characters of up to 20 bytes as a signed key
// (most significant byte first); `normalised` (21 bytes, may be null) gets
// every character kept, NUL-terminated. The byte after the 20th is looked
// at (when the span has it) to keep the case of a last character that is
// followed by a field mark.
std::int32_t name_key(std::span<const std::uint8_t> text, char* normalised);
