// The open card files: see cards/card_file.h and cards/cds_format.h.
#include "cards/card_file.h"

#include <algorithm>
#include <cstring>

#include "cards/cds_format.h"
#include "core/system_error.h"
#include "dates/date_value.h"
#include "pc/drives.h"
#include "pc/little_endian.h"
#include "system/dos.h"

CardFileTable g_card_files;

namespace {
constexpr char kReadError[] = "Disk Read Error in card file.  Please try again.";
constexpr char kWriteError[] = "Disk Write Error in card file.  Please try again.";
constexpr char kInUsePrefix[] = "Card file in use by another Ombrel: ";
constexpr int kOpenReadWrite = 2;

[[noreturn]] void fatal_message(const char* text) {
  system_error(kSystemErrorMessage, static_cast<int>(std::strlen(text)), text);
}

void check_slot(const CardFile& file, const IndexEntry& entry, int offset, int length) {
  if (offset < 0 || length < 0 || offset + length > kCardTextSize) system_error(kSystemErrorSlotRange, offset);
  if (entry_record(entry) >= file.slots) system_error(kSystemErrorSlotRange, entry_record(entry));
}

bool write_at(int handle, std::int32_t position, const void* data, int length) {
  return dos_lseek(handle, position, 0) == position && dos_write(handle, data, length) == length;
}

// Whether the tests' fault hook makes `point` fail for this file.
bool fault(CardFault point, const CardFile& file) {
  return g_card_files.faults.fail != nullptr && g_card_files.faults.fail(point, file.code);
}

bool& state_unforced(const CardFile& file) {
  return g_card_files.state_unforced[static_cast<std::size_t>(card_code_index(file.code))];
}

// Writes the header's state word alone; it is forced to disk before the
// first card text that follows it (force_state). 0, or the System Error
// of the failing step: kSystemErrorFlushSeek or kSystemErrorFlushWrite
// (detail 1, the header).
int write_state(const CardFile& file, std::uint16_t state) {
  std::uint8_t word[2];
  le16_put(word, state);
  if (dos_lseek(file.handle, kCdsStateOffset, 0) != kCdsStateOffset) return kSystemErrorFlushSeek;
  if (dos_write(file.handle, word, 2) != 2) return kSystemErrorFlushWrite;
  state_unforced(file) = true;
  return 0;
}

// The open state reaches the disk before anything of the cards changes,
// so that a crash after a card text was written is always found.
void force_state(const CardFile& file) {
  if (!state_unforced(file)) return;
  dos_commit(file.handle);
  state_unforced(file) = false;
}

void empty_lists(CardFileCode code) {
  for (int list = code; list <= code + 1; ++list) {
    while (index_length(list) > 0) index_remove(list, index_length(list) - 1);
  }
}

void close_file(CardFile& file) {
  if (file.handle >= 0) managed_close(file.handle);
  file.handle = -1;
}

// A recovery begins: the card screen blanks the screen and gives the
// notice (without the message for kRecheckSilently).
void recovery_notice(CardFile& file, bool message) {
  if (g_card_files.hooks.recovery_notice) g_card_files.hooks.recovery_notice(file, message);
}

int finish(CardFile& file, int result) {
  file.front = 0;
  file.cursor = 0;
  file.loaded = kNoCard;
  file.modified = 0;
  g_card_files.open[static_cast<std::size_t>(card_code_index(file.code))] = true;
  return result;
}

FoundFile& found_of(const CardFile& file) {
  return g_card_files.found[static_cast<std::size_t>(card_code_index(file.code))];
}

// Puts the open file back as card_file_open found it and closes it: the
// header it read (a recovery may have rewritten it), the short file it
// replaced, or no file at all when it created one. Slots are never given
// back: a re-check may have completed a card, which the next start would
// do again. The lock is kept.
void give_back(CardFile& file) {
  const FoundFile& found = found_of(file);
  if (found.kind == FoundFile::Kind::kUntouched) {
    close_file(file);
  } else if (found.kind == FoundFile::Kind::kMissing) {
    close_file(file);
    managed_delete(file.file_name, DirKind::kCard);
  } else if (found.length == kCdsHeaderSize) {
    if (write_at(file.handle, 0, found.header.data(), kCdsHeaderSize)) dos_commit(file.handle);
    close_file(file);
  } else {
    close_file(file);
    if (managed_create(file.file_name, kOpenReadWrite, DirKind::kCard, &file.handle) >= 0) {
      write_at(file.handle, 0, found.header.data(), found.length);
      close_file(file);
    }
  }
  g_card_files.open[static_cast<std::size_t>(card_code_index(file.code))] = false;
}

int fail_closed(CardFile& file, int result) {
  empty_lists(file.code);
  give_back(file);
  return result;
}

// Takes the lock of a freshly opened file, or keeps the one taken when
// the same file was first opened. Only a lock held by another process
// refuses the file; a file system without locks is used unlocked.
bool lock_or_refuse(CardFile& file) {
  int& lock = g_card_files.lock[static_cast<std::size_t>(card_code_index(file.code))];
  if (lock >= 0 && dos_lock_covers(lock, file.handle)) return true;
  int fresh = dos_lock(file.handle);
  if (fresh >= 0) {
    dos_unlock(lock);  // the lock of a file that is no longer this card file's
    lock = fresh;
    return true;
  }
  if (dos_error() != kDosErrLockViolation) return true;
  std::memcpy(g_card_files.in_use_path, managed_path_of(file.handle), kManagedPathSize);
  close_file(file);
  return false;
}

// Creates the file empty: a header of zeros, n = 0.
int create_empty(CardFile& file) {
  if (managed_create(file.file_name, kOpenReadWrite, DirKind::kCard, &file.handle) < 0) return kCardFileCannotOpen;
  if (!lock_or_refuse(file)) return kCardFileInUse;
  file.slots = 0;
  CdsHeaderBytes zeros{};
  if (!write_at(file.handle, 0, zeros.data(), kCdsHeaderSize)) {
    close_file(file);
    managed_delete(file.file_name, DirKind::kCard);
    return kCardFileCannotOpen;
  }
  return finish(file, kCardFileCreated);
}

// Makes position `pos` the front and loaded card, reads it and runs the
// start-up re-check on it.
void recheck_card(CardFile& file, int pos) {
  file.front = static_cast<std::int16_t>(pos);
  file.loaded = static_cast<std::int16_t>(pos);
  card_read(file, index_at(file.code, pos), 0, kCardTextSize, file.text.data());
  file.modified = 1;
  if (g_card_files.hooks.recheck) g_card_files.hooks.recheck(file);
}

// Re-checks every card of the active list once. A card that the check
// moves to its sorted place shifts the positions of the cards between, so
// the cards are taken by their record numbers, in the order the list had:
// by position, a card could be checked twice and another one not at all,
// keeping a stale key and its wrong place. The occurrences of a periodic
// appointment share a record: it is checked once, which leaves one.
void recheck_all(CardFile& file) {
  const int count = card_count(file.code);
  std::array<std::int16_t, kIndexCapacity> records{};
  for (int i = 0; i < count; ++i) {
    records[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(entry_record(index_at(file.code, i)));
  }
  for (int i = 0; i < count; ++i) {
    const int record = records[static_cast<std::size_t>(i)];
    if (std::find(records.begin(), records.begin() + i, record) != records.begin() + i) continue;
    for (int pos = 0; pos < card_count(file.code); ++pos) {
      if (entry_record(index_at(file.code, pos)) == record) {
        recheck_card(file, pos);
        break;
      }
    }
  }
}

// A Calendar date whose period code is 6 or 7 (a damaged or foreign file)
// would end the program at the first repeat computed from it, such as the
// undo of the card after its removal. Such a date is taken as no date: the
// entry's key2 becomes 0 and the card moves to the front of the active
// list, where a card without a date sorts. (The removed list is left
// alone: its cards can only come back by an undo of this run, and its
// destroyed mark 0xFFFFFFFF has period code 7.)
void refuse_unknown_periods(CardFileCode code) {
  if (code != kCalendar) return;
  int undated = 0;
  for (int i = 0; i < index_length(code); ++i) {
    IndexEntry& entry = index_at(code, i);
    if (date_period_known(entry.key2)) continue;
    entry.key2 = 0;
    if (i != undated) index_move(code, i, code, undated);
    ++undated;
  }
}

// Every slot becomes an active card again, keyed and sorted by the re-check.
int rebuild(CardFile& file, int slots) {
  empty_lists(file.code);
  recovery_notice(file, true);
  for (int record = 0; record < slots; ++record) {
    if (index_insert(file.code, 0) != 0) return fail_closed(file, kCardFileIndexFull);
    IndexEntry& entry = index_at(file.code, 0);
    entry_set_record(entry, record);
    entry_set_speech(entry, true);  // a speech file is looked for
    recheck_card(file, 0);
  }
  return finish(file, kCardFileOpened);
}

// The header's counts do not match the file. The slot count comes from the
// file's length: every slot that lies wholly inside the file and inside the
// header's count is kept. Only when the header gives no count (0) is the
// length shared out as if each card also had its 10 index bytes. At most
// 0x7FFF slots: record numbers have 15 bits. A length that cannot be read
// (an I/O error) fails the open: the file is never judged by it.
int size_recovery(CardFile& file, int header_slots) {
  empty_lists(file.code);
  std::int32_t length = fault(CardFault::kRecoverySeek, file) ? -1 : dos_lseek(file.handle, 0, 2);
  if (length < 0) return fail_closed(file, kCardFileCannotOpen);
  std::int32_t body = length > kCdsHeaderSize ? length - kCdsHeaderSize : 0;
  std::int32_t slots = header_slots >= 1 ? std::min<std::int32_t>(header_slots, body / kCdsSlotSize)
                                         : body / (kCdsSlotSize + kIndexEntryBytes);
  slots = std::min<std::int32_t>(slots, 0x7FFF);
  if (slots <= 0) {
    close_file(file);
    return create_empty(file);
  }
  file.slots = static_cast<std::uint16_t>(slots);
  CdsHeader header;
  header.slots = static_cast<std::uint16_t>(slots);
  header.active = static_cast<std::uint16_t>(slots);
  CdsHeaderBytes bytes = cds_header_encode(header);
  if (!write_at(file.handle, 0, bytes.data(), kCdsHeaderSize)) return fail_closed(file, kCardFileCannotOpen);
  return rebuild(file, static_cast<int>(slots));
}

// A failed step of a flush: its System Error code and detail; code 0
// when the flush succeeded.
struct FlushError {
  int code = 0;
  int detail = 0;
};

// Writes header and index (and closes, with `close`); see card_file_flush.
// A close that fails closes the handle all the same, without the clean
// state, so that nothing more is written into the file.
FlushError flush_file(CardFile& file, bool close) {
  int active = card_count(file.code);
  int removed = index_length(file.code + 1);
  CdsHeader header;
  header.slots = file.slots;
  header.active = static_cast<std::uint16_t>(active);
  header.removed = static_cast<std::uint16_t>(removed);
  header.state = close ? kClosedCleanly : kStateOpen;
  CdsHeaderBytes header_bytes = cds_header_encode(header);

  std::array<std::uint8_t, kIndexCapacity * kIndexEntryBytes> raw{};
  int count = active + removed;
  int first = index_position(file.code, 0);
  for (int i = 0; i < count; ++i) {
    index_entry_encode(g_index.entries[static_cast<std::size_t>(first + i)],
                       raw.data() + static_cast<std::size_t>(i) * kIndexEntryBytes);
  }
  auto write_header = [&]() -> FlushError {
    if (dos_lseek(file.handle, 0, 0) != 0) return {kSystemErrorFlushSeek, 1};
    if (dos_write(file.handle, header_bytes.data(), kCdsHeaderSize) != kCdsHeaderSize) return {kSystemErrorFlushWrite, 1};
    return {};
  };
  auto write_index = [&]() -> FlushError {
    std::int32_t index_offset = cds_index_offset(file.slots);
    if (fault(CardFault::kFlushIndexSeek, file) || dos_lseek(file.handle, index_offset, 0) != index_offset) {
      return {kSystemErrorFlushSeek, 2};
    }
    int want = count * kIndexEntryBytes;
    if (dos_write(file.handle, raw.data(), want) != want) return {kSystemErrorFlushWrite, 2};
    return {};
  };

  FlushError error;
  if (!close) {
    error = write_header();
    if (error.code == 0) error = write_index();
    return error;
  }
  error = write_index();
  if (error.code == 0) {
    if (fault(CardFault::kCloseIndexWritten, file)) return {};
    // Cards and index that may not be on the disk are never marked clean:
    // the file keeps its open state, so the next start re-checks it.
    if (fault(CardFault::kCloseCommit, file) || dos_commit(file.handle) != 0) {
      error = {kSystemErrorFlushWrite, kFlushDetailCommit};
    } else {
      state_unforced(file) = false;
      error = write_header();
    }
  }
  int handle = file.handle;
  file.handle = -1;
  g_card_files.open[static_cast<std::size_t>(card_code_index(file.code))] = false;
  if (managed_close(handle) != 0 && error.code == 0) error = {kSystemErrorFlushClose, 0};
  return error;
}
}  // namespace

void card_files_reset() {
  g_card_files = CardFileTable{};
  for (int i = 0; i < kCardFileCount; ++i) {
    CardFile& file = g_card_files.file[static_cast<std::size_t>(i)];
    file.code = i * 2;
    std::strcpy(file.file_name, kCardFileNames[static_cast<std::size_t>(i)]);
  }
}

CardFile& card_file_of(CardFileCode code) {
  return g_card_files.file[static_cast<std::size_t>(card_code_index(code))];
}

void card_read(CardFile& file, const IndexEntry& entry, int offset, int length, void* buffer) {
  check_slot(file, entry, offset, length);
  std::int32_t position = cds_slot_offset(entry_record(entry)) + offset;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (dos_lseek(file.handle, position, 0) == position && dos_read(file.handle, buffer, length) == length) return;
    if (attempt == 0) {
      files_suspend();
      files_resume();
    }
  }
  fatal_message(kReadError);
}

