// Time per telephone number interpreted, with a Phone Book of 499 cards on
// disk (a temporary directory mapped as drive C:), the clock fixed at
// Monday 13 May 1985 18:00.
//
//   BM_InterpretExamples   the number texts of the examples, one per call
//                          in turn: plain numbers, keypad letters, and
//                          references ("Smith#", "@Carrier#@Smith#", two
//                          levels through "Office#") that are looked up by
//                          id code and then by name among the 499 cards
//   BM_InterpretIdCodeGroup  a card of a group of three with one id code
//                          ('weekly Mon 9am', 'weekly Mon 5pm', undated):
//                          the three date fields parsed, the one in force
//                          chosen, its number read and copied
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cardui/card_file_hooks.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/card_text.h"
#include "cards/cds_format.h"
#include "core/run.h"
#include "pc/clock.h"
#include "pc/drives.h"
#include "phone/number_interpret.h"
#include "system/dos.h"

namespace {
constexpr int kCards = 499;

struct Card {
  std::string name, number, date, id;
};

const std::vector<Card> kSpecial = {
    {"Carrier", "10288", "", "3"},
    {"Smith", "555-1234", "", "12"},
    {"John Smith", "555-9876", "", ""},
    {"Office", "@Carrier#555-0000", "", ""},
    {"Jones", "111", "weekly Mon 9am", "7"},
    {"Jones", "222", "weekly Mon 5pm", "7"},
    {"Jones", "333", "", "7"},
};

const char* const kTexts[] = {
    "9;(212) 555-1234", "555-CARD", "Smith#", "9,@Smith#", "@Carrier#@Smith#", "Smith#123",
    "#",                "-- --",    "none",   "John Smith#", "Office#",
};

// phbook.cds of the special cards and fillers ("Aa Name 000" ..), sorted
// by name key as the program keeps them, closed cleanly.
void write_book(const std::filesystem::path& dir) {
  struct Made {
    CardText text;
    IndexEntry entry;
  };
  std::vector<Made> cards;
  auto add = [&](const Card& c) {
    Made m{};
    card_text_new(kPhoneBook, m.text);
    std::memcpy(m.text.data(), c.name.data(), c.name.size());
    std::memcpy(m.text.data() + kPhoneNumber, c.number.data(), c.number.size());
    std::memcpy(m.text.data() + kPhoneDate, c.date.data(), c.date.size());
    std::memcpy(m.text.data() + kPhoneIdCode, c.id.data(), c.id.size());
    m.entry.key1 = name_key(std::span<const std::uint8_t>(m.text.data(), 21), nullptr);
    m.entry.key2 = idcode_key(std::span<const std::uint8_t>(m.text.data() + kPhoneIdCode, 9));
    cards.push_back(m);
  };
  for (const Card& c : kSpecial) add(c);
  for (int r = 0; static_cast<int>(cards.size()) < kCards; ++r) {
    char name[24], number[16];
    std::snprintf(name, sizeof name, "%c%c Name %03d", 'A' + r / 26, 'a' + r % 26, r);
    std::snprintf(number, sizeof number, "555-%04d", r);
    add(Card{name, number, "", std::to_string(100 + r)});
  }
  std::stable_sort(cards.begin(), cards.end(), [](const Made& a, const Made& b) { return a.entry.key1 < b.entry.key1; });

  std::vector<std::uint8_t> b(32, 0);
  auto put16 = [&b](std::size_t at, int v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put16(0, kCards);
  put16(2, kCards);
  put16(6, kClosedCleanly);
  for (const Made& m : cards) b.insert(b.end(), m.text.begin(), m.text.end());
  for (std::size_t r = 0; r < cards.size(); ++r) {
    IndexEntry e = cards[r].entry;
    entry_set_record(e, static_cast<int>(r));
    std::uint8_t raw[kIndexEntryBytes];
    index_entry_encode(e, raw);
    b.insert(b.end(), raw, raw + kIndexEntryBytes);
  }
  std::ofstream out(dir / "phbook.cds", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct Setup {
  std::filesystem::path dir;
  Setup() {
    clock_use_virtual(1985, 5, 13, 18, 0, 0);
    drives_reset();
    program_reset(false);
    card_file_hooks_register();
    dir = std::filesystem::temp_directory_path() / ("ombrel-bench-phone-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    drives_map('C', dir.c_str());
    write_book(dir);
    if (card_file_open(kPhoneBook) != kCardFileOpened) std::abort();
    if (card_count(kPhoneBook) != kCards) std::abort();
  }
  ~Setup() {
    card_file_select(kSelectCloseAll);
    dos_reset();
    std::filesystem::remove_all(dir);
  }
};

std::span<const std::uint8_t> bytes(const char* s) { return {reinterpret_cast<const std::uint8_t*>(s), std::strlen(s)}; }

void BM_InterpretExamples(benchmark::State& state) {
  Setup setup;
  DialString dial;
  std::size_t i = 0;
  constexpr std::size_t kCount = sizeof(kTexts) / sizeof(kTexts[0]);
  // Every text gives what the examples say before anything is timed.
  for (const char* t : kTexts) {
    const std::int16_t r = phone_number_interpret(bytes(t), dial, nullptr, 0, kInterpretOwnNumber);
    if (r != kNumberOk && std::strcmp(t, "-- --") != 0) std::abort();
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(phone_number_interpret(bytes(kTexts[i]), dial, nullptr, 0, kInterpretOwnNumber));
    if (++i == kCount) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InterpretExamples)->Unit(benchmark::kMicrosecond);

void BM_InterpretIdCodeGroup(benchmark::State& state) {
  Setup setup;
  CardFile& book = card_file_of(kPhoneBook);
  int position = -1;
  for (int p = 0; p < kCards; ++p) {
    if (index_at(kPhoneBook, p).key2 == idcode_key(bytes("7"))) {
      position = p;
      break;
    }
  }
  if (position < 0) std::abort();
  std::uint8_t field[kNumberFieldLength + 1];
  card_read(book, index_at(kPhoneBook, position), kPhoneNumber, sizeof field, field);
  DialString dial;
  // Monday at 18:00: the 5 p.m. card.
  if (phone_number_interpret(field, dial, &book, position, kInterpretQuiet) != kNumberOk ||
      std::strcmp(dial.data(), "222") != 0) {
    std::abort();
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(phone_number_interpret(field, dial, &book, position, kInterpretQuiet));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InterpretIdCodeGroup)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
