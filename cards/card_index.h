// The shared card index: one table of at most 750 entries for all five
// card files.
//
// Data model. `g_index.entries[0 .. count-1]` holds ten lists in list order
// without gaps: list c (c = card file code) is the card file's active list
// in display order, list c + 1 its removed list, most recent first.
// `start[l]` is the table position of list l's first entry and
// `start[10] == count` the end of the last. Two tracked references,
// `undo` and `clipboard`, are table positions (-1 = none) that every
// insertion, removal and move keeps on their entry; a removed entry clears
// a reference to it.
//
// Index entry, 10 bytes on disk, little-endian (in memory a plain record;
// it is read and written byte by byte):
//
//   offset  width  field
//   0       4      key1 (signed)
//   4       4      key2
//   8       2      bit 0 speech recording; bits 1-15 record number 0..32767
//
// Invariants: 0 = start[0] <= start[1] <= ... <= start[10] = count <= 750.
// A list or position outside its range is a programming error: System
// Error 165 (detail: list * 1000 + position).
#pragma once
#include <array>
#include <cstdint>

inline constexpr int kIndexCapacity = 750;
inline constexpr int kIndexLists = 10;
inline constexpr int kIndexEntryBytes = 10;
inline constexpr int kSystemErrorIndexRange = 165;

struct IndexEntry {
  std::int32_t key1 = 0;
  std::uint32_t key2 = 0;
  std::uint16_t word = 0;  // speech bit and record number
};

inline int entry_record(const IndexEntry& e) { return e.word >> 1; }
inline bool entry_speech(const IndexEntry& e) { return (e.word & 1) != 0; }
inline void entry_set_record(IndexEntry& e, int record) {
  e.word = static_cast<std::uint16_t>((e.word & 1) | ((record & 0x7FFF) << 1));
}
inline void entry_set_speech(IndexEntry& e, bool speech) {
  e.word = static_cast<std::uint16_t>((e.word & 0xFFFE) | (speech ? 1 : 0));
}

void index_entry_encode(const IndexEntry& entry, std::uint8_t* out);  // 10 bytes
IndexEntry index_entry_decode(const std::uint8_t* in);

struct CardIndex {
  std::array<IndexEntry, kIndexCapacity> entries{};
  std::array<int, kIndexLists + 1> start{};
  int count = 0;
  int undo = -1;
  int clipboard = -1;
};

extern CardIndex g_index;

// Whether the index's invariants are checked as it changes
// (cards/index_check.h): on in every test (the harness) and from the
// start in a build without NDEBUG. index_reset leaves it alone.
struct IndexChecks {
#ifdef NDEBUG
  bool enabled = false;
#else
  bool enabled = true;
#endif
};
extern IndexChecks g_index_checks;

// True when the table's shape is broken: 0 = start[0] <= ... <= start[10]
// = count <= 750 does not hold.
bool index_shape_fault();

// Every list empty, no references.
void index_reset();

int index_length(int list);
// Table position of `pos` in `list` (pos may equal the length).
int index_position(int list, int pos);
IndexEntry& index_at(int list, int pos);

// Opens an entry at `pos` (0..length) of `list`; 0, or -1 when 750 entries
// are in use (nothing changes). The entry is zeroed.
int index_insert(int list, int pos);
// Removes the entry at `pos`; 0, or -1 when the list is empty.
int index_remove(int list, int pos);
// Moves the entry at pos_a of list_a to stand immediately before the entry
// that was at pos_b of list_b before the move (the end when pos_b was that
// list's length). Content and tracked references follow the entry.
void index_move(int list_a, int pos_a, int list_b, int pos_b);

// Entries in the active list of `code` (System Error 164 for a bad code).
int card_count(int code);
