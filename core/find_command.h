// The find command of the command loop (F6, and the telephone F6 that
// push buttons * 6 give): asks for the search text, keeps it for the next
// time, finds the card and shows it.
#pragma once
#include "core/keys.h"

inline constexpr int kFindTextMax = 40;
inline constexpr char kFindPrompt[] = "Find what? ";
inline constexpr char kFindDatePrompt[] = "Enter date using only digits: ";
inline constexpr char kFindTimePrompt[] = "Enter time using only digits: ";
inline constexpr char kFindNoCards[] = "Cannot find.  There are no cards";
inline constexpr char kFindFound[] = "Card found with: ";
inline constexpr char kFindNotFound[] = "Cannot locate: ";

// The last text searched, kept between find commands (program reset
// empties it).
struct FindState {
  char text[kFindTextMax + 1] = {};
};
extern FindState g_find;
void find_reset();

// kKeyF6 from the keyboard, kKeyMenuF6 from the telephone.
void command_find(KeyCode key);
