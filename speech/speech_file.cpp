// Speech files and the entry store (see speech/speech_file.h).
#include "speech/speech_file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/card_text.h"
#include "cards/managed_file.h"
#include "core/screen.h"
#include "core/system_error.h"
#include "pc/drives.h"
#include "pc/little_endian.h"
#include "system/config.h"
#include "system/console_hooks.h"
#include "system/dos.h"

SpeechState g_speech;

namespace {

constexpr char kStoppedText[] = "  Stopped:00000 Marks:00000-00000";
constexpr int kStatusColumn = 47;
constexpr int kHalfBlock = kSpeechEntriesPerBlock / 2;  // 21

// The file's 32-bit numbers are signed.
std::int32_t get32(const std::uint8_t* p) { return static_cast<std::int32_t>(le32_get(p)); }
void put32(std::uint8_t* p, std::int32_t value) { le32_put(p, static_cast<std::uint32_t>(value)); }
// 32-bit sums wrap, as the file's numbers do, instead of overflowing.
std::int32_t add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

bool seek_to(int handle, std::int32_t position) {
  return position >= 0 && dos_lseek(handle, position, 0) == position;
}

// The file name of a base name: ".spc" added unless it has a dot.
void file_name_of(const char* name, char* out) {
  std::size_t length = std::strlen(name);
  if (length > kSpeechNameBytes - 1) length = kSpeechNameBytes - 1;
  std::memcpy(out, name, length);
  out[length] = '\0';
  if (std::strchr(out, '.') == nullptr) std::strcat(out, ".spc");
}

int entry_total(const SpeechFile& file) { return file.header.erased + file.header.live; }

// The highest block in use, -1 for none.
int last_block(const SpeechFile& file) {
  for (int k = kSpeechBlockCount - 1; k >= 0; --k)
    if (file.block_count[static_cast<std::size_t>(k)] != 0) return k;
  return -1;
}

// Absolute numbers run through the erased entries first and then the live ones. With 3 erased and
// 5 live, r = 0 is absolute 3, kLastEntry is 7 and any other negative r is 0. In an empty file
// kLastEntry gives -1, which load_block_of reports as damage.
int absolute_of(const SpeechFile& file, int r) {
  if (r == kLastEntry) return entry_total(file) - 1;
  if (r < 0) return 0;
  return file.header.erased + r;
}

void cache_empty(SpeechFile& file) {
  file.cache_first = 0;
  file.cache_end = 0;
  file.cache_block = -1;
  file.cache_stored_count = -1;
}

// The cache is as its block is on disk from now on.
void cache_is_stored(SpeechFile& file) {
  file.cache_stored = file.cache;
  file.cache_stored_count = file.cache_end - file.cache_first;
}

bool cache_unchanged(const SpeechFile& file) {
  const int count = file.cache_end - file.cache_first;
  if (count != file.cache_stored_count) return false;
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    const SpeechEntry& a = file.cache[i];
    const SpeechEntry& b = file.cache_stored[i];
    if (a.position != b.position || a.bytes != b.bytes || a.ticks != b.ticks) return false;
  }
  return true;
}

// Whether the header on disk refers to a block or table at `position`.
bool is_stored(const SpeechFile& file, std::int32_t position) {
  for (int i = 0; i < file.stored_count; ++i)
    if (file.stored[static_cast<std::size_t>(i)] == position) return true;
  return false;
}

// Writes a block or table that replaces one the header on disk refers to
// at a place of its own: a spare place, else 512 more bytes at the end of
// file. Its position, or -1 when the disk has no room for it.
std::int32_t new_place(SpeechFile& file, const std::uint8_t* bytes) {
  if (file.spare_count > 0) {
    std::int32_t position = file.spare[static_cast<std::size_t>(file.spare_count - 1)];
    if (seek_to(file.handle, position) && dos_write(file.handle, bytes, kSpeechBlockBytes) == kSpeechBlockBytes) {
      --file.spare_count;
      return position;
    }
  }
  std::int32_t position = file.header.end_of_file;
  if (!seek_to(file.handle, position) || dos_write(file.handle, bytes, kSpeechBlockBytes) != kSpeechBlockBytes)
    return -1;
  file.header.end_of_file = add32(position, kSpeechBlockBytes);
  return position;
}

// Writes the cached block back when it changed: where it is when no
// header on disk refers to it yet, else at a new place (where it is only
// when the disk has no room for one). False when the seek or the write did
// not go through.
bool cache_write_back(SpeechFile& file) {
  if (file.cache_block < 0 || file.cache_end == file.cache_first) return true;
  if (file.read_only || cache_unchanged(file)) return true;
  int count = file.cache_end - file.cache_first;
  std::array<std::uint8_t, kSpeechBlockBytes> bytes{};
  for (int i = 0; i < count; ++i)
    speech_entry_encode(file.cache[static_cast<std::size_t>(i)],
                        bytes.data() + i * kSpeechEntryBytes);
  std::int32_t& position = file.block_pos[static_cast<std::size_t>(file.cache_block)];
  if (is_stored(file, position)) {
    std::int32_t moved = new_place(file, bytes.data());
    if (moved >= 0) {
      position = moved;
      cache_is_stored(file);
      return true;
    }
  }
  if (!seek_to(file.handle, position)) return false;
  int length = count * kSpeechEntryBytes;
  if (dos_write(file.handle, bytes.data(), length) != length) return false;
  cache_is_stored(file);
  return true;
}

