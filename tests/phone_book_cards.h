// Phone Book cards for the tests that drive the real program in tmux and
// then look at its files: cards named "P nnnnn" (five digits, so that the
// names sort as the numbers do), a Phone Book file of them, the files
// opened with the program's card-file code on a copy, and the card names
// read off the pane.
#pragma once
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_card_fixture.h"
#include "tests/tmux_pane.h"

using Text = std::string;  // a card's 304 bytes

inline std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

inline std::string name_of(const Text& t) { return trim(t.substr(0, 20)); }

inline Text card_named(const std::string& name) {
  CardText t;
  card_text_new(kPhoneBook, t);
  std::memcpy(t.data(), name.data(), name.size());
  return Text(t.begin(), t.end());
}

inline std::string numbered(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "P %05d", n);
  return name;
}

// A cleanly closed Phone Book of `texts` in slot order, keyed as the
// program keys them; the first `active` slots are its cards (all when
// negative), the others are named by no entry.
inline Bytes phone_book_bytes(const std::vector<Text>& texts, int active = -1) {
  std::size_t cards = active < 0 ? texts.size() : static_cast<std::size_t>(active);
  Bytes b(32, 0);
  put16(b, 0, static_cast<std::uint16_t>(texts.size()));
  put16(b, 2, static_cast<std::uint16_t>(cards));
  put16(b, 6, kClosedCleanly);
  for (const Text& t : texts) b.insert(b.end(), t.begin(), t.end());
  for (std::size_t r = 0; r < cards; ++r) {
    IndexEntry e;
    const auto* text = reinterpret_cast<const std::uint8_t*>(texts[r].data());
    e.key1 = name_key(std::span<const std::uint8_t>(text, 20), nullptr);
    e.key2 = idcode_key(std::span<const std::uint8_t>(text + 63, 10));
    entry_set_record(e, static_cast<int>(r));
    std::uint8_t raw[kIndexEntryBytes];
    index_entry_encode(e, raw);
    b.insert(b.end(), raw, raw + kIndexEntryBytes);
  }
  return b;
}

// The Phone Book's active cards as the next start finds them: `name` in
// `dir` opened as phbook.cds with the program's card-file code (its
// restore included) on a copy.
struct Opened {
  int result = -100;  // card_file_open's result; -100 when the program ended
  std::vector<Text> cards;
  int stale_keys = 0;  // entries whose key1 is not the name key of their card
};

inline Opened open_copy(const std::filesystem::path& dir, const char* name = "phbook.cds") {
  Opened out;
  Harness harness;
  card_file_hooks_register();
  std::filesystem::path c = harness.temp_drive_c();
  std::filesystem::copy_file(dir / name, c / "phbook.cds");
  try {
    out.result = card_file_open(kPhoneBook);
    if (out.result >= 0) {
      CardFile& file = card_file_of(kPhoneBook);
      for (int i = 0; i < card_count(kPhoneBook); ++i) {
        CardText t;
        card_read(file, index_at(kPhoneBook, i), 0, kCardTextSize, t.data());
        out.cards.emplace_back(t.begin(), t.end());
        if (index_at(kPhoneBook, i).key1 != name_key(std::span<const std::uint8_t>(t.data(), 20), nullptr)) {
          ++out.stale_keys;
        }
      }
    }
  } catch (const ProgramExit&) {
    out.result = -100;
  }
  dos_reset();
  return out;
}

// The name on line 0 of the front card (screen row 9) and of the card
// after it (row 7).
inline std::string front_name(const std::vector<std::string>& rows) { return trim(pane_text(rows[9], 1, 20)); }
inline std::string next_name(const std::vector<std::string>& rows) { return trim(pane_text(rows[7], 2, 20)); }

// The card screen of the Phone Book is up: its title on the status row and
// the front card's first line with its field marks (column 20 of the card).
inline bool phone_book_shown(const std::vector<std::string>& rows) {
  std::string mark = pane_text(rows[9], 21, 1);
  return pane_text(rows[14], 33, 10) == "Phone Book" && (mark == "\u2592" || mark == "\u2593");
}

inline bool shows(const std::vector<std::string>& rows, const std::string& what) {
  for (const std::string& r : rows) {
    if (r.find(what) != std::string::npos) return true;
  }
  return false;
}

inline std::string screen_dump(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& r : rows) s += r + "\n";
  return s;
}

