// .spc files for the tests, built and read byte by byte, independently of
// the program's own encoding.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/test_card_fixture.h"

inline std::int32_t get32(const Bytes& b, std::size_t at) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b.at(at)) |
                                   (static_cast<std::uint32_t>(b.at(at + 1)) << 8) |
                                   (static_cast<std::uint32_t>(b.at(at + 2)) << 16) |
                                   (static_cast<std::uint32_t>(b.at(at + 3)) << 24));
}
inline void put32(Bytes& b, std::size_t at, std::int32_t value) {
  if (b.size() < at + 4) b.resize(at + 4);
  auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct SpcBlock {
  std::int32_t position;
  int count;
};

// The block table of a file on disk, read independently of the program.
inline std::vector<SpcBlock> disk_blocks(const Bytes& b) {
  std::vector<SpcBlock> blocks;
  auto add = [&](std::int32_t pos, int count) {
    if (count != 0) blocks.push_back({pos, count});
  };
  add(get32(b, 42), b.at(46));
  add(get32(b, 47), b.at(51));
  std::int32_t ext = get32(b, 52);
  if (ext != 0)
    for (std::size_t i = 0; i < 102; ++i) add(get32(b, static_cast<std::size_t>(ext) + 4 * i), b.at(static_cast<std::size_t>(ext) + 408 + i));
  return blocks;
}

// The positions of the entries of a file on disk, in sequence order.
inline std::vector<std::int32_t> disk_positions(const Bytes& b) {
  std::vector<std::int32_t> out;
  for (const SpcBlock& k : disk_blocks(b))
    for (int i = 0; i < k.count; ++i) out.push_back(get32(b, static_cast<std::size_t>(k.position + 12 * i)));
  return out;
}

struct SpcEntry {
  std::int32_t position, bytes, ticks;
};

// A .spc file: header, then block 0 (all entries in one block, at most 42)
// at offset 64, then `sound` from offset 576.
inline Bytes spc_bytes(const char* name, std::uint16_t compression, int erased, const std::vector<SpcEntry>& entries,
                const Bytes& sound = {}) {
  Bytes b(64, 0);
  put16(b, 0, compression);
  put16(b, 2, static_cast<std::uint16_t>(erased));
  put16(b, 4, static_cast<std::uint16_t>(entries.size() - static_cast<std::size_t>(erased)));
  std::memcpy(b.data() + 10, name, std::strlen(name));
  if (!entries.empty()) {
    put32(b, 42, 64);
    b[46] = static_cast<std::uint8_t>(entries.size());
  }
  b.resize(576, 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    put32(b, 64 + 12 * i, entries[i].position);
    put32(b, 68 + 12 * i, entries[i].bytes);
    put32(b, 72 + 12 * i, entries[i].ticks);
  }
  b.insert(b.end(), sound.begin(), sound.end());
  put32(b, 6, static_cast<std::int32_t>(b.size()));
  return b;
}