// The blocks and the extension table the header refers to become the
// stored ones (the header has just been read or written); places that it
// no longer refers to become spare.
void header_is_stored(SpeechFile& file) {
  std::array<std::int32_t, kSpeechBlockCount + 1> now{};
  int count = 0;
  for (std::size_t k = 0; k < kSpeechBlockCount; ++k)
    if (file.block_count[k] != 0) now[static_cast<std::size_t>(count++)] = file.block_pos[k];
  if (file.header.extension != 0) now[static_cast<std::size_t>(count++)] = file.header.extension;
  for (int i = 0; i < file.stored_count; ++i) {
    std::int32_t old = file.stored[static_cast<std::size_t>(i)];
    bool kept = false;
    for (int j = 0; j < count && !kept; ++j) kept = now[static_cast<std::size_t>(j)] == old;
    if (!kept && old >= kSpeechHeaderBytes && static_cast<std::int64_t>(old) + kSpeechBlockBytes <= file.header.end_of_file &&
        file.spare_count < static_cast<int>(file.spare.size()))
      file.spare[static_cast<std::size_t>(file.spare_count++)] = old;
  }
  file.stored = now;
  file.stored_count = count;
}

// Loads the block holding absolute entry a into the cache (damaged-file
// errors when the block table cannot supply it).
void load_block_of(SpeechFile& file, int a) {
  if (a >= file.cache_first && a < file.cache_end) return;
  if (!cache_write_back(file)) system_error(kSystemErrorSpeechWriteBack, 0);
  cache_empty(file);
  int total = 0;
  int k = 0;
  for (; k < kSpeechBlockCount; ++k) {
    int count = file.block_count[static_cast<std::size_t>(k)];
    if (total + count > a) break;
    total += count;
  }
  if (a < 0 || k >= kSpeechBlockCount) speech_damaged(file, kSpeechError177);
  int count = file.block_count[static_cast<std::size_t>(k)];
  if (!seek_to(file.handle, file.block_pos[static_cast<std::size_t>(k)]))
    speech_damaged(file, kSpeechError101);
  // A count the cache cannot hold is read as what it is: not a block.
  if (count > kSpeechEntriesPerBlock) speech_damaged(file, kSpeechError115);
  std::array<std::uint8_t, kSpeechBlockBytes> bytes{};
  int length = count * kSpeechEntryBytes;
  if (dos_read(file.handle, bytes.data(), length) != length) speech_damaged(file, kSpeechError115);
  for (int i = 0; i < count; ++i)
    file.cache[static_cast<std::size_t>(i)] = speech_entry_decode(bytes.data() + i * kSpeechEntryBytes);
  file.cache_first = total;
  file.cache_end = total + count;
  file.cache_block = k;
  cache_is_stored(file);
}

// Writes a fresh 512-byte block at the end of file holding `entries`; its
// position, or -1 after a failed seek or a short write.
std::int32_t append_block(SpeechFile& file, const SpeechEntry* entries, int count) {
  // The block is written at full size, zeros after the entries, so that it can later fill up in
  // place. end_of_file moves on only after a complete write, so a failed one leaves its space to
  // the next.
  std::array<std::uint8_t, kSpeechBlockBytes> bytes{};
  for (int i = 0; i < count; ++i) speech_entry_encode(entries[i], bytes.data() + i * kSpeechEntryBytes);
  std::int32_t position = file.header.end_of_file;
  if (!seek_to(file.handle, position)) return -1;
  if (dos_write(file.handle, bytes.data(), kSpeechBlockBytes) != kSpeechBlockBytes) return -1;
  file.header.end_of_file = add32(position, kSpeechBlockBytes);
  return position;
}

// Blocks 0 and 1 are kept in the header, so table place i stands for block i + 2: block 5 has its
// position at byte 12 and its count at kSpeechExtensionCountsAt + 3.
void extension_encode(const SpeechFile& file, std::uint8_t* out) {
  for (int i = 0; i < kSpeechExtensionBlocks; ++i) {
    put32(out + 4 * i, file.block_pos[static_cast<std::size_t>(i + 2)]);
    out[kSpeechExtensionCountsAt + i] = file.block_count[static_cast<std::size_t>(i + 2)];
  }
}

// Moves the marks for an entry that came in at r. An insert exactly at either mark widens the
// marked part: with marks 2 and 5, inserting at 2 or at 5 gives 2 and 6. The play point is not
// adjusted; that is left to the callers.
void after_insert(SpeechFile& file, int r) {
  if (r < 0) {
    ++file.header.erased;
    return;
  }
  ++file.header.live;
  if (r < file.mark_begin.entry) ++file.mark_begin.entry;
  if (r <= file.mark_end.entry) ++file.mark_end.entry;
}

// A point behind the deleted entry keeps its sound by moving down one; a point inside it goes to
// the start of the entry that takes its number.
void adjust_point_for_delete(SpeechPoint& point, int r) {
  if (r < point.entry) {
    --point.entry;
  } else if (r == point.entry) {
    point.byte_offset = 0;
    point.tick_offset = 0;
  }
}

void init_created_header(SpeechFile& file, const char* base) {
  file.header = SpeechHeader{};
  std::size_t length = std::strcspn(base, ".");
  if (length > kSpeechNameBytes - 1) length = kSpeechNameBytes - 1;
  std::memcpy(file.header.name, base, length);
}

// Closes a file's handle without writing anything; the slot becomes free.
void close_unwritten(SpeechFile& file) {
  if (file.handle >= 0) managed_close(file.handle);
  file = SpeechFile{};
}

