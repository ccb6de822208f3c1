// Speech files: the stored form of a card's recording and the entry store
// that recording, playback and editing work on.
//
// A recording is a stream of sound bytes plus an ordered list of entries,
// each naming one contiguous run of sound bytes in the file. Editing never
// moves sound bytes: it splits, reorders, erases and restores entries.
// Erased entries stay at the front of the same list (undo, cut and paste,
// and free space that later recordings reuse).
//
// Time unit: one tick of the PC timer (1/18.2 s). Whole seconds are shown
// as (ticks + 9) / 18.
//
// Sound byte stream. An item is either a sound frame of `frame_size` bytes
// (first byte 0x80 + note code, middle bytes 0, last byte 0x80; with a frame
// size of 2 the note byte and 0x80), 1 tick, or a silence byte n (1..12),
// n ticks. Both ends of a frame have bit 7 set and a silence byte has it
// clear, so the stream walks forwards (first byte of an item) and backwards
// (last byte); a silence byte walks as (byte & 0x0F) ticks.
//
//   compression code   0   1   2   3   4   other
//   frame size        31  61  81  41   2   81
//
// File format (all numbers little-endian, read and written byte by byte;
// positions are byte offsets from the start of the file):
//
//   offset         size  content
//   0              64    header
//   anywhere after 512   entry blocks (42 entries of 12 bytes, 8 spare)
//   anywhere after 512   extension table (only with more than two blocks)
//   anywhere after any   sound byte runs, one contiguous run per entry
//
// Header, 64 bytes:
//
//   offset  width  field
//   0       2      compression code
//   2       2      erased count h (erased entries at the front)
//   4       2      live count n (entries of the recording)
//   6       4      end of file: where the next block or sound run goes (64
//                  in a new file)
//   10      32     base name without extension, NUL-terminated ("phbook01")
//   42      4      position of entry block 0 (0 = none)
//   46      1      entries in block 0
//   47      4      position of entry block 1
//   51      1      entries in block 1
//   52      4      position of the extension table (0 = none)
//   56      8      reserved: written as zeros, ignored when read
//
// Entry, 12 bytes:
//
//   offset  width  field
//   0       4      position of the sound bytes (signed; negative: a
//                  placeholder without sound)
//   4       4      length of the sound run in bytes (signed)
//   8       4      length in ticks (signed)
//
// Extension table, 512 bytes: positions of blocks 2..103 (102 x 4 bytes at
// offset 0), the entry counts of blocks 2..103 (102 x 1 byte at offset
// 408), 2 spare bytes.
//
// Entry sequence. The entries of all blocks in block order form one
// sequence, absolute numbers 0 .. h + n - 1. Block k holds the next
// count[k] entries (1..42); at most 104 blocks exist. Absolute 0 .. h - 1
// are the erased list, most recently erased first; h .. h + n - 1 the
// recording in play order. Operations take relative numbers: r >= 0 is
// absolute h + r, any negative r is absolute 0 (the front of the erased
// list), kLastEntry the last absolute entry. A placeholder (negative
// position) is skipped by time sums and copies and never split.
//
// Space is only taken at the end of file: new blocks, the extension table
// and new sound runs are appended and the end-of-file field grows. A block
// that becomes empty leaves the block table; its bytes stay in the file.
//
// Names. A card's speech file is its card file's speech prefix, the two
// base-32 digits of m = record number + 1 ('0'-'9', 'A'-'V'; first digit
// (m / 32) mod 32, second m mod 32) and ".spc", in the speech directory:
// record 0 of the Phone Book is phbook01.spc, record 498 phbookFJ.spc.
//
// Slots. `g_speech` holds two card slots (0 and 1) and the read-only slot
// of the prompts file o.msg. A slot is in use while its `name` is not
// empty. `name` is the name the program opened the file by (a card's
// computed base name, or "o.msg"); it, and never the name field of the
// file's header, is what a slot is matched by and what a damaged file is
// opened again (repaired) by. A file opened read-only (the prompts file, and a card's
// write-protected recording, opened for reading to be played) is never
// written and never deleted, and speech_insert refuses to change it.
//
// Errors. Damaged-file errors (entry access 101, 115, 177 and the playback
// errors) close both card slots (the other one written back when dirty; the
// damaged one unwritten), open the damaged card file again by its program
// name, which keeps every entry that reads whole (see speech_raw_open), and
// end the program with the message at row 0. A block count above 42 is read
// as a block that cannot be read whole (115). The numbered System Errors
// below end the program through system_error. No room in the block table
// or a short write while growing the file makes speech_insert return none.
#pragma once
#include <array>
#include <cstdint>

