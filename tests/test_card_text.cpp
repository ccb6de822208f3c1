// Card texts, field layouts and the two keys computed from card text.
#include <string>

#include "tests/test_card_fixture.h"

namespace {
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }
const std::string kMark(1, static_cast<char>(kFieldMark));
}  // namespace

TEST(CardText, NewCardHasMarksAndLineEnds) {
  Harness h;
  for (CardFileCode code : {kPhoneBook, kCalendar, kDictation, kOutMessages, kInMessages}) {
    CardText t{};
    t.fill(0);
    card_text_new(code, t);
    std::vector<int> marks;
    for (int i = 0; i < kCardTextSize; ++i) {
      if (t[i] == kFieldMark) marks.push_back(i);
    }
    const std::vector<int> expected = code == kCalendar    ? std::vector<int>{30, 32}
                                      : code == kDictation ? std::vector<int>{20, 41, 50}
                                                           : std::vector<int>{20, 41, 62, 71, 73};
    EXPECT_EQ(marks, expected) << code;
    for (int end : {74, 150, 226, 302}) {
      EXPECT_EQ(t[end], 0x0D);
      EXPECT_EQ(t[end + 1], 0x0A);
    }
    int spaces = 0;
    for (auto b : t) spaces += b == ' ';
    EXPECT_EQ(spaces, kCardTextSize - 8 - static_cast<int>(expected.size()));
  }
}

TEST(CardText, BadCodeIsSystemError164) {
  Harness h;
  for (int code : {1, 3, 10, -2, 100}) {
    SystemErrorState seen = expect_program_end([&] { card_code_index(code); });
    EXPECT_EQ(seen.code, kSystemErrorBadCode) << code;
  }
  EXPECT_EQ(card_code_index(kInMessages), 4);
}

TEST(CardText, KeypadDigit) {
  const std::pair<char, char> table[] = {
      {'0', '0'}, {'9', '9'}, {'a', '2'}, {'C', '2'}, {'d', '3'}, {'i', '4'}, {'L', '5'}, {'o', '6'},
      {'p', '7'}, {'S', '7'}, {'t', '8'}, {'v', '8'}, {'w', '9'}, {'Z', '9'}, {' ', 0},   {'-', 0},
  };
  for (auto [ch, digit] : table) EXPECT_EQ(keypad_digit(static_cast<std::uint8_t>(ch)), digit) << ch;
  EXPECT_EQ(keypad_digit(0xB1), 0);
  EXPECT_EQ(keypad_digit(0x8E), 0);  // no PC letter beyond ASCII
}

TEST(CardText, IdcodeKeyTable) {
  const std::pair<std::string, std::uint32_t> table[] = {
      {"        " + kMark, kIdBlank},
      {"1       " + kMark, kIdStandard},
      {"JOHN 12" + kMark, 0x564612AA},
      {"1-800" + kMark, 0x1800AAAA},
      {"(555) 12" + kMark, 0x55512AAA},
      {"123456789" + kMark, 0x12345678},  // the first eight digits
      {"12" + std::string(1, '\0') + "34", 0x12AAAAAA},  // NUL ends it
      {"", kIdBlank},
      {"  7", 0x7AAAAAAA},  // the end of the text ends it like a mark
  };
  for (const auto& [text, key] : table) {
    Bytes b = bytes_of(text);
    EXPECT_EQ(idcode_key(b), key) << text;
  }
}

TEST(CardText, NameKeyTable) {
  struct Case {
    std::string text;
    std::uint32_t key;
    const char* normalised;
  };
  const Case cases[] = {
      {"  Smith, John" + std::string(7, ' ') + kMark, 0x736D6974, "smith,john"},
      {std::string(20, ' ') + kMark, 0, ""},
      // A 20-character name keeps the case of its last character: the mark follows.
      {"ABCDEFGHIJKLMNOPQRST" + kMark, 0x61626364, "abcdefghijklmnopqrsT"},
      {"Unknown Caller." + std::string(5, ' ') + kMark, 0x756E6B6E, "unknowncaller."},
      // The Calendar key from column 31: the letter keeps its case and leads.
      {"A" + kMark + "Dentist 3pm", 0x4164656E, "Adentist3pm"},
      // A blank letter field reserves the top byte.
      {" " + kMark + "Dentist 3pm", 0x0064656E, "dentist3pm"},
      {"Al" + std::string(1, '\0') + "ice", 0x616C0000, "al"},
      {"xY", 0x78790000, "xy"},  // the span's end, no mark after it
  };
  for (const Case& k : cases) {
    Bytes b = bytes_of(k.text);
    char normalised[21];
    std::memset(normalised, '#', sizeof normalised);
    EXPECT_EQ(static_cast<std::uint32_t>(name_key(b, normalised)), k.key) << k.text;
    EXPECT_STREQ(normalised, k.normalised) << k.text;
  }
  // Keys are compared as signed: a high first byte gives a negative key.
  Bytes high = {0xE1, 'a'};
  EXPECT_LT(name_key(high, nullptr), 0);
}