// A damaged recording keeps every entry that reads whole: a block that
// lies past the end of the file (or counts more than 42 entries) is lost,
// and so is an entry whose sound does not lie whole inside the file, or
// that the header does not count; so are the blocks of an extension table
// that cannot be read. When anything is lost, the entries kept
// are written as new blocks at the end of file and made the file's by a
// new header (the damaged blocks are left as they are). 0, or -1 when
// the repair cannot be written (the disk is full).
int salvage(SpeechFile& file, bool table_lost) {
  const std::int32_t size = dos_lseek(file.handle, 0, 2);
  if (size < 0) return -1;
  const int erased = file.header.erased;
  const int total = entry_total(file);
  std::vector<SpeechEntry> kept;
  int kept_erased = 0;
  bool lost = table_lost;
  int a = 0;
  std::array<std::uint8_t, kSpeechBlockBytes> bytes{};
  for (std::size_t k = 0; k < kSpeechBlockCount; ++k) {
    const int count = file.block_count[k];
    if (count == 0) continue;
    const std::int64_t at = file.block_pos[k];
    const int length = count * kSpeechEntryBytes;
    if (count > kSpeechEntriesPerBlock || at < kSpeechHeaderBytes || at + length > size ||
        !seek_to(file.handle, static_cast<std::int32_t>(at)) || dos_read(file.handle, bytes.data(), length) != length) {
      lost = true;
      a += count;
      continue;
    }
    for (int i = 0; i < count; ++i, ++a) {
      const SpeechEntry e = speech_entry_decode(bytes.data() + i * kSpeechEntryBytes);
      const bool whole = e.position < 0 || (e.bytes >= 0 && e.ticks >= 0 &&
                                            static_cast<std::int64_t>(e.position) + e.bytes <= size);
      if (a >= total || !whole) {
        lost = true;
        continue;
      }
      kept.push_back(e);
      if (a < erased) ++kept_erased;
    }
  }
  if (a < total) lost = true;
  // New blocks go at the end of the file as it is: a header that names an
  // end past it (a damaged or foreign file) would place them far out and
  // leave a sparse file of that size behind.
  if (file.header.end_of_file > size) file.header.end_of_file = size;
  if (!lost) return 0;

  file.block_pos.fill(0);
  file.block_count.fill(0);
  file.header.extension = 0;
  file.header.end_of_file = size;
  std::size_t next = 0;
  for (std::size_t k = 0; next < kept.size(); ++k) {
    const std::size_t count = std::min<std::size_t>(kSpeechEntriesPerBlock, kept.size() - next);
    std::int32_t position = append_block(file, kept.data() + next, static_cast<int>(count));
    if (position < 0) return -1;
    file.block_pos[k] = position;
    file.block_count[k] = static_cast<std::uint8_t>(count);
    next += count;
  }
  if (file.block_count[2] != 0) {
    std::array<std::uint8_t, kSpeechBlockBytes> table{};
    extension_encode(file, table.data());
    std::int32_t position = append_block(file, nullptr, 0);
    if (position < 0) return -1;
    file.header.extension = position;
    file.extension_stored.fill(0xFF);  // written by the commit below
  }
  file.header.erased = static_cast<std::uint16_t>(kept_erased);
  file.header.live = static_cast<std::uint16_t>(kept.size() - static_cast<std::size_t>(kept_erased));
  file.dirty = true;
  cache_empty(file);
  // The damaged places are not taken again: they may lie inside sound.
  file.stored_count = 0;
  speech_commit(file);
  return 0;
}

bool copy_stop_requested() {
  if (break_poll() != 0) return true;
  return g_speech.esc_waiting != nullptr && g_speech.esc_waiting();
}

}  // namespace

void speech_header_encode(const SpeechHeader& h, std::uint8_t* out) {
  std::memset(out, 0, kSpeechHeaderBytes);
  le16_put(out + kSpcCompression, h.compression);
  le16_put(out + kSpcErased, h.erased);
  le16_put(out + kSpcLive, h.live);
  put32(out + kSpcEndOfFile, h.end_of_file);
  std::memcpy(out + kSpcName, h.name, kSpeechNameBytes);
  out[kSpcName + kSpeechNameBytes - 1] = 0;
  put32(out + kSpcBlock0, h.block0);
  out[kSpcCount0] = h.count0;
  put32(out + kSpcBlock1, h.block1);
  out[kSpcCount1] = h.count1;
  put32(out + kSpcExtension, h.extension);
}

SpeechHeader speech_header_decode(const std::uint8_t* in) {
  SpeechHeader h;
  h.compression = le16_get(in + kSpcCompression);
  h.erased = le16_get(in + kSpcErased);
  h.live = le16_get(in + kSpcLive);
  h.end_of_file = get32(in + kSpcEndOfFile);
  std::memcpy(h.name, in + kSpcName, kSpeechNameBytes);
  h.name[kSpeechNameBytes - 1] = '\0';
  h.block0 = get32(in + kSpcBlock0);
  h.count0 = in[kSpcCount0];
  h.block1 = get32(in + kSpcBlock1);
  h.count1 = in[kSpcCount1];
  h.extension = get32(in + kSpcExtension);
  return h;
}

void speech_entry_encode(const SpeechEntry& e, std::uint8_t* out) {
  put32(out, e.position);
  put32(out + 4, e.bytes);
  put32(out + 8, e.ticks);
}

SpeechEntry speech_entry_decode(const std::uint8_t* in) {
  return SpeechEntry{get32(in), get32(in + 4), get32(in + 8)};
}

