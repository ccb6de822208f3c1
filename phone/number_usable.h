// Whether a telephone number field holds a number that can be dialed.
//
// For now this is the check of the text alone: a modem entry ("modem",
// any case, after blanks, then "#" and a number) is usable for 1..60; any
// other text is usable when it holds a digit, a letter (dialed as its
// keypad digit), "*" or "#". References to other Phone Book cards
// ("name#") are not followed yet: such a text counts as usable.
#pragma once
#include <cstdint>
#include <span>

bool phone_number_usable(std::span<const std::uint8_t> text);
