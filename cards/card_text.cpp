// Card texts and keys: see cards/card_text.h.
#include "cards/card_text.h"

#include "core/system_error.h"

// Builds blank card texts and turns typed or stored text into fixed-size keys that can be compared
// without reading the whole text. Codes are checked here before they index a per-file table. The
// id code key packs keypad digits into four bits each, while the name key packs the first four
// kept characters into bytes and can also hand back the full normalised name.
int card_code_index(CardFileCode code) {
  if (code < 0 || code > kInMessages || (code & 1) != 0) system_error(kSystemErrorBadCode, code);
  return code / 2;
}

void card_text_new(CardFileCode code, CardText& text) {
  const CardLayout& layout = kCardLayouts[static_cast<std::size_t>(card_code_index(code))];
  text.fill(' ');
  for (int line = 0; line < kCardLines; ++line) {
    text[static_cast<std::size_t>(line * kCardLineSize + kCardColumns)] = 0x0D;
    text[static_cast<std::size_t>(line * kCardLineSize + kCardColumns + 1)] = 0x0A;
  }
  // Goes by mark_count, because the unused places in `marks` are 0 and would put a mark on column
  // 0.
  for (int i = 0; i < layout.mark_count; ++i) text[layout.marks[static_cast<std::size_t>(i)]] = kFieldMark;
}

char keypad_digit(std::uint8_t ch) {
  // Letters a-z in order: abc def ghi jkl mno pqrs tuv wxyz.
  static constexpr char kLetterDigits[27] = "22233344455566677778889999";
  if (ch >= '0' && ch <= '9') return static_cast<char>(ch);
  if (ch >= 'A' && ch <= 'Z') return kLetterDigits[ch - 'A'];
  if (ch >= 'a' && ch <= 'z') return kLetterDigits[ch - 'a'];
  return 0;
}

// Characters without a keypad digit are skipped: "12-3" gives 0x123AAAAA, and a text without
// digits gives kIdBlank.
std::uint32_t idcode_key(std::span<const std::uint8_t> text) {
  std::uint32_t key = 0;
  int placed = 0;
  for (std::size_t i = 0; placed < 8; ++i) {
    std::uint8_t ch = i < text.size() ? text[i] : 0;
    if (ch == kFieldMark || ch == 0) {
      for (; placed < 8; ++placed) key = (key << 4) | 0xA;
      break;
    }
    char digit = keypad_digit(ch);
    if (digit == 0) continue;
    key = (key << 4) | static_cast<std::uint32_t>(digit - '0');
    ++placed;
  }
  return key;
}

// "Li Wu" gives "liwu" and 0x6C697775. A field mark does not end the text; it is dropped and
// reading goes on.
std::int32_t name_key(std::span<const std::uint8_t> text, char* normalised) {
  std::uint32_t key = 0;
  int placed = 0;
  int out = 0;
  std::size_t limit = text.size() < 20 ? text.size() : 20;
  for (std::size_t i = 0; i < limit; ++i) {
    std::uint8_t ch = text[i];
    if (ch == 0) break;
    if (ch == kFieldMark) {
      // A mark before any kept character uses up the first key place, so a blank, a mark and "lun"
      // give 0x006C756E.
      if (placed == 0) placed = 1;  // the top key byte stays 0
      continue;
    }
    if (ch == ' ') continue;
    bool before_mark = i + 1 < text.size() && text[i + 1] == kFieldMark;
    if (!before_mark && ch >= 'A' && ch <= 'Z') ch = static_cast<std::uint8_t>(ch + 32);
    if (placed < 4) {
      key |= static_cast<std::uint32_t>(ch) << (8 * (3 - placed));
      ++placed;
    }
    if (normalised) normalised[out++] = static_cast<char>(ch);
  }
  if (normalised) normalised[out] = '\0';
  return static_cast<std::int32_t>(key);
}