// Clears the state only: handles are not closed and cached entries not written, so
// speech_close_all has to come first when recordings are open.
void speech_reset() { g_speech = SpeechState{}; }

// The bytes speech_walk steps over for one tick of sound. An unknown compression counts as 81 and
// none gives 0, so a walk always moves on.
int speech_frame_size(int compression) {
  switch (compression) {
    case 0: return 31;
    case 1: return 61;
    case 2: return 81;
    case 3: return 41;
    case 4: return 2;
    default: return 81;
  }
}

void speech_name(const IndexEntry& entry, int code, char* out) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  const char* prefix = kCardSpeechPrefixes[static_cast<std::size_t>((code / 2) % kCardFileCount)];
  std::memcpy(out, prefix, 6);
  // The record number plus 1, in two base 32 digits: record 40 gives 41, which is 1 * 32 + 9, and
  // the name ends in "19". The digits wrap at 1024, so records 0 to 1023 have names of their own,
  // the last of them "00".
  int m = entry_record(entry) + 1;
  out[6] = kDigits[(m / 32) % 32];
  out[7] = kDigits[m % 32];
  out[8] = '\0';
}

int speech_raw_open(SpeechFile& file, const char* name, int access, int mode, SpeechPlace place) {
  file = SpeechFile{};
  // A host directory outside the drives holds files to read only.
  const bool host = place.host_directory != nullptr;
  if (host && ((access & 3) != 0 || mode != SpeechRaw::kOpenOnly)) return SpeechRaw::kFailed;
  const DirKind kind = place.kind;
  std::size_t length = std::strlen(name);
  if (length > kSpeechNameBytes - 1) length = kSpeechNameBytes - 1;
  std::memcpy(file.name, name, length);
  file.read_only = (access & 3) == 0;
  char file_name[kSpeechNameBytes + 4];
  file_name_of(file.name, file_name);

  bool created = false;
  if (host) {
    std::string path = place.host_directory;
    if (path.empty() || path.back() != '/') path += '/';
    managed_open_host((path + file_name).c_str(), &file.handle);
  } else if (mode != SpeechRaw::kCreate) {
    managed_open(file_name, access, kind, &file.handle);
  }
  // A file that is there but refuses the access asked for is left as it
  // is: never created over, never deleted.
  if (file.handle < 0 && !host && mode != SpeechRaw::kCreate && dos_error() == kDosErrAccessDenied) {
    file = SpeechFile{};
    return SpeechRaw::kProtected;
  }
  if (file.handle < 0) {
    if (mode == SpeechRaw::kOpenOnly) {
      file = SpeechFile{};
      return SpeechRaw::kMissing;
    }
    managed_create(file_name, access, kind, &file.handle);
    created = true;
    if (file.handle < 0 && dos_error() == kDosErrAccessDenied) {
      file = SpeechFile{};
      return SpeechRaw::kProtected;
    }
  }
  if (file.handle < 0) {
    if (!file.read_only) managed_delete(file_name, kind);
    file = SpeechFile{};
    return SpeechRaw::kFailed;
  }

  // A file whose header or extension table cannot be read: deleted when it
  // is only to be played, begun anew otherwise. The prompts file is never
  // deleted.
  auto unreadable = [&]() -> bool {
    if (mode == SpeechRaw::kOpenOnly) {
      bool read_only = file.read_only;
      close_unwritten(file);
      if (!read_only) managed_delete(file_name, kind);
      return true;
    }
    dos_lseek(file.handle, 0, 0);
    created = true;
    return false;
  };

  std::uint8_t bytes[kSpeechBlockBytes];
  bool table_lost = false;
  if (!created) {
    if (dos_read(file.handle, bytes, kSpeechHeaderBytes) != kSpeechHeaderBytes) {
      if (unreadable()) return SpeechRaw::kMissing;
    } else {
      file.header = speech_header_decode(bytes);
    }
  }
  for (;;) {
    if (created) {
      init_created_header(file, file.name);
      speech_header_encode(file.header, bytes);
      if (!seek_to(file.handle, 0) ||
          dos_write(file.handle, bytes, kSpeechHeaderBytes) != kSpeechHeaderBytes) {
        close_unwritten(file);
        managed_delete(file_name, kind);
        return SpeechRaw::kFailed;
      }
    }
    cache_empty(file);
    file.block_pos.fill(0);
    file.block_count.fill(0);
    file.dirty = false;
    file.block_pos[0] = file.header.block0;
    file.block_count[0] = file.header.count0;
    file.block_pos[1] = file.header.block1;
    file.block_count[1] = file.header.count1;
    if (file.header.extension == 0) break;
    if (!seek_to(file.handle, file.header.extension))
      system_error(kSystemErrorSpeechExtensionSeek, 0);
    constexpr int kTableBytes = kSpeechExtensionCountsAt + kSpeechExtensionBlocks;
    if (dos_read(file.handle, bytes, kTableBytes) != kTableBytes) {
      // A card's recording keeps what blocks 0 and 1 hold (salvage).
      if (!file.read_only) {
        table_lost = true;
        break;
      }
      if (unreadable()) return SpeechRaw::kMissing;
      continue;  // begun anew: header written, no blocks
    }
    for (int i = 0; i < kSpeechExtensionBlocks; ++i) {
      file.block_pos[static_cast<std::size_t>(i + 2)] = get32(bytes + 4 * i);
      file.block_count[static_cast<std::size_t>(i + 2)] = bytes[kSpeechExtensionCountsAt + i];
    }
    extension_encode(file, file.extension_stored.data());
    break;
  }
  header_is_stored(file);
  if (!created && !file.read_only && salvage(file, table_lost) != 0) {
    close_unwritten(file);
    return SpeechRaw::kMissing;
  }
  if (entry_total(file) > 0) load_block_of(file, 0);
  return created ? SpeechRaw::kCreated : SpeechRaw::kExisting;
}

