// Text between the card files' code page 437 and the UTF-8 of the files
// other programs exchange.
//
// `utf8_to_cp437` maps every character that code page 437 has to its
// byte, transliterates a few others the usual way (accented capitals and
// letters the code page lacks to their base letters, typographic quotes,
// dashes and the ellipsis to their plain forms, the euro sign to "EUR"),
// and leaves out the rest, counting them. Control characters, bytes that
// are not UTF-8, and the field mark 0xB1 (the medium shade, which a card
// keeps for its field marks) are left out and counted too; a tab becomes
// a blank.
#pragma once
#include <string>
#include <string_view>

// Appends the code page 437 form of `utf8` to `out`; returns the number of
// characters left out.
int utf8_to_cp437(std::string_view utf8, std::string& out);
// The UTF-8 form of code page 437 bytes (0x00-0x1F and 0x7F as blanks).
std::string cp437_to_utf8(std::string_view cp437);
