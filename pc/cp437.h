// Code page 437, the character set of the PC's text video memory, as
// Unicode.
//
// Every one of the 256 byte values maps to exactly one printable Unicode
// character: the control range 0x01-0x1F and 0x7F are shown as the glyphs
// the PC's character generator draws for them (0x01 smiling face, 0x1B left
// arrow, 0x7F house, ...), 0x00 as a blank and 0xFF as a no-break space. No
// byte maps to a control character, so text from memory written to a
// terminal can never form an escape sequence.
#pragma once
#include <array>
#include <cstdint>
#include <string>

extern const std::array<char32_t, 256> kCp437;

inline char32_t cp437_to_unicode(std::uint8_t byte) { return kCp437[byte]; }

// Appends the UTF-8 form of `code` (a valid scalar value) to `out`.
void cp437_append_utf8(std::string& out, char32_t code);

// Appends the UTF-8 form of the code page 437 byte.
inline void cp437_append(std::string& out, std::uint8_t byte) { cp437_append_utf8(out, kCp437[byte]); }