// The pointer is good only until a call that loads another block or shifts entries, so callers
// copy what they need to keep. Whoever changes an entry through it must see that dirty is set,
// because speech_close writes nothing for a file that is not dirty.
SpeechEntry* speech_entry(SpeechFile& file, int r) {
  int a = absolute_of(file, r);
  load_block_of(file, a);
  return &file.cache[static_cast<std::size_t>(a - file.cache_first)];
}

SpeechEntry* speech_insert(SpeechFile& file, int r) {
  // A file opened for reading is not changed (nothing would write it).
  if (file.read_only) return nullptr;
  file.dirty = true;
  int e = entry_total(file);
  int a = r < 0 ? 0 : file.header.erased + r;
  if (a > e) system_error(kSystemErrorSpeechInsertRange, r);
  for (;;) {
    int last = last_block(file);
    if (last < 0) {
      // No block at all: block 0 is the new one.
      SpeechEntry blank{};
      std::int32_t position = append_block(file, &blank, 1);
      if (position < 0) return nullptr;
      if (!cache_write_back(file)) system_error(kSystemErrorSpeechWriteBack, 0);
      file.block_pos[0] = position;
      file.block_count[0] = 1;
      file.cache[0] = blank;
      file.cache_first = a;
      file.cache_end = a + 1;
      file.cache_block = 0;
      file.cache_stored_count = -1;
      after_insert(file, r);
      return &file.cache[0];
    }
    load_block_of(file, a == e && a > 0 ? a - 1 : a);
    int k = file.cache_block;
    int count = file.cache_end - file.cache_first;
    int i = a - file.cache_first;
    if (count < kSpeechEntriesPerBlock) {
      for (int j = count; j > i; --j)
        file.cache[static_cast<std::size_t>(j)] = file.cache[static_cast<std::size_t>(j - 1)];
      ++file.block_count[static_cast<std::size_t>(k)];
      ++file.cache_end;
      after_insert(file, r);
      return &file.cache[static_cast<std::size_t>(i)];
    }
    // The block is full.
    if (last == kSpeechBlockCount - 1) return nullptr;
    if (last >= 1 && file.header.extension == 0) {
      std::array<std::uint8_t, kSpeechBlockBytes> table{};
      extension_encode(file, table.data());
      std::int32_t position = file.header.end_of_file;
      if (!seek_to(file.handle, position) ||
          dos_write(file.handle, table.data(), kSpeechBlockBytes) != kSpeechBlockBytes)
        return nullptr;
      file.header.extension = position;
      file.header.end_of_file = add32(position, kSpeechBlockBytes);
      std::copy(table.begin(), table.end(), file.extension_stored.begin());
    }
    if (i == count && k == last) {
      // Appending after the last block: a new block whose first entry is
      // the new one.
      SpeechEntry blank{};
      std::int32_t position = append_block(file, &blank, 1);
      if (position < 0) return nullptr;
      if (!cache_write_back(file)) system_error(kSystemErrorSpeechWriteBack, 0);
      auto next = static_cast<std::size_t>(last + 1);
      file.block_pos[next] = position;
      file.block_count[next] = 1;
      file.cache[0] = blank;
      file.cache_first = a;
      file.cache_end = a + 1;
      file.cache_block = last + 1;
      file.cache_stored_count = -1;
      after_insert(file, r);
      return &file.cache[0];
    }
    // Inside a full block: its second half moves to a new block after it,
    // and the insertion starts again in whichever half holds the point.
    std::int32_t position = append_block(file, &file.cache[kHalfBlock], kHalfBlock);
    if (position < 0) return nullptr;
    for (int j = last; j > k; --j) {
      file.block_pos[static_cast<std::size_t>(j + 1)] = file.block_pos[static_cast<std::size_t>(j)];
      file.block_count[static_cast<std::size_t>(j + 1)] = file.block_count[static_cast<std::size_t>(j)];
    }
    file.block_pos[static_cast<std::size_t>(k + 1)] = position;
    file.block_count[static_cast<std::size_t>(k + 1)] = kHalfBlock;
    file.block_count[static_cast<std::size_t>(k)] = kHalfBlock;
    file.cache_end = file.cache_first + kHalfBlock;
  }
}

void speech_delete(SpeechFile& file, int r) {
  file.dirty = true;
  int e = entry_total(file);
  int a = absolute_of(file, r);
  if (a < 0 || a >= e) system_error(kSystemErrorSpeechDeleteRange, r);
  if (a >= file.header.erased) {
    int rel = a - file.header.erased;
    --file.header.live;
    adjust_point_for_delete(file.mark_begin, rel);
    adjust_point_for_delete(file.mark_end, rel);
  } else {
    --file.header.erased;
  }
  load_block_of(file, a);
  int k = file.cache_block;
  int count = file.cache_end - file.cache_first;
  if (count == 1) {
    // A block that loses its only entry leaves the table, and the later blocks move down one
    // place. The cache is then emptied without a write, since its block number now stands for
    // another block. end_of_file is not lowered.
    for (int j = k; j < kSpeechBlockCount - 1; ++j) {
      file.block_pos[static_cast<std::size_t>(j)] = file.block_pos[static_cast<std::size_t>(j + 1)];
      file.block_count[static_cast<std::size_t>(j)] = file.block_count[static_cast<std::size_t>(j + 1)];
    }
    file.block_pos[kSpeechBlockCount - 1] = 0;
    file.block_count[kSpeechBlockCount - 1] = 0;
    cache_empty(file);
    return;
  }
  for (int j = a - file.cache_first; j < count - 1; ++j)
    file.cache[static_cast<std::size_t>(j)] = file.cache[static_cast<std::size_t>(j + 1)];
  --file.block_count[static_cast<std::size_t>(k)];
  --file.cache_end;
}

