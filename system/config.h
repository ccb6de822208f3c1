// The configuration record: the settings kept from one run to the next, in
// the file o.cnf of the start directory.
//
// Data model. `g_config` is the record for the whole run. Its on-disk form
// is the whole content of o.cnf: 76 bytes, little-endian, packed without
// gaps (several 16-bit fields lie at odd offsets), read and written byte by
// byte at these offsets:
//
//   offset  size  field                start value  meaning
//   0       2     rings_before_answer  3            rings counted before answering
//   2       4     redial_delay         6000         hundredths of a second
//   6       2     reserved_word        60           carried as read
//   8       4     reserved_dword       0x321AAAAA   carried as read
//   12      47    last_number          "0"          last dial string, at most 46
//                                                   characters and a NUL (byte 58)
//   59      2     reopen_number        0            signed: card file code + 1, 0 none
//   61      2     reopen_front         0            front position to reopen at
//   63      2     use_color            0            1 colour, 0 black and white
//   65      2     dial_tone_wait       2            seconds
//   67      2     modem_port           0            0 COM1, 1 COM2
//   69      2     compression_bits     0x1F         bit code/2 set: new recordings of
//                                                   that card file get compression 4
//   71      2     lock_mask            0            bit code/2 set: text locked
//   73      3     reserved_tail        0, 0, 0      carried as read
//
// The modules named by each field own its meaning; this one only loads,
// defaults and stores the record. Two fields have a live copy elsewhere
// while the program runs: the colour setting in `g_screen.use_color` and the
// lock mask in `g_loop.lock_mask`. `config_apply` hands them out after the
// load, `config_collect` takes them back before a save. Every other field is
// used in place.
//
// Invariants: last_number[46] is NUL (a loaded file without the terminator
// gets it, so no reader can run past the field). The reserved fields go back
// to the file exactly as they came from it.
#pragma once
#include <array>
#include <cstdint>
#include <span>

inline constexpr int kConfigSize = 76;
inline constexpr int kLastNumberSize = 47;  // 46 characters + NUL
inline constexpr char kConfigFileName[] = "o.cnf";

struct ConfigRecord {
  std::uint16_t rings_before_answer = 3;
  std::uint32_t redial_delay = 6000;  // hundredths of a second
  std::uint16_t reserved_word = 60;
  std::uint32_t reserved_dword = 0x321AAAAA;
  std::array<char, kLastNumberSize> last_number = {'0'};
  std::int16_t reopen_number = 0;
  std::int16_t reopen_front = 0;
  std::uint16_t use_color = 0;
  std::uint16_t dial_tone_wait = 2;  // seconds
  std::uint16_t modem_port = 0;
  std::uint16_t compression_bits = 0x1F;
  std::uint16_t lock_mask = 0;
  std::array<std::uint8_t, 3> reserved_tail{};
};

extern ConfigRecord g_config;

// The colour setting as o.cnf held it when a monochrome display forced it
// off for this run. Our display is monochrome only because the environment
// asks for it (NO_COLOR, a terminal without colour), which says nothing
// about the user's setting: it is written back as read unless the run
// turned colour on.
struct ConfigLoadState {
  bool color_forced_off = false;
  std::uint16_t use_color_read = 0;
};

extern ConfigLoadState g_config_load;

// The start values of the table (and no forced colour setting).
void config_reset();

void config_encode(const ConfigRecord& record, std::span<std::uint8_t, kConfigSize> out);
ConfigRecord config_decode(std::span<const std::uint8_t, kConfigSize> in);

// Reads o.cnf by its bare name (the current directory). Only a read of
// exactly 76 bytes replaces the record, and then, on a monochrome adapter
// (`monochrome`), use_color is forced to 0; a longer file gives its first 76
// bytes; the colour setting read is kept in g_config_load for the save.
// A field whose value the program never stores takes its start value:
// redial_delay below 200 (2 seconds), reopen_number other than 0 or a
// card file code + 1 (negated after a restart), reopen_front outside
// 0..498, use_color and modem_port above 1, compression_bits and
// lock_mask with bits above the five card files'. Rings before answering
// and the dial-tone wait have no such bound and are taken as they are.
// 0 when the file was used, -1 when the record was left as it was
// (missing, unreadable or short file, or not a regular file: a FIFO or a
// device counts as missing).
int config_load(bool monochrome);
// Writes the 76 bytes into o.cnf by its bare name: a new file o.cnf.new is
// made afresh beside it (whatever stood under that name, a link included,
// removed first, never followed) and written (the record, then the bytes a
// longer o.cnf has past it),
// forced to the disk and put in the place of o.cnf in one step, so a failed
// write (a full disk) leaves the old o.cnf as it was. An o.cnf that is not a
// regular file, or cannot be read, is left alone. 0, or -1 when it could not
// be written; nothing is shown.
int config_save();

// The colour setting and the lock mask go to their live copies...
void config_apply();
// ...and come back from them (the colour setting as read while a monochrome
// display forced it off and the run left colour off).
void config_collect();