int card_write(CardFile& file, const IndexEntry& entry, int offset, int length, const void* buffer) {
  check_slot(file, entry, offset, length);
  force_state(file);
  std::int32_t position = cds_slot_offset(entry_record(entry)) + offset;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (dos_lseek(file.handle, position, 0) == position) {
      return dos_write(file.handle, buffer, length) == length ? 0 : -1;
    }
    if (attempt == 0) {
      files_suspend();
      files_resume();
    }
  }
  fatal_message(kWriteError);
}

int card_files_open_all() {
  for (CardFileCode code = kPhoneBook; code <= kInMessages; code += 2) {
    int result = card_file_open(code);
    if (result >= 0) continue;
    for (CardFileCode opened = kPhoneBook; opened < code; opened += 2) {
      empty_lists(opened);
      give_back(card_file_of(opened));
    }
    return result;
  }
  return 0;
}

int card_file_open(CardFileCode code) {
  CardFile& file = card_file_of(code);
  std::size_t index = static_cast<std::size_t>(card_code_index(code));
  if (g_card_files.open[index] || file.handle >= 0) close_file(file);
  g_card_files.open[index] = false;
  empty_lists(code);
  file.slots = 0;
  file.front = 0;
  file.loaded = kNoCard;
  file.modified = 0;
  FoundFile& found = found_of(file);
  found = FoundFile{};

  // Only a missing file is created; one that exists but cannot be opened
  // (no permission, an I/O error) is left alone.
  if (managed_open(file.file_name, kOpenReadWrite, DirKind::kCard, &file.handle) < 0) {
    if (dos_error() != kDosErrFileNotFound) return kCardFileCannotOpen;
    found.kind = FoundFile::Kind::kMissing;
    return create_empty(file);
  }
  if (!lock_or_refuse(file)) return kCardFileInUse;

  CdsHeaderBytes bytes{};
  if (dos_lseek(file.handle, 0, 0) != 0) return fail_closed(file, kCardFileCannotOpen);
  int got = dos_read(file.handle, bytes.data(), kCdsHeaderSize);
  if (got < 0) return fail_closed(file, kCardFileCannotOpen);
  found.kind = FoundFile::Kind::kRead;
  found.length = got;
  std::copy(bytes.begin(), bytes.begin() + got, found.header.begin());
  if (got < kCdsHeaderSize) {
    close_file(file);
    return create_empty(file);
  }

  CdsHeader header = cds_header_decode(bytes);
  std::uint16_t state = header.state;
  if (write_state(file, kStateOpen) != 0) return fail_closed(file, kCardFileCannotOpen);

  int slots = header.slots;
  file.slots = header.slots;
  // A seek or read that fails (an I/O error, not the end of the file)
  // fails the open; only a file that ends early is recovered by its size.
  std::int32_t index_offset = cds_index_offset(slots);
  std::int32_t landed = dos_lseek(file.handle, index_offset, 0);
  if (landed < 0) return fail_closed(file, kCardFileCannotOpen);
  if (landed != index_offset) return size_recovery(file, slots);

  int active = header.active;
  int removed = header.removed;
  if (active == 0 && removed == 0) return finish(file, kCardFileOpened);
  if (g_index.count + active + removed > kIndexCapacity) return fail_closed(file, kCardFileIndexFull);
  for (int i = 0; i < active; ++i) index_insert(code, i);
  for (int i = 0; i < removed; ++i) index_insert(code + 1, i);

  std::array<std::uint8_t, kIndexCapacity * kIndexEntryBytes> raw{};
  int want = (active + removed) * kIndexEntryBytes;
  int got_index = fault(CardFault::kIndexRead, file) ? -1 : dos_read(file.handle, raw.data(), want);
  if (got_index < 0) return fail_closed(file, kCardFileCannotOpen);
  if (got_index != want) return size_recovery(file, slots);
  int first = index_position(code, 0);
  for (int i = 0; i < active + removed; ++i) {
    g_index.entries[static_cast<std::size_t>(first + i)] =
        index_entry_decode(raw.data() + static_cast<std::size_t>(i) * kIndexEntryBytes);
  }
  for (int i = 0; i < active + removed; ++i) {
    if (entry_record(g_index.entries[static_cast<std::size_t>(first + i)]) >= slots) return rebuild(file, slots);
  }
  refuse_unknown_periods(code);

  if (state != kClosedCleanly) {
    recovery_notice(file, state != kRecheckSilently);
    recheck_all(file);
  }
  return finish(file, kCardFileOpened);
}