#include "cards/managed_file.h"

struct CardFile;
struct IndexEntry;

inline constexpr int kSpeechHeaderBytes = 64;
inline constexpr int kSpeechEntryBytes = 12;
inline constexpr int kSpeechBlockBytes = 512;
inline constexpr int kSpeechEntriesPerBlock = 42;
inline constexpr int kSpeechBlockCount = 104;
inline constexpr int kSpeechExtensionBlocks = 102;   // blocks 2..103
inline constexpr int kSpeechExtensionCountsAt = 408;  // offset of the counts
inline constexpr int kSpeechNameBytes = 32;
inline constexpr int kSpeechPieceBytes = 9750;  // one sound buffer
inline constexpr int kLastEntry = 0x8001;

// Header field offsets.
inline constexpr int kSpcCompression = 0;
inline constexpr int kSpcErased = 2;
inline constexpr int kSpcLive = 4;
inline constexpr int kSpcEndOfFile = 6;
inline constexpr int kSpcName = 10;
inline constexpr int kSpcBlock0 = 42;
inline constexpr int kSpcCount0 = 46;
inline constexpr int kSpcBlock1 = 47;
inline constexpr int kSpcCount1 = 51;
inline constexpr int kSpcExtension = 52;

// speech_open requests.
inline constexpr int kSpeechOpenPlay = 0;
inline constexpr int kSpeechCloseCard = 1;
inline constexpr int kSpeechOpenRecord = 2;

// speech_raw_open modes and results, scoped (the card files and the drive
// table have names of their own like these).
struct SpeechRaw {
  static constexpr int kOpenOnly = 0;
  static constexpr int kOpenOrCreate = 1;
  static constexpr int kCreate = 2;
  static constexpr int kProtected = -3;  // there, but refuses the access asked for
  static constexpr int kMissing = -2;
  static constexpr int kFailed = -1;
  static constexpr int kExisting = 0;
  static constexpr int kCreated = 1;
};

// Numbered System Errors.
inline constexpr int kSystemErrorSpeechCardClose = 146;   // request 1's close
inline constexpr int kSystemErrorSpeechExtensionSeek = 176;
inline constexpr int kSystemErrorSpeechWriteBack = 182;   // cache write-back
inline constexpr int kSystemErrorSpeechInsertRange = 183;  // detail r
inline constexpr int kSystemErrorSpeechDeleteRange = 184;  // detail r
inline constexpr int kSystemErrorSpeechWalkSeek = 119;
inline constexpr int kSystemErrorSpeechWalkRead = 120;
inline constexpr int kSystemErrorSpeechCopyDestSeek = 121;
inline constexpr int kSystemErrorSpeechCopySourceSeek = 122;
inline constexpr int kSystemErrorSpeechCopyRead = 123;
inline constexpr int kSystemErrorSpeechCloseCache = 178;
inline constexpr int kSystemErrorSpeechCloseHeader = 107;
inline constexpr int kSystemErrorSpeechCloseExtension = 180;  // detail 1 seek, 2, 3 writes
inline constexpr int kSystemErrorSpeechCloseFile = 103;

// Damaged-file messages.
inline constexpr char kSpeechError101[] = "101: Disk Error in speech file.";
inline constexpr char kSpeechError115[] = "115: Disk Error in speech file.";
inline constexpr char kSpeechError177[] = "177: Disk Error in speech file.";
inline constexpr char kSpeechPositionError[] = "Disk Position Error in speech file.";
inline constexpr char kSpeechReadError[] = "Disk Read Error in speech file.";

struct SpeechHeader {
  std::uint16_t compression = 0;
  std::uint16_t erased = 0;  // h
  std::uint16_t live = 0;    // n
  std::int32_t end_of_file = kSpeechHeaderBytes;
  char name[kSpeechNameBytes] = {};
  std::int32_t block0 = 0;
  std::uint8_t count0 = 0;
  std::int32_t block1 = 0;
  std::uint8_t count1 = 0;
  std::int32_t extension = 0;
};

