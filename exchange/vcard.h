// vCard files of the Phone Book: a writer of vCard 4.0 and a reader of
// vCard 2.1, 3.0 and 4.0, of our own, to RFC 6350's grammar:
//
//   vcard       = "BEGIN:VCARD" CRLF "VERSION:4.0" CRLF 1*contentline
//                 "END:VCARD" CRLF
//   contentline = [group "."] name *(";" param) ":" value CRLF
//   name        = 1*(ALPHA / DIGIT / "-")
//   param       = param-name "=" param-value *("," param-value)
//   param-value = *SAFE-CHAR / DQUOTE *QSAFE-CHAR DQUOTE
//
// a line longer than 75 octets folded by CRLF and one blank, text values
// escaped (\\ \, \; \n). A card is written as FN and N from the name field
// ("Last, First" gives N:Last;First and FN:First Last), TEL (VALUE=text,
// the number as typed), NOTE (the notes lines joined by \n) and the id
// code, date and one-character field in X-OMBREL-ID, X-OMBREL-DATE and
// X-OMBREL-FLAG; a recording is named by X-OMBREL-RECORDING.
//
// Reading takes N (else FN) as the name, the first TEL (a tel: URI without
// its scheme) as the number, the NOTE lines as notes lines and the X-
// properties above; other properties are skipped. It is bounded: an
// unfolded line of more than kVcardLineMax bytes, a card of more than
// kVcardPropertiesMax properties, or more than kVcardCardsMax cards is
// not a vCard file. Version 2.1's quoted-printable values are decoded.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "exchange/csv.h"

inline constexpr std::size_t kVcardLineMax = 16384;
inline constexpr std::size_t kVcardPropertiesMax = 1000;
inline constexpr std::size_t kVcardCardsMax = 100000;

std::string vcard_write(const std::vector<CardItem>& items);
ExchangeRead vcard_read(std::string_view text);
