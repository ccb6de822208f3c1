// The field mark: the byte 0xB1 (a shaded block in code page 437) that cuts
// line 0 of a card into its fields. The card text (cards/card_text.h) puts
// it at fixed columns; the date parser (dates/date_parse.h) stops at it, so
// a date is read from a card field in place.
#pragma once
#include <cstdint>

inline constexpr std::uint8_t kFieldMark = 0xB1;