void speech_header_encode(const SpeechHeader& header, std::uint8_t* out);  // 64 bytes
SpeechHeader speech_header_decode(const std::uint8_t* in);

struct SpeechEntry {
  std::int32_t position = 0;  // negative: placeholder
  std::int32_t bytes = 0;
  std::int32_t ticks = 0;
};

void speech_entry_encode(const SpeechEntry& entry, std::uint8_t* out);  // 12 bytes
SpeechEntry speech_entry_decode(const std::uint8_t* in);

// A point in a recording: an entry (relative number) and the byte and tick
// offsets inside it.
struct SpeechPoint {
  int entry = 0;
  std::int32_t byte_offset = 0;
  std::int32_t tick_offset = 0;
};

// One open speech file.
//
// Invariants: the cache holds the entries of block `cache_block`, absolute
// numbers cache_first .. cache_end - 1 (equal: empty, cache_block -1);
// block_pos/block_count[k] is 0/0 for a block that does not exist, and
// blocks 0 and 1 are copied to and from the header at open and close.
struct SpeechFile {
  int handle = -1;
  char name[kSpeechNameBytes] = {};  // the program's base name; empty = free slot
  bool read_only = false;            // opened for reading: never written, never deleted
  SpeechHeader header;
  std::array<SpeechEntry, kSpeechEntriesPerBlock> cache{};
  int cache_first = 0;
  int cache_end = 0;
  int cache_block = -1;
  std::array<std::int32_t, kSpeechBlockCount> block_pos{};
  std::array<std::uint8_t, kSpeechBlockCount> block_count{};
  bool dirty = false;
  SpeechPoint play;
  SpeechPoint mark_begin;
  SpeechPoint mark_end;
  int origin = 0;
  std::int32_t erased_by_last_erase = 0;
  std::int32_t total_ticks = 0;
  std::int32_t play_ticks = 0;
  std::int32_t mark_begin_ticks = 0;
  std::int32_t mark_end_ticks = 0;
  std::int32_t pending_seek = 0;
  // Kill-safe writing (see speech_commit). `stored` holds the places of
  // the blocks and of the extension table that the header on disk refers
  // to: none of them is written over before a new header no longer refers
  // to it. `spare` holds 512-byte places that no header refers to any more,
  // taken before the file grows. `cache_stored` is the cached block as it
  // is on disk (count -1: not known), so an unchanged block is not written;
  // `extension_stored` the extension table as it is on disk.
  std::array<std::int32_t, kSpeechBlockCount + 1> stored{};
  int stored_count = 0;
  std::array<std::int32_t, kSpeechBlockCount + 1> spare{};
  int spare_count = 0;
  std::array<SpeechEntry, kSpeechEntriesPerBlock> cache_stored{};
  int cache_stored_count = -1;
  std::array<std::uint8_t, kSpeechBlockBytes> extension_stored{};
};

inline constexpr int kSpeechCardSlots = 2;

// The program's speech state.
//   slot         the two card slots
//   prompts      the read-only slot of o.msg (opened by the help code)
//   next_slot    the alternating slot index: the slot the next open takes
//   counters_changed  set by speech_counters: the status line redraws its
//                numbers (cleared by whoever draws them)
//   esc_waiting  whether Esc waits at the keyboard (it is taken); a copy
//                stops early on it. Registered by program_reset, as it is
//                the input poll's; empty: never.
//   open_protected  the last speech_open found no recording it could use
//                because a write-protected file is in the way (the record
//                command says so rather than "disk full")
struct SpeechState {
  std::array<SpeechFile, kSpeechCardSlots> slot{};
  SpeechFile prompts{};
  int next_slot = 0;
  bool counters_changed = false;
  bool (*esc_waiting)() = nullptr;
  bool open_protected = false;
};

extern SpeechState g_speech;

// Forgets every slot (handles are not closed: dos_reset does that).
void speech_reset();

// Frame size of a compression code.
int speech_frame_size(int compression);

// The 8-character base name of the card of `entry` in card file `code`
// into `out` (at least 9 bytes, NUL-terminated).
void speech_name(const IndexEntry& entry, int code, char* out);

// Opens (kSpeechOpenPlay, kSpeechOpenRecord) or closes (kSpeechCloseCard)
// the recording of the front card of `file`. nullptr: no recording, or
// closed. With `file` nullptr closes both card slots (speech_close_all).
// A recording whose file refuses writing is opened read-only (both
// requests); one that cannot be created because a write-protected file of
// its name is in the way gives nullptr with g_speech.open_protected set.
// Neither file is deleted, and a card keeps the recording it had.
SpeechFile* speech_open(CardFile* file, int request);
void speech_close_all();

