// The .cds header, byte by byte: see cards/cds_format.h.
#include "cards/cds_format.h"

#include "pc/little_endian.h"

namespace {
// Converts the card file header between four words and 32 raw bytes; encoding and decoding must
// use the same offsets.
void put_word(CdsHeaderBytes& bytes, int offset, std::uint16_t value) {
  le16_put(&bytes[static_cast<std::size_t>(offset)], value);
}

std::uint16_t get_word(const CdsHeaderBytes& bytes, int offset) {
  return le16_get(&bytes[static_cast<std::size_t>(offset)]);
}
}  // namespace

CdsHeaderBytes cds_header_encode(const CdsHeader& header) {
  // Zero-filled first, so bytes 8 to 31 stay zero; 300 slots are stored as 2C 01.
  CdsHeaderBytes bytes{};
  put_word(bytes, 0, header.slots);
  put_word(bytes, 2, header.active);
  put_word(bytes, 4, header.removed);
  put_word(bytes, kCdsStateOffset, header.state);
  return bytes;
}

// The counts and state are returned as read, without a range check.
CdsHeader cds_header_decode(const CdsHeaderBytes& bytes) {
  CdsHeader header;
  header.slots = get_word(bytes, 0);
  header.active = get_word(bytes, 2);
  header.removed = get_word(bytes, 4);
  header.state = get_word(bytes, kCdsStateOffset);
  return header;
}
