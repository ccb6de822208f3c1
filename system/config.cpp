// The configuration record and o.cnf: see system/config.h.
#include "system/config.h"

#include <cstring>

#include "core/loop_state.h"
#include "core/screen.h"
#include "pc/drives.h"
#include "pc/little_endian.h"
#include "system/dos.h"

ConfigRecord g_config;
ConfigLoadState g_config_load;

namespace {
constexpr int kOpenRead = 0;
constexpr int kOpenWrite = 1;
// The new o.cnf is written under this name beside it, then put in its place.
constexpr char kConfigNewName[] = "o.cnf.new";

// Field offsets in o.cnf.
constexpr int kAtRings = 0;
constexpr int kAtRedialDelay = 2;
constexpr int kAtReservedWord = 6;
constexpr int kAtReservedDword = 8;
constexpr int kAtLastNumber = 12;
constexpr int kAtReopenNumber = 59;
constexpr int kAtReopenFront = 61;
constexpr int kAtUseColor = 63;
constexpr int kAtDialToneWait = 65;
constexpr int kAtModemPort = 67;
constexpr int kAtCompressionBits = 69;
constexpr int kAtLockMask = 71;
constexpr int kAtReservedTail = 73;
// These two checks tie the offsets to the field sizes: 12 + 47 = 59 and 73 + 3 = 76. Changing a
// size without moving what follows stops the build instead of shifting fields in the file.
static_assert(kAtLastNumber + kLastNumberSize == kAtReopenNumber);
static_assert(kAtReservedTail + 3 == kConfigSize);

void put16(std::span<std::uint8_t, kConfigSize> out, int at, std::uint16_t value) {
  le16_put(&out[static_cast<std::size_t>(at)], value);
}

void put32(std::span<std::uint8_t, kConfigSize> out, int at, std::uint32_t value) {
  le32_put(&out[static_cast<std::size_t>(at)], value);
}

std::uint16_t get16(std::span<const std::uint8_t, kConfigSize> in, int at) {
  return le16_get(&in[static_cast<std::size_t>(at)]);
}

std::uint32_t get32(std::span<const std::uint8_t, kConfigSize> in, int at) {
  return le32_get(&in[static_cast<std::size_t>(at)]);
}
// A field of a loaded file that holds a value the program never stores
// there (a damaged file, one of another program) takes its start value, so
// that no reader meets it: Alt-F6 would offer port 65536, a recording
// compression bits for card files there are not.
constexpr std::uint32_t kRedialFloor = 200;  // the settings dialogue's 2 seconds
constexpr std::uint16_t kCardFileBits = 0x1F;  // one bit per card file
constexpr int kLargestFront = 498;             // the last card slot of a file

bool reopen_number_valid(std::int16_t number) {
  int code = (number < 0 ? -number : number) - 1;
  return number == 0 || (code >= 0 && code <= 8 && code % 2 == 0);
}

void check_ranges(ConfigRecord& record) {
  const ConfigRecord start;
  if (record.redial_delay < kRedialFloor) record.redial_delay = start.redial_delay;
  if (!reopen_number_valid(record.reopen_number)) record.reopen_number = start.reopen_number;
  if (record.reopen_front < 0 || record.reopen_front > kLargestFront) record.reopen_front = start.reopen_front;
  if (record.use_color > 1) record.use_color = start.use_color;
  if (record.modem_port > 1) record.modem_port = start.modem_port;
  if ((record.compression_bits & ~kCardFileBits) != 0) record.compression_bits = start.compression_bits;
  if ((record.lock_mask & ~kCardFileBits) != 0) record.lock_mask = start.lock_mask;
}
}  // namespace

// The load state goes back too; a colour setting remembered from an earlier load would otherwise
// be written by the next config_collect.
void config_reset() {
  g_config = ConfigRecord{};
  g_config_load = ConfigLoadState{};
}

void config_encode(const ConfigRecord& record, std::span<std::uint8_t, kConfigSize> out) {
  put16(out, kAtRings, record.rings_before_answer);
  put32(out, kAtRedialDelay, record.redial_delay);
  put16(out, kAtReservedWord, record.reserved_word);
  put32(out, kAtReservedDword, record.reserved_dword);
  for (int i = 0; i < kLastNumberSize; ++i) {
    out[static_cast<std::size_t>(kAtLastNumber + i)] = static_cast<std::uint8_t>(record.last_number[static_cast<std::size_t>(i)]);
  }
  // The signed fields pass through their 16-bit pattern: -1 is stored as FF FF, and the cast in
  // config_decode turns it back into -1.
  put16(out, kAtReopenNumber, static_cast<std::uint16_t>(record.reopen_number));
  put16(out, kAtReopenFront, static_cast<std::uint16_t>(record.reopen_front));
  put16(out, kAtUseColor, record.use_color);
  put16(out, kAtDialToneWait, record.dial_tone_wait);
  put16(out, kAtModemPort, record.modem_port);
  put16(out, kAtCompressionBits, record.compression_bits);
  put16(out, kAtLockMask, record.lock_mask);
  for (int i = 0; i < 3; ++i) out[static_cast<std::size_t>(kAtReservedTail + i)] = record.reserved_tail[static_cast<std::size_t>(i)];
}

