// Fuzz target: any bytes as a .cds card file, opened (with every recovery
// path) and closed through the card file table on a temporary drive C:.
//
// Checked on every input, besides what AddressSanitizer and UBSan see:
//   - the open never ends the program (no System Error, no read or write
//     outside a record slot: those would be fatal errors here);
//   - every index entry names a slot below the file's slot count;
//   - the record slots that the open kept (below its slot count) hold the
//     same bytes after the open and the close as before, and so does every
//     slot that lay wholly inside the file and inside the header's count;
//   - a second open of the file that the first one closed is clean.
// Each input is opened twice this way: first by the card files alone (no
// hooks: a recovery only rebuilds the index, so every kept slot keeps its
// bytes), then with the card screen's hooks registered, as the program
// runs, where the re-check of a recovery runs the field check on every
// card and writes the completed texts back: there the kept slots must
// still be in the file, but their bytes may change.
// Byte 8 of the input (in the header's reserved zero bytes, which the open
// ignores) fills the shared index with byte * 3 entries of another card
// file first, so that the "shared index full" paths are reached too.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/cds_format.h"
#include "cards/managed_file.h"
#include "fuzz/fuzz_drive.h"
#include "cardui/card_file_hooks.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "pc/clock.h"
#include "pc/drives.h"
#include "pc/video.h"
#include "system/dos.h"

namespace {
std::filesystem::path g_dir;

std::vector<std::uint8_t> read_all(const std::filesystem::path& path) { return fuzz_read_all(path); }
[[noreturn]] void finding(const char* what) { fuzz_finding("fuzz_cds_open", what); }

void reset_all(bool hooks) {
  dos_reset();
  managed_reset();
  index_reset();
  card_files_reset();
  if (hooks) card_file_hooks_register();
  g_system_error = SystemErrorState{};
}

void check_entries(const CardFile& file) {
  for (int list = kPhoneBook; list <= kPhoneBook + 1; ++list) {
    for (int i = 0; i < index_length(list); ++i) {
      if (entry_record(index_at(list, i)) >= file.slots) finding("an entry names a slot outside the file");
    }
  }
}

void check_slots_kept(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after, long slots,
                      bool same_bytes) {
  long end = kCdsHeaderSize + slots * kCdsSlotSize;
  if (end > static_cast<long>(before.size())) end = static_cast<long>(before.size());
  if (end > kCdsHeaderSize && static_cast<long>(after.size()) < end) finding("the file lost slot bytes");
  if (!same_bytes) return;
  for (long i = kCdsHeaderSize; i < end; ++i) {
    if (before[static_cast<std::size_t>(i)] != after[static_cast<std::size_t>(i)]) finding("a kept slot changed");
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = fuzz_drive_c("fuzz-cds");
  return 0;
}

namespace {
void open_and_check(const std::uint8_t* data, std::size_t size, bool hooks) {
  const std::filesystem::path path = g_dir / "phbook.cds";
  std::vector<std::uint8_t> before(data, data + size);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  reset_all(hooks);
  int prefill = size > 8 ? data[8] * 3 : 0;
  for (int i = 0; i < prefill && i < kIndexCapacity; ++i) index_insert(kInMessages + 1, 0);

  long header_slots = size >= 2 ? data[0] | (data[1] << 8) : 0;
  long fit = size > kCdsHeaderSize ? static_cast<long>((size - kCdsHeaderSize) / kCdsSlotSize) : 0;
  long trusted = header_slots < fit ? header_slots : fit;  // slots that must survive

  int result = 0;
  long kept = 0;
  try {
    result = card_file_open(kPhoneBook);
    CardFile& file = card_file_of(kPhoneBook);
    if (result >= 0) {
      check_entries(file);
      kept = file.slots;
    }
    card_file_select(kSelectCloseAll);
  } catch (const ProgramExit&) {
    finding("the open ended the program");
  }
  if (result != kCardFileOpened && result != kCardFileCreated && result != kCardFileIndexFull) {
    finding("unexpected result");
  }

  std::vector<std::uint8_t> after = read_all(path);
  if (result >= 0) check_slots_kept(before, after, kept, !hooks);
  check_slots_kept(before, after, trusted, !hooks);

  // The file as the first open left it opens cleanly (no recovery needed).
  if (result >= 0 && prefill == 0) {
    reset_all(hooks);
    try {
      if (card_file_open(kPhoneBook) != kCardFileOpened) finding("a closed file did not reopen");
      card_file_select(kSelectCloseAll);
    } catch (const ProgramExit&) {
      finding("the second open ended the program");
    }
  }
  dos_reset();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  open_and_check(data, size, false);
  open_and_check(data, size, true);
  return 0;
}
