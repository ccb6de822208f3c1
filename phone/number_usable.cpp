// Whether a telephone number field can be dialed: see phone/number_usable.h.
#include "phone/number_usable.h"

#include <cctype>
#include <cstddef>

namespace {
constexpr std::uint8_t kFieldMarkByte = 0xB1;
constexpr int kModemEntryFirst = 1;
constexpr int kModemEntryLast = 60;

bool ends(std::span<const std::uint8_t> text, std::size_t i) {
  return i >= text.size() || text[i] == 0 || text[i] == kFieldMarkByte;
}
}  // namespace

bool phone_number_usable(std::span<const std::uint8_t> text) {
  std::size_t i = 0;
  while (!ends(text, i) && text[i] == ' ') ++i;

  // A modem entry: "modem", then past the first "#" a number 1..60.
  static constexpr char kModem[] = "modem";
  std::size_t m = 0;
  while (m < 5 && !ends(text, i + m) && std::tolower(text[i + m]) == kModem[m]) ++m;
  if (m == 5) {
    std::size_t j = i + m;
    while (!ends(text, j) && text[j] != '#') ++j;
    if (ends(text, j)) return false;
    ++j;
    while (!ends(text, j) && text[j] == ' ') ++j;
    int n = 0;
    bool any = false;
    while (!ends(text, j) && std::isdigit(text[j]) && n <= kModemEntryLast) {
      n = n * 10 + (text[j] - '0');
      any = true;
      ++j;
    }
    return any && n >= kModemEntryFirst && n <= kModemEntryLast;
  }

  for (; !ends(text, i); ++i) {
    std::uint8_t c = text[i];
    if (std::isdigit(c) || std::isalpha(c) || c == '*' || c == '#') return true;
  }
  return false;
}
