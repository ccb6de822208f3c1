// Little-endian numbers in byte buffers: every file Ombrel reads or writes
// (cards, index, speech, configuration, WAV) stores its 16- and 32-bit
// numbers low byte first, and is read and written byte by byte through
// these, never by casting a struct onto the bytes.
#pragma once
#include <cstdint>

inline std::uint16_t le16_get(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t le32_get(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void le16_put(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void le32_put(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
