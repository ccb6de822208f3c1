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
#include <fstream>
#include <string>
#include <vector>

#include "cards/card_index.h"
#include "cards/card_text.h"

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
