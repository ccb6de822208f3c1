// Telephone number interpretation: the free text of a number field turned
// into the dial string a Hayes-command modem is given.
//
// A number field is free text: '9;(212) 555-1234', '555-CARD',
// '@Carrier#@Smith#', 'modem #3'. The rules:
//
// - Letters are dialed as their keypad digits (abc 2, def 3, ghi 4, jkl 5,
//   mno 6, pqrs 7, tuv 8, wxyz 9; either case). Blanks are left out.
// - A word followed by "#" is a reference to another Phone Book card: the
//   name (everything typed since the start, the last "@" or the last
//   reference, blanks included) is looked up by id code or name
//   (find_by_id, find_by_name) and that card's number is interpreted in
//   its place, replacing the digits the name's letters gave. References
//   nest two levels deep at most. A "#" with no name before it is an
//   ordinary character.
// - 'modem #n' (the word in any case, after blanks) is a modem entry for
//   n = 1..60: nothing is dialed, n is returned.
// - Several Phone Book cards of one id code (they lie together in the
//   name-ordered list) may carry dates in their "Opt. Date and Time" field;
//   with mode 0 or 1 the card whose date most recently came into force is
//   the one dialed (a repeating date by its last occurrence, a single date
//   only once it has passed); an undated card of the group is the fallback.
// - Every other printable character ("-", "(", ")", ",", ";", ...) is
//   copied as it is; the dialer gives ";" its meaning (a wait for dial
//   tone). Control bytes (below 0x20, and 0x7F) and bytes above 0x7E are
//   dropped: a number read from a damaged or crafted card must not end the
//   modem command early with a CR and send the rest as a command of its own.
// - The dial string holds at most 75 characters (counted over the whole
//   string, references included); the rest is dropped without error.
//
// The interpretation shows nothing itself except the modem notice for a
// modem entry (modes -1 and 1): the help page saying that the integrated
// modem is not available (core/help.h, kHelpModem).
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "cards/card_file.h"

inline constexpr int kDialStringMax = 75;                  // characters
inline constexpr int kDialStringSize = kDialStringMax + 1;  // with the NUL
using DialString = std::array<char, kDialStringSize>;

// Results (a modem entry returns its number 1..60 instead).
inline constexpr std::int16_t kNumberOk = 0;
inline constexpr std::int16_t kNumberBad = -1;       // nothing dialable; modem entry outside 1..60
inline constexpr std::int16_t kRefNotFound = -2;     // a referenced card does not exist
inline constexpr std::int16_t kRefTooDeep = -3;      // references nested deeper than two levels
inline constexpr std::int16_t kRefBad = -4;          // a referenced card's number has nothing dialable
inline constexpr std::int16_t kNoValidNumber = -5;   // no card of the id code group is in force
inline constexpr int kModemEntryFirst = 1;
inline constexpr int kModemEntryLast = 60;

// Modes.
inline constexpr int kInterpretOwnNumber = -1;  // this card's own number; modem notice shown
inline constexpr int kInterpretQuiet = 0;       // choose in the id code group; no modem notice
inline constexpr int kInterpretChoose = 1;      // choose in the id code group; modem notice shown

// The message the dialer shows for a negative result, or nullptr for 0
// and the modem entries:
//   kNumberBad                        "Cannot dial.  Cannot interpret telephone number."
//   kRefNotFound, kRefTooDeep, kRefBad
//              "Cannot dial.  Cannot interpret reference to another phone book card."
//   kNoValidNumber                    "Cannot dial.  No number with a currently valid date."
const char* phone_number_message(int result);

// `text`: the number text; a field mark (0xB1), a NUL or the end of the
// span ends it. `out`: receives the NUL-terminated dial string (empty on
// any negative result). `phone_book`, `position`: the Phone Book card file
// and the position in its active list of the card the text comes from, or
// nullptr (position unused) when the text comes from elsewhere; the id
// code group choice happens only with a Phone Book file and mode >= 0, and
// then the chosen card's number replaces `text`. `mode`: kInterpretOwnNumber,
// kInterpretQuiet or kInterpretChoose.
//
// References are looked up in the Phone Book (opened quietly when it is
// not open yet) whatever `phone_book` is, and never resolve to the Phone
// Book card whose number holds them (the card at `position`, or the card
// of its id code group chosen, or, inside a reference, the card referred
// to), which is passed over as if it were not there.
//
// Result: kNumberOk, a modem entry's number 1..60, or kNumberBad,
// kRefNotFound, kRefTooDeep, kRefBad, kNoValidNumber.
std::int16_t phone_number_interpret(std::span<const std::uint8_t> text, DialString& out,
                                    CardFile* phone_book, int position, int mode);
