// The confirmation a telephone user gives for an entry that has just been
// read back: "Is entry OK?   Yes   No" on the message line.
#pragma once

inline constexpr char kEntryConfirmPrompt[] = "Is entry OK?   Yes   No";

// 0 for yes, 1 for no (the entry is to be asked for again), -1 for
// anything else (cancelled).
int entry_confirm();