int speech_split(SpeechFile& file, int r, std::int32_t byte_offset, std::int32_t tick_offset) {
  // At offset 0 the point is an entry boundary already, and a placeholder has no sound to cut, so
  // both give back r with nothing inserted.
  if (byte_offset == 0) return r;
  SpeechEntry whole = *speech_entry(file, r);
  if (whole.position < 0) return r;
  // Cutting an entry at position 1000 with 300 bytes and 50 ticks at byte 100, tick 20, gives
  // 1000, 100, 20 and 1100, 200, 30; the sound itself stays where it is. When there is no room the
  // entry is still whole.
  SpeechEntry* tail = speech_insert(file, r + 1);
  if (tail == nullptr) return -1;
  *tail = SpeechEntry{add32(whole.position, byte_offset), add32(whole.bytes, -byte_offset),
                      add32(whole.ticks, -tick_offset)};
  // Looked up again, because the insert may have shifted the entry or loaded another block.
  SpeechEntry* head = speech_entry(file, r);
  head->bytes = byte_offset;
  head->ticks = tick_offset;
  return r + 1;
}

// Note that end comes before start. Entry end itself is not counted, and an end at or before start
// gives 0.
std::int32_t speech_ticks(SpeechFile& file, int end, int start) {
  std::int32_t sum = 0;
  for (int r = start; r < end; ++r) {
    const SpeechEntry* e = speech_entry(file, r);
    if (e->position >= 0) sum = add32(sum, e->ticks);
  }
  return sum;
}

// Steps through coded sound from position: a byte with bit 7 set stands for a frame of one tick,
// any other for silence of 0 to 15 ticks in its low four bits. Returns the bytes moved, negative
// when going back, and puts the ticks, signed alike, in walked.
std::int32_t speech_walk(SpeechFile& file, std::int32_t position, std::int32_t ticks,
                         std::int32_t& walked) {
  const int frame = speech_frame_size(file.header.compression);
  std::uint8_t window[256];
  std::int32_t window_start = 0;
  int window_length = 0;
  // The byte at p, reloading the window forwards from p or backwards to end
  // at p.
  auto byte_at = [&](std::int32_t p, bool forwards) -> std::uint8_t {
    // Going back, the window is placed to end at p, so that the bytes needed next are already in
    // it; near the start of the file it begins at 0.
    if (p < window_start || p >= window_start + window_length) {
      std::int32_t start = forwards ? p : p - 255;
      if (start < 0) start = 0;
      if (!seek_to(file.handle, start)) system_error(kSystemErrorSpeechWalkSeek, 0);
      int got = dos_read(file.handle, window, static_cast<int>(sizeof window));
      if (got <= 0 || p >= start + got) system_error(kSystemErrorSpeechWalkRead, 0);
      window_start = start;
      window_length = got;
    }
    return window[static_cast<std::size_t>(p - window_start)];
  };
  std::int32_t at = position;
  std::int64_t covered = 0;
  if (ticks >= 0) {
    // A silence byte cannot be divided, so the walk may overshoot: 10 ticks over 8 frames of 31
    // bytes and a silence of 5 cover 13 ticks and move 249 bytes.
    while (covered < ticks) {
      std::uint8_t b = byte_at(at, true);
      if (b & 0x80) {
        at += frame;
        covered += 1;
      } else {
        at += 1;
        covered += b & 0x0F;
      }
    }
  } else {
    std::int64_t want = -static_cast<std::int64_t>(ticks);
    while (covered < want && at > 0) {
      // The byte before at decides here, so stepping back over a frame needs bit 7 set in its last
      // byte, not only in its first.
      std::uint8_t b = byte_at(at - 1, false);
      if (b & 0x80) {
        at = at > frame ? at - frame : 0;
        covered += 1;
      } else {
        at -= 1;
        covered += b & 0x0F;
      }
    }
    covered = -covered;
  }
  walked = static_cast<std::int32_t>(covered);
  return at - position;
}

