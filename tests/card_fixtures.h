// Fixtures shared by the card tests and the roll benchmarks: a Phone Book
// written straight to disk, and this thread's read(2) counters, which tell
// how many bytes the card code fetched from disk.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cards/card_index.h"
#include "cards/card_text.h"
#include "dates/date_format.h"
#include "dates/date_value.h"

// A cleanly closed phbook.cds with `cards` cards in slot order: card r has
// "Name r" on line 0 and "Notes of card r" on line 1.
inline void write_phone_book(const std::filesystem::path& dir, int cards) {
  std::vector<std::uint8_t> b(32, 0);
  auto put16 = [&b](std::size_t at, int v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put16(0, cards);
  put16(2, cards);
  put16(6, 0xFFFE);
  for (int r = 0; r < cards; ++r) {
    CardText t;
    card_text_new(kPhoneBook, t);
    std::string name = "Name " + std::to_string(r);
    std::memcpy(t.data(), name.data(), name.size());
    std::string note = "Notes of card " + std::to_string(r);
    std::memcpy(t.data() + kCardLineSize, note.data(), note.size());
    b.insert(b.end(), t.begin(), t.end());
  }
  for (int r = 0; r < cards; ++r) {
    IndexEntry e;
    entry_set_record(e, r);
    std::uint8_t raw[kIndexEntryBytes];
    index_entry_encode(e, raw);
    b.insert(b.end(), raw, raw + kIndexEntryBytes);
  }
  std::ofstream out(dir / "phbook.cds", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A full shared index on disk, keyed and sorted as the program keeps it:
// phbook.cds with 499 cards ("Aa Name 000", "Ab Name 001" .. "Tf Name 498":
// the first letters make the name keys differ, as real names mostly do; a
// number and an id code each) and calndr.cds with 251 appointments, one a day at 9:00am
// from Thursday 16 May 1985 ("Meeting r"): 750 entries in all. `state` is
// the header's state word of both: kClosedCleanly (0xFFFE) for a clean
// start, 0 for the files a killed run leaves. `calendar` sets another
// number of appointments.
inline constexpr int kFullPhoneBook = 499;
inline constexpr int kFullCalendar = 251;

inline void write_full_index_files(const std::filesystem::path& dir, std::uint16_t state, int calendar = kFullCalendar) {
  auto write = [&](const char* name, CardFileCode code, int cards, auto fill) {
    std::vector<std::uint8_t> b(32, 0);
    auto put16 = [&b](std::size_t at, int v) {
      b[at] = static_cast<std::uint8_t>(v);
      b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put16(0, cards);
    put16(2, cards);
    put16(6, state);
    std::vector<IndexEntry> entries;
    for (int r = 0; r < cards; ++r) {
      CardText t;
      card_text_new(code, t);
      IndexEntry e;
      fill(r, t, e);
      entry_set_record(e, r);
      entries.push_back(e);
      b.insert(b.end(), t.begin(), t.end());
    }
    for (const IndexEntry& e : entries) {
      std::uint8_t raw[kIndexEntryBytes];
      index_entry_encode(e, raw);
      b.insert(b.end(), raw, raw + kIndexEntryBytes);
    }
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  auto put = [](CardText& t, int at, const std::string& s) { std::memcpy(t.data() + at, s.data(), s.size()); };
  write("phbook.cds", kPhoneBook, kFullPhoneBook, [&](int r, CardText& t, IndexEntry& e) {
    char name[24], number[16], id[16];
    std::snprintf(name, sizeof name, "%c%c Name %03d", 'A' + r / 26, 'a' + r % 26, r);
    std::snprintf(number, sizeof number, "555-%04d", r);
    std::snprintf(id, sizeof id, "%d", 100 + r);
    put(t, 0, name);
    put(t, 21, number);
    put(t, 63, id);
    put(t, kCardLineSize, "Notes of card " + std::to_string(r));
    e.key1 = name_key(std::span<const std::uint8_t>(t.data(), 20), nullptr);
    e.key2 = idcode_key(std::span<const std::uint8_t>(t.data() + 63, 9));
  });
  write("calndr.cds", kCalendar, calendar, [&](int r, CardText& t, IndexEntry& e) {
    DateTime when = date_make(1985, 5, 16, 9, 0) + static_cast<DateTime>(r) * 24 * 60;
    date_format(when, reinterpret_cast<char*>(t.data()), 20, FormatFull);
    put(t, 33, "Meeting " + std::to_string(r));
    e.key1 = name_key(std::span<const std::uint8_t>(t.data() + 31, 20), nullptr);
    e.key2 = when;
  });
}

// This thread's read(2) totals from /proc/thread-self/io. Taking a sample
// reads that file too; `own_bytes` and `own_calls` say how much, so the
// difference of two samples less the first one's own share is what the
// code in between read. `bytes` is -1 where the file does not exist.
struct ReadSample {
  long long bytes = -1;
  long long calls = 0;
  long long own_bytes = 0;
  long long own_calls = 0;
};

inline long long read_sample_field(const char* text, const char* name) {
  const char* p = std::strstr(text, name);
  return p ? std::atoll(p + std::strlen(name)) : -1;
}

inline ReadSample read_sample() {
  ReadSample s;
  int fd = ::open("/proc/thread-self/io", O_RDONLY);
  if (fd < 0) return s;
  char text[1024];
  int total = 0;
  for (;;) {
    ssize_t got = ::read(fd, text + total, sizeof text - 1 - static_cast<std::size_t>(total));
    ++s.own_calls;
    if (got <= 0) break;
    total += static_cast<int>(got);
  }
  ::close(fd);
  text[total] = '\0';
  s.own_bytes = total;
  s.bytes = read_sample_field(text, "rchar: ");
  s.calls = read_sample_field(text, "syscr: ");
  return s;
}

inline long long read_bytes_between(const ReadSample& a, const ReadSample& b) {
  return b.bytes - a.bytes - a.own_bytes;
}
inline long long read_calls_between(const ReadSample& a, const ReadSample& b) {
  return b.calls - a.calls - a.own_calls;
}
