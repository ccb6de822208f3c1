// The .cds card file layout. All numbers are little-endian 16-bit words.
//
//   offset           size                 content
//   0                2                    n, the number of record slots
//   2                2                    entries in the active list
//   4                2                    entries in the removed list
//   6                2                    state: 0xFFFE closed cleanly; 0 open
//                                         (or not closed: a crash); 0x8001
//                                         re-check without the message; any
//                                         other value: an improper exit
//   8                24                   zero
//   32               n * 304              record slot r at 32 + r * 304, one
//                                         card text each
//   32 + n * 304     (active+removed)*10  the active list's index entries in
//                                         order, then the removed list's
//
// The file is never shortened: bytes after the index are left over from a
// longer earlier index or a disk-space test and are ignored. An empty card
// file is the 32-byte header alone.
#pragma once
#include <array>
#include <cstdint>

inline constexpr int kCdsHeaderSize = 32;
inline constexpr int kCdsSlotSize = 304;
inline constexpr int kCdsStateOffset = 6;
inline constexpr std::uint16_t kStateOpen = 0;
inline constexpr std::uint16_t kClosedCleanly = 0xFFFE;
inline constexpr std::uint16_t kRecheckSilently = 0x8001;
// A card file has at most 499 record slots (record numbers 0..498).
inline constexpr int kMaxSlots = 499;

struct CdsHeader {
  std::uint16_t slots = 0;
  std::uint16_t active = 0;
  std::uint16_t removed = 0;
  std::uint16_t state = 0;
};

using CdsHeaderBytes = std::array<std::uint8_t, kCdsHeaderSize>;

// The 32 header bytes: the four words, then 24 zero bytes.
CdsHeaderBytes cds_header_encode(const CdsHeader& header);
CdsHeader cds_header_decode(const CdsHeaderBytes& bytes);

constexpr std::int32_t cds_slot_offset(int record) { return kCdsHeaderSize + record * kCdsSlotSize; }
constexpr std::int32_t cds_index_offset(int slots) { return kCdsHeaderSize + slots * kCdsSlotSize; }
