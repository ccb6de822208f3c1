// Whether a telephone number field holds a number that can be dialed: the
// question the field check of Out and In Messages asks before it copies a
// number from the Phone Book.
//
// The answer is the interpretation's (phone/number_interpret.h, no card
// file, mode 0): a text that gives a dial string or a modem entry 1..60
// is usable; one that gives nothing dialable, a reference to a Phone Book
// card that does not exist or has no number, or references nested too
// deep, is not.
#pragma once
#include <cstdint>
#include <span>

bool phone_number_usable(std::span<const std::uint8_t> text);