CardFile* card_file_select(int code) {
  if (code == kSelectCloseAll) {
    for (int i = 0; i < kCardFileCount; ++i) {
      if (g_card_files.open[static_cast<std::size_t>(i)] && g_card_files.hooks.leave_silently) {
        g_card_files.hooks.leave_silently(g_card_files.file[static_cast<std::size_t>(i)]);
      }
    }
    // A file that cannot be closed does not keep the others open: every
    // file is closed, then the first failure is reported.
    FlushError first;
    for (int i = 0; i < kCardFileCount; ++i) {
      if (!g_card_files.open[static_cast<std::size_t>(i)]) continue;
      FlushError error = flush_file(g_card_files.file[static_cast<std::size_t>(i)], true);
      if (first.code == 0) first = error;
    }
    if (first.code != 0) system_error(first.code, first.detail);
    return nullptr;
  }
  if (code >= kSelectNoOpen) return &card_file_of(code - kSelectNoOpen);
  CardFile& file = card_file_of(code);
  std::size_t index = static_cast<std::size_t>(card_code_index(code));
  if (!g_card_files.open[index]) {
    if (managed_open(file.file_name, kOpenReadWrite, DirKind::kCard, &file.handle) < 0) {
      system_error(kSystemErrorReopen, 0);
    }
    if (!lock_or_refuse(file)) {
      char message[81];
      int length = card_file_in_use_message(message);
      system_error(kSystemErrorMessage, length, message);
    }
    int error = write_state(file, kStateOpen);
    if (error != 0) system_error(error, 1);
    g_card_files.open[index] = true;
  }
  return &file;
}

void card_file_flush(CardFile& file, bool close) {
  FlushError error = flush_file(file, close);
  if (error.code != 0) system_error(error.code, error.detail);
}

int card_file_in_use_message(char* out) {
  int length = 0;
  for (const char* p = kInUsePrefix; *p && length < 80; ++p) out[length++] = *p;
  for (const char* p = g_card_files.in_use_path; *p && length < 80; ++p) out[length++] = *p;
  out[length] = '\0';
  return length;
}
