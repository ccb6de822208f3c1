// The texts of the help area: the built-in pages and the key summary.
//
// kHelpPages holds the built-in pages 1000-1011 (nine lines each: page p
// is lines p * 9 .. p * 9 + 8) and, from line 108, the 25 lines of the
// introduction page 1012. kKeySummary holds the column-header lines of the
// five card files (line = card file code / 2) and the two key-summary
// pages (lines 5-11 and 12-18, each starting with a blank line). Lines are
// at most 80 characters of code page 437; shorter ones are shown padded
// with blanks.
#pragma once
#include <array>

inline constexpr int kHelpPageLines = 9;
inline constexpr int kHelpBuiltInPages = 12;
inline constexpr int kHelpIntroLines = 25;
inline constexpr int kHelpTextLines = kHelpBuiltInPages * kHelpPageLines + kHelpIntroLines;
inline constexpr int kKeySummaryLines = 19;

extern const std::array<const char*, kHelpTextLines> kHelpPages;
extern const std::array<const char*, kKeySummaryLines> kKeySummary;