int speech_copy(SpeechFile& source, int source_r, SpeechFile& dest, int dest_r, int count, int erased_depth) {
  if (count <= 0) return 0;
  if (speech_insert(dest, dest_r) == nullptr) return -1;
  // The new entry's block stays the cached one, so no block is written at
  // the end of file while the sound is appended there.
  SpeechEntry* first = speech_entry(dest, dest_r);
  std::int32_t start = dest.header.end_of_file;
  if (!seek_to(dest.handle, start)) system_error(kSystemErrorSpeechCopyDestSeek, 0);
  *first = SpeechEntry{start, 0, 0};
  wait_enter();

  static std::uint8_t piece[kSpeechPieceBytes];
  std::int32_t bytes = 0;
  std::int32_t ticks = 0;
  int result = 0;
  bool erased = source_r < 0;
  std::uint16_t saved_erased = source.header.erased;
  std::uint16_t saved_live = source.header.live;
  if (erased) {
    source.header.live = static_cast<std::uint16_t>(source.header.live + source.header.erased);
    source.header.erased = 0;
  }
  bool stop = false;
  for (int i = 0; i < count && !stop; ++i) {
    int r = erased ? erased_depth + count - 1 - i : source_r + i;
    SpeechEntry entry = *speech_entry(source, r);
    if (entry.position < 0) continue;
    std::int32_t offset = 0;
    std::int32_t length = entry.bytes < 0 ? 0 : entry.bytes;
    bool whole = true;
    while (offset < length) {
      int n = length - offset > kSpeechPieceBytes ? kSpeechPieceBytes : static_cast<int>(length - offset);
      if (!seek_to(source.handle, add32(entry.position, offset)))
        system_error(kSystemErrorSpeechCopySourceSeek, 0);
      if (dos_read(source.handle, piece, n) != n) system_error(kSystemErrorSpeechCopyRead, 0);
      if (!seek_to(dest.handle, dest.header.end_of_file))
        system_error(kSystemErrorSpeechCopyDestSeek, 0);
      if (dos_write(dest.handle, piece, n) != n) {
        result = -1;
        stop = true;
        whole = false;
        break;
      }
      dest.header.end_of_file = add32(dest.header.end_of_file, n);
      offset += n;
      if (offset < length && copy_stop_requested()) {
        stop = true;
        whole = false;
        break;
      }
    }
    // An entry counts in the new one only once all of its sound is there.
    if (whole) {
      bytes = add32(bytes, length);
      ticks = add32(ticks, entry.ticks);
      if (copy_stop_requested()) stop = true;
    }
  }
  if (erased) {
    source.header.erased = saved_erased;
    source.header.live = saved_live;
  }
  SpeechEntry* made = speech_entry(dest, dest_r);
  made->bytes = bytes;
  made->ticks = ticks;
  dest.dirty = true;
  wait_leave();
  return result;
}

void speech_counters(SpeechFile& file) {
  wait_enter();
  const int n = file.header.live;
  std::int32_t sum = 0;
  std::int32_t at_play = 0;
  std::int32_t at_begin = 0;
  std::int32_t at_end = 0;
  // Called before entry r is added, so it notes the ticks in front of that entry. With entries of
  // 100, 50 and 80 ticks, origin 0 and the play point at tick 10 of entry 2, play_ticks is 160 and
  // total_ticks 230.
  auto record = [&](int r) {
    if (r == file.play.entry) at_play = sum;
    if (r == file.mark_begin.entry) at_begin = sum;
    if (r == file.mark_end.entry) at_end = sum;
  };
  // The sum starts at origin, so a point in an earlier entry is left with its own tick offset
  // alone.
  for (int r = file.origin; r < n; ++r) {
    record(r);
    const SpeechEntry* e = speech_entry(file, r);
    if (e->position >= 0) sum = add32(sum, e->ticks);
  }
  // A point at or after the end counts the whole recording.
  if (file.play.entry >= n) at_play = sum;
  if (file.mark_begin.entry >= n) at_begin = sum;
  if (file.mark_end.entry >= n) at_end = sum;
  file.total_ticks = sum;
  file.play_ticks = add32(at_play, file.play.tick_offset);
  file.mark_begin_ticks = add32(at_begin, file.mark_begin.tick_offset);
  file.mark_end_ticks = add32(at_end, file.mark_end.tick_offset);
  file.pending_seek = 0;
  g_speech.counters_changed = true;
  wait_leave();
}

void speech_commit(SpeechFile& file) {
  if (file.name[0] == '\0' || !file.dirty || file.read_only) return;
  // 1. The entries: the cached block, at a new place when the header on
  // disk refers to its old one (the other blocks went the same way when
  // they left the cache).
  if (!cache_write_back(file)) system_error(kSystemErrorSpeechCloseCache, 0);
  // 2. The extension table, the same way, when it changed.
  if (file.header.extension != 0) {
    std::array<std::uint8_t, kSpeechBlockBytes> table{};
    extension_encode(file, table.data());
    if (table != file.extension_stored) {
      std::int32_t moved = is_stored(file, file.header.extension) ? new_place(file, table.data()) : -1;
      if (moved >= 0) {
        file.header.extension = moved;
      } else {
        if (!seek_to(file.handle, file.header.extension))
          system_error(kSystemErrorSpeechCloseExtension, 1);
        if (dos_write(file.handle, table.data(), kSpeechExtensionCountsAt) != kSpeechExtensionCountsAt)
          system_error(kSystemErrorSpeechCloseExtension, 2);
        if (dos_write(file.handle, table.data() + kSpeechExtensionCountsAt, kSpeechExtensionBlocks) !=
            kSpeechExtensionBlocks)
          system_error(kSystemErrorSpeechCloseExtension, 3);
      }
      file.extension_stored = table;
    }
  }
  // 3. The header, in one write: from here on the file is the new one.
  file.header.block0 = file.block_pos[0];
  file.header.count0 = file.block_count[0];
  file.header.block1 = file.block_pos[1];
  file.header.count1 = file.block_count[1];
  std::uint8_t bytes[kSpeechHeaderBytes];
  speech_header_encode(file.header, bytes);
  if (!seek_to(file.handle, 0) || dos_write(file.handle, bytes, kSpeechHeaderBytes) != kSpeechHeaderBytes)
    system_error(kSystemErrorSpeechCloseHeader, 0);
  header_is_stored(file);
  file.dirty = false;
}