ConfigRecord config_decode(std::span<const std::uint8_t, kConfigSize> in) {
  ConfigRecord record;
  record.rings_before_answer = get16(in, kAtRings);
  record.redial_delay = get32(in, kAtRedialDelay);
  record.reserved_word = get16(in, kAtReservedWord);
  record.reserved_dword = get32(in, kAtReservedDword);
  for (int i = 0; i < kLastNumberSize; ++i) {
    record.last_number[static_cast<std::size_t>(i)] = static_cast<char>(in[static_cast<std::size_t>(kAtLastNumber + i)]);
  }
  // A damaged file may lack the terminator; the field always ends in one.
  record.last_number[kLastNumberSize - 1] = '\0';
  record.reopen_number = static_cast<std::int16_t>(get16(in, kAtReopenNumber));
  record.reopen_front = static_cast<std::int16_t>(get16(in, kAtReopenFront));
  record.use_color = get16(in, kAtUseColor);
  record.dial_tone_wait = get16(in, kAtDialToneWait);
  record.modem_port = get16(in, kAtModemPort);
  record.compression_bits = get16(in, kAtCompressionBits);
  record.lock_mask = get16(in, kAtLockMask);
  for (int i = 0; i < 3; ++i) record.reserved_tail[static_cast<std::size_t>(i)] = in[static_cast<std::size_t>(kAtReservedTail + i)];
  return record;
}

int config_load(bool monochrome) {
  int handle = dos_open(kConfigFileName, kOpenRead);
  if (handle < 0) return -1;
  std::array<std::uint8_t, kConfigSize> scratch{};
  int got = dos_read(handle, scratch.data(), kConfigSize);
  dos_close(handle);
  if (got != kConfigSize) return -1;
  g_config = config_decode(scratch);
  check_ranges(g_config);
  if (monochrome && g_config.use_color != 0) {
    g_config_load.color_forced_off = true;
    g_config_load.use_color_read = g_config.use_color;
    g_config.use_color = 0;
  }
  return 0;
}

int config_save() {
  std::array<std::uint8_t, kConfigSize> bytes{};
  config_encode(g_config, bytes);
  // The old file is read for what lies past the record; anything that is
  // not a readable regular file (a FIFO, a device, a directory) is left
  // alone.
  int old = dos_open(kConfigFileName, kOpenRead);
  if (old < 0 && dos_error() != kDosErrFileNotFound) return -1;
  // The new file is made afresh: a name left by an interrupted save, or a
  // symbolic link planted there, is removed first (the link itself, never
  // what it points at), and a name taken again meanwhile stops the save.
  dos_unlink(kConfigNewName);
  int handle = dos_create_new(kConfigNewName);
  bool ok = handle >= 0 && dos_write(handle, bytes.data(), kConfigSize) == kConfigSize;
  if (ok && old >= 0 && dos_lseek(old, kConfigSize, 0) == kConfigSize) {
    std::array<std::uint8_t, 512> tail{};
    for (int got; ok && (got = dos_read(old, tail.data(), static_cast<int>(tail.size()))) != 0;) {
      ok = got > 0 && dos_write(handle, tail.data(), got) == got;
    }
  }
  if (old >= 0) dos_close(old);
  if (handle >= 0) {
    ok = dos_commit(handle) == 0 && ok;
    ok = dos_close(handle) == 0 && ok;
  }
  if (ok && dos_replace(kConfigNewName, kConfigFileName) == 0) return 0;
  if (handle >= 0) dos_unlink(kConfigNewName);
  // The new file was written but cannot take the old one's place (o.cnf
  // linked into another file system): the record is written over the old
  // file in place, which only overwrites, so it is never left empty.
  if (ok && old >= 0) {
    int in_place = dos_open(kConfigFileName, kOpenWrite);
    if (in_place < 0) return -1;
    bool written = dos_write(in_place, bytes.data(), kConfigSize) == kConfigSize;
    written = dos_close(in_place) == 0 && written;
    return written ? 0 : -1;
  }
  return -1;
}

void config_apply() {
  g_screen.use_color = g_config.use_color != 0;
  g_loop.lock_mask = g_config.lock_mask;
}

void config_collect() {
  // The live flag is a bool, so a setting read as 5 would be saved as 1. The next line must follow
  // this one: it puts the value read back over the 0 when colour was forced off and is still off.
  g_config.use_color = g_screen.use_color ? 1 : 0;
  if (g_config_load.color_forced_off && !g_screen.use_color) g_config.use_color = g_config_load.use_color_read;
  g_config.lock_mask = g_loop.lock_mask;
}