// The other slot becomes the next one to be reused.
void speech_make_recent(SpeechFile& file);

// Address of entry r in the entry cache, valid until the next entry
// operation. Damaged-file errors end the program.
SpeechEntry* speech_entry(SpeechFile& file, int r);

// A new entry before relative r (n appends, negative: front of the erased
// list); nullptr when the block table is full or the disk is full. The
// caller fills all three fields.
SpeechEntry* speech_insert(SpeechFile& file, int r);
// Removes entry r (negative: the front of the erased list).
void speech_delete(SpeechFile& file, int r);
// Relative number of the entry that starts at the point, or -1 when no
// entry could be inserted.
int speech_split(SpeechFile& file, int r, std::int32_t byte_offset, std::int32_t tick_offset);
// Sum of the tick lengths of relative entries start .. end - 1,
// placeholders skipped (32 bits, wrapping).
std::int32_t speech_ticks(SpeechFile& file, int end, int start);
// Bytes moved (signed) walking the sound stream from `position` by `ticks`
// (negative: backwards); `walked` receives the ticks covered, with the sign
// of `ticks`. A silence run may carry it past the count; backwards the walk
// stops at position 0.
std::int32_t speech_walk(SpeechFile& file, std::int32_t position, std::int32_t ticks,
                         std::int32_t& walked);
// Appends the sound of `count` source entries from `source_r` (negative:
// the erased list from its front, or from `erased_depth` entries behind
// it, restored to their order before the erase) to the destination as one
// new entry at `dest_r`. 0, or -1 (no entry, or a short write: the disk is
// full).
int speech_copy(SpeechFile& source, int source_r, SpeechFile& dest, int dest_r, int count, int erased_depth = 0);
// Recomputes the tick counters and asks for a redraw of them.
void speech_counters(SpeechFile& file);
// Writes a dirty file back (speech_commit) and closes it; the slot becomes
// free.
void speech_close(SpeechFile& file);
// Writes a dirty file's entries, block table and header, in an order that
// a kill at any moment leaves on disk either the recording of the last
// commit or this one, whole: a block or extension table that the header
// on disk refers to is never written over; a changed one goes to a place
// of its own (a spare one, or the end of file), and the 64-byte header,
// written last in one piece, makes the new places the file's. Only when
// the disk has no room for the new place is a block written where it is.
// Failures of the writes are System Errors 178, 107 and 180 (1-3).
void speech_commit(SpeechFile& file);

// Where speech_raw_open looks: a directory of the drives (`kind`: the
// speech directory unless another is named), or, with `host_directory`
// set, that host directory outside the drives (o.msg beside the executable
// or in the installed data directory), for reading an existing file only.
struct SpeechPlace {
  DirKind kind = DirKind::kSpeech;
  const char* host_directory = nullptr;
};

// Opens or creates `name` (".spc" added unless it has a dot) in the
// speech directory (or `place`) into `file`: SpeechRaw::kMissing, kFailed,
// kExisting or kCreated; `mode` SpeechRaw::kOpenOnly, kOpenOrCreate or
// kCreate. `access` is the DOS open mode (0, read only, marks the file
// read-only). Sets file.name to `name`. A host directory with another
// access or mode than reading an existing file is kFailed. A file that is
// there but refuses the access (DOS error 5) is kProtected and stays as it
// is; so is one that kCreate cannot create over. An existing card file
// (not read-only) keeps every entry that reads whole: blocks and entries
// that do not lie whole inside the file, and entries the header does not
// count, are dropped and the rest written as new blocks with a new header.
int speech_raw_open(SpeechFile& file, const char* name, int access, int mode, SpeechPlace place = {});

// Lets go of the recording of the card of `entry` in card file `code` (a
// slot holding it is closed unwritten) and deletes its file from the speech
// directory: for a card that is destroyed.
void speech_discard(const IndexEntry& entry, int code);

// The damaged-file path: closes both card slots, deletes `file` by its
// program name (never the prompts file) and ends the program with
// `message` at row 0.
[[noreturn]] void speech_damaged(SpeechFile& file, const char* message);