void speech_close(SpeechFile& file) {
  if (file.name[0] == '\0') return;
  speech_commit(file);
  int handle = file.handle;
  file = SpeechFile{};
  if (handle >= 0 && managed_close(handle) != 0) system_error(kSystemErrorSpeechCloseFile, 0);
}

void speech_close_all() {
  for (SpeechFile& slot : g_speech.slot) speech_close(slot);
}

void speech_make_recent(SpeechFile& file) {
  // next_slot names the slot to be replaced next, so it is pointed at the other one. A file in
  // neither slot changes nothing.
  if (&file == &g_speech.slot[0]) g_speech.next_slot = 1;
  else if (&file == &g_speech.slot[1]) g_speech.next_slot = 0;
}

SpeechFile* speech_open(CardFile* card_file, int request) {
  if (card_file == nullptr) {
    speech_close_all();
    return nullptr;
  }
  g_speech.open_protected = false;
  const int code = card_file->code;
  if (card_file->front < 0 || card_file->front >= card_count(code)) return nullptr;
  IndexEntry& entry = index_at(code, card_file->front);
  bool newly = false;
  if (!entry_speech(entry)) {
    if (request != kSpeechOpenRecord) return nullptr;
    entry_set_speech(entry, true);
    newly = true;
  }
  char name[kSpeechNameBytes];
  speech_name(entry, code, name);
  SpeechFile* file = nullptr;
  for (SpeechFile& slot : g_speech.slot) {
    if (slot.name[0] == '\0' || std::strcmp(slot.name, name) != 0) continue;
    // A card without a recording starts an empty one: a slot still open
    // under its name holds the recording of a card that had its record
    // before (removed, and its record given to this card), which the file
    // created below replaces.
    if (newly) close_unwritten(slot);
    else file = &slot;
  }
  if (request == kSpeechCloseCard) {
    if (file == nullptr) return nullptr;
    int handle = file->handle;
    *file = SpeechFile{};
    if (handle >= 0 && managed_close(handle) != 0) system_error(kSystemErrorSpeechCardClose, 0);
    return nullptr;
  }
  bool opened_now = false;
  if (file == nullptr) {
    file = &g_speech.slot[static_cast<std::size_t>(g_speech.next_slot)];
    g_speech.next_slot ^= 1;
    speech_close(*file);
    int mode = request == kSpeechOpenPlay ? SpeechRaw::kOpenOnly : (newly ? SpeechRaw::kCreate : SpeechRaw::kOpenOrCreate);
    int result = speech_raw_open(*file, name, 2, mode);
    // A write-protected recording of this card is opened for reading: it
    // plays, and what would change it is refused.
    if (result == SpeechRaw::kProtected && !newly) result = speech_raw_open(*file, name, 0, SpeechRaw::kOpenOnly);
    if (result < 0) {
      g_speech.open_protected = result == SpeechRaw::kProtected;
      *file = SpeechFile{};
      // A recording that is there but could not be opened stays the card's.
      if (newly || !g_speech.open_protected) entry_set_speech(entry, false);
      return nullptr;
    }
    if (result == SpeechRaw::kCreated) {
      bool low = (g_config.compression_bits >> (code / 2)) & 1;
      file->header.compression = low ? 4 : 0;
      file->dirty = true;
    }
    // The card's mark that it has a recording goes to the card file once
    // its file is new (a removed card's file of this name is emptied by
    // now): a kill after the recording is written then finds the card
    // with its recording, rather than without one, whose next recording
    // would begin the file anew.
    if (newly && g_card_files.open[static_cast<std::size_t>(card_code_index(code))]) card_file_flush(*card_file, false);
    opened_now = true;
  }
  file->play = SpeechPoint{};
  file->mark_begin = SpeechPoint{};
  file->mark_end = SpeechPoint{file->header.live, 0, 0};
  for (int r = 0; r < file->header.live; ++r) {
    if (speech_entry(*file, r)->position < 0) {
      file->mark_end.entry = r;
      break;
    }
  }
  if (opened_now) file->erased_by_last_erase = 0;
  screen_write(kRowStatus, kStatusColumn, kStoppedText);
  speech_counters(*file);
  return file;
}

void speech_discard(const IndexEntry& entry, int code) {
  char name[kSpeechNameBytes];
  speech_name(entry, code, name);
  // An open copy is closed unwritten before the file is deleted, so that no later speech_close
  // writes to it. The card's speech flag is left to the caller.
  for (SpeechFile& slot : g_speech.slot)
    if (slot.name[0] != '\0' && std::strcmp(slot.name, name) == 0) close_unwritten(slot);
  char file_name[kSpeechNameBytes + 4];
  file_name_of(name, file_name);
  managed_delete(file_name, DirKind::kSpeech);
}

void speech_damaged(SpeechFile& file, const char* message) {
  char name[kSpeechNameBytes] = {};
  const bool repairable = !file.read_only && file.name[0] != '\0';
  if (repairable) std::memcpy(name, file.name, sizeof name);
  // The damaged file is not written back: it is opened again below.
  close_unwritten(file);
  for (SpeechFile& slot : g_speech.slot) speech_close(slot);
  if (repairable) {
    // Opening it keeps every entry that reads whole (salvage) and writes
    // that down; a file with nothing readable in its header goes.
    SpeechFile again;
    if (speech_raw_open(again, name, 2, SpeechRaw::kOpenOnly) >= 0) close_unwritten(again);
  }
  system_error(kSystemErrorMessage, static_cast<int>(std::strlen(message)), message);
}
