// A vdir of the Phone Book or the Calendar: one .vcf or .ics file per
// card, the directory that vdirsyncer keeps in step with a CardDAV or
// CalDAV server (exchange/exchange.h runs the export and import).
//
// Data model. The card files do not know UIDs, so a map file beside them
// (phbook.uid, calndr.uid in the card directory) remembers, for each card
// that went into the vdir, a `VdirEntry`:
//
//   slot       the card's record slot in its card file; -1 once the card
//              is gone while its file is still in the vdir (the next
//              export removes the file)
//   card_hash  the hash of the card's 304 bytes of text when it last
//              went out or came in: a card whose text hashes otherwise
//              was changed here
//   file_hash  the hash of the item file's bytes as Ombrel last wrote or
//              read it: a file that hashes otherwise was changed on the
//              server
//   file       the item's file name in the vdir
//   uid        the item's UID (kept as the server gave it)
//
// The map file is text: the line "ombrel vdir map 1", then one line per
// entry "SLOT CARDHASH FILEHASH FILE UID" (hashes as 16 hex digits, UID
// the rest of the line). It is read bounded and checked: a line that does
// not follow this, a file name that is not a plain name in the vdir, or
// more than kVdirItemsMax lines make it unreadable (the run stops, nothing
// changes).
//
// File names in the vdir are plain: letters, digits and ._-@+= only, not
// starting with a dot, at most kVdirNameMax bytes. A UID that a server
// gives never makes a path: the file keeps the name it was listed under,
// and the UIDs Ombrel makes ("ombrel-" and 32 hex digits) are safe names.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kVdirItemsMax = 20000;
inline constexpr std::size_t kVdirNameMax = 200;
inline constexpr std::size_t kVdirFileMax = 1u << 20;  // bytes of one item file

struct VdirEntry {
  int slot = -1;
  std::uint64_t card_hash = 0;
  std::uint64_t file_hash = 0;
  std::string file;
  std::string uid;
};

// 64-bit FNV-1a of `bytes`.
std::uint64_t vdir_hash(std::string_view bytes);
// Whether `name` is a plain file name of the vdir (see above).
bool vdir_name_safe(std::string_view name);
// A fresh UID: "ombrel-" and 32 random hex digits.
std::string vdir_new_uid();

// Reads the map file at `path` (a missing file is an empty map); false
// with the reason in `why` when it cannot be read or is damaged.
bool vdir_map_read(const std::string& path, std::vector<VdirEntry>& entries, std::string& why);
// Writes it whole (a new file renamed over the old); false with `why`.
bool vdir_map_write(const std::string& path, const std::vector<VdirEntry>& entries, std::string& why);

// The names of the regular files of `dir` that end in `ext` (".vcf"),
// sorted; names that are not plain (see above) are left out and counted in
// `skipped`. False with `why` when the directory cannot be read or holds
// more than kVdirItemsMax such files.
bool vdir_list(const std::string& dir, const char* ext, std::vector<std::string>& names, int& skipped,
               std::string& why);
// One item file, at most kVdirFileMax bytes; false with `why`.
bool vdir_read_file(const std::string& dir, const std::string& name, std::string& out, std::string& why);
// Writes an item file through a hidden temporary file renamed over it, so
// that a reader of the vdir never sees half a file; false with `why`.
bool vdir_write_file(const std::string& dir, const std::string& name, const std::string& text, std::string& why);
