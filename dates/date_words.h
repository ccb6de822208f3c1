// Dates, numbers and typed digit strings as spoken prompt sequences, so
// that they can be read out over the telephone ("today, at, five, thirty,
// P M").
//
// A prompt sequence is an array of prompt numbers ended by kPromptEnd
// (0xFFFF). Prompt numbers:
//   0-19   zero .. nineteen          49  hundred
//   20-27  twenty .. ninety          70  the alarm word
//   28     introduces the time       79  today
//   29     A M (hours 0-11)          80  tomorrow
//   30     P M (hours 12-23)         81  yesterday
//   31     "oh" before a minute < 10 93  said for ';', ',' and '.'
//   32-43  January .. December
//
// Each function has two ways of use: with a list, the prompts and the
// terminator are stored there (at most list.size() - 1 prompts, the
// terminator always fits in a non-empty list); with no list (an empty
// span), the sequence is played at once through the prompt player. The
// result is the number of prompts, without the terminator.
#pragma once
#include <cstdint>
#include <span>

#include "dates/date_value.h"
#include "speech/prompts.h"

// Room for the longest sequences, terminator included.
inline constexpr int kDateWordsMax = 12;
inline constexpr int kNumberWordsMax = 5;

// Day (today, tomorrow, yesterday or month and day), time of day unless
// kNoTimeFlag is set, then the alarm word when kAlarmFlag is set. A value
// that is not a date (-3 .. 0 as a signed number) gives 0: nothing is
// stored or played.
int date_words(DateTime value, std::span<std::uint16_t> list = {});
// n from 0 to 999; anything else is a program fault: System Error 125.
int number_words(int n, std::span<std::uint16_t> list = {});
// Digits of `text` (up to NUL or the field mark 0xB1) one by one, 93 for
// ';', ',' and '.'; other characters are skipped.
int digits_words(const char* text, std::span<std::uint16_t> list = {});
