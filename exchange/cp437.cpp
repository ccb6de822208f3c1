// Code page 437 and UTF-8: see exchange/cp437.h.
#include "exchange/cp437.h"

#include <array>
#include <cstdint>

namespace {
// The characters of bytes 0x80-0xFF.
constexpr std::array<char16_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0};

// In the table above, this byte is U+2592. utf8_to_cp437 never produces it, so imported text
// cannot put a field mark into a card; cp437_to_utf8 makes no such exception.
constexpr std::uint8_t kFieldMark = 0xB1;

// `to` is already in code page 437 and may be several bytes long, so one character can lengthen
// the text: U+20AC becomes three.
struct Transliteration {
  char32_t from;
  const char* to;
};
// Searched after the code page itself. The last entry gives the bullet byte 0xF9, which the table
// above holds as U+2219.
constexpr Transliteration kTransliterations[] = {
    {0x00C0, "A"},   {0x00C1, "A"},  {0x00C2, "A"},  {0x00C3, "A"},  {0x00C8, "E"},  {0x00CA, "E"},  {0x00CB, "E"},
    {0x00CC, "I"},   {0x00CD, "I"},  {0x00CE, "I"},  {0x00CF, "I"},  {0x00D2, "O"},  {0x00D3, "O"},  {0x00D4, "O"},
    {0x00D5, "O"},   {0x00D8, "O"},  {0x00D9, "U"},  {0x00DA, "U"},  {0x00DB, "U"},  {0x00DD, "Y"},  {0x00E3, "a"},
    {0x00F5, "o"},   {0x00F8, "o"},  {0x00FD, "y"},  {0x0152, "OE"}, {0x0153, "oe"}, {0x0160, "S"},  {0x0161, "s"},
    {0x017D, "Z"},   {0x017E, "z"},  {0x2010, "-"},  {0x2011, "-"},  {0x2013, "-"},  {0x2014, "-"},  {0x2018, "'"},
    {0x2019, "'"},   {0x201A, "'"},  {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""}, {0x2026, "..."}, {0x20AC, "EUR"},
    {0x2022, "\xF9"},
};

// The next character of `s` from `i`, or -1 for a byte that does not
// start a well-formed UTF-8 sequence (then one byte is consumed).
long next_char(std::string_view s, std::size_t& i) {
  // A sequence that breaks off keeps its good bytes consumed and leaves the breaking byte for the
  // next call: E2 82 41 gives -1 once, then 'A'.
  const auto b0 = static_cast<std::uint8_t>(s[i++]);
  if (b0 < 0x80) return b0;
  // Counts the continuation bytes by the lead byte. 80 to C1 cannot start a character and give -1;
  // F5 and up come out as 2 and are turned away by the next test.
  int more = b0 >= 0xF0 && b0 <= 0xF4 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 && b0 < 0xE0 ? 1 : -1;
  if (more < 0 || b0 > 0xF4) return -1;
  // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for one, two or three more. C3 A9
  // gives 3, then 3 << 6 | 0x29 = 0xE9.
  long c = b0 & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    if (i >= s.size() || (static_cast<std::uint8_t>(s[i]) & 0xC0) != 0x80) return -1;
    c = (c << 6) | (static_cast<std::uint8_t>(s[i++]) & 0x3F);
  }
  // The smallest value each length may carry. E0 80 AF decodes to 0x2F, below 0x800, and is
  // refused as overlong.
  const long least[] = {0, 0x80, 0x800, 0x10000};
  if (c < least[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  return c;
}

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Three bytes are enough, as the callers' values come from 16-bit table entries: U+2592
    // becomes E2 96 92.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}
}  // namespace

int utf8_to_cp437(std::string_view utf8, std::string& out) {
  int left_out = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    long c = next_char(utf8, i);
    // Done before the range test, which would count the tab as left out; line ends are not
    // replaced and are counted.
    if (c == '\t') c = ' ';
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      continue;
    }
    bool placed = false;
    // The -1 of a malformed byte, control characters and 0x7F to 0x9F skip both tables and end up
    // in the count.
    if (c >= 0xA0) {
      for (std::size_t b = 0; b < kHigh.size(); ++b) {
        if (kHigh[b] == c && b + 0x80 != kFieldMark) {
          out += static_cast<char>(b + 0x80);
          placed = true;
          break;
        }
      }
      for (const Transliteration& t : kTransliterations) {
        if (placed) break;
        if (t.from == static_cast<char32_t>(c)) {
          out += t.to;
          placed = true;
        }
      }
    }
    if (!placed) ++left_out;
  }
  return left_out;
}

std::string cp437_to_utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b >= 0x80) {
      put_utf8(out, kHigh[b - 0x80]);
    } else {
      out += b < 0x20 || b == 0x7F ? ' ' : ch;
    }
  }
  return out;
}
