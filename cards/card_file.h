// The five open card files: their state, reading and writing record slots,
// opening with recovery, selecting, flushing and closing.
//
// Data model. `g_card_files` holds one `CardFile` per code for the whole
// run and an open flag for each (the .cds file is open). The index lists of
// a card file (cards/card_index.h) stay in memory while its file is closed.
//
//   CardFile field  meaning
//   handle          DOS handle of the .cds file, kept current by the managed
//                   file table; -1 while closed
//   front           position in the active list of the front card
//   loaded          position of the card whose text is in `text`; kNoCard
//                   when the buffer must not be saved
//   file_name       "phbook.cds" ...
//   text            the loaded card's text, being edited
//   cursor          editing offset 0..303 into text
//   modified        0 unchanged; 1 changed; -1 changed, redisplay with field
//                   check due
//   behind          line 0 of the cards at front+1 .. front+4 (display cache)
//   code            the card file code
//   slots           n, the number of record slots; a slot must be counted
//                   here before it is read or written
//
// The on-disk layout is in cards/cds_format.h. The state word is 0 from the
// moment a file is opened (written at once; forced to disk before the
// first card text is written to the file, see `state_unforced`) until the
// close writes kClosedCleanly; a flush that keeps the file open writes 0,
// so that a crash after it is still found at the next start.
//
// Each .cds file also holds an advisory lock (a host addition) from its
// first opening in the run to the end of the run, also while the file is
// closed (the idle save, another program run): `lock` holds its dos_lock
// id, -1 while none is held. A second copy of the program that finds it
// held does not open the file: card_file_open answers kCardFileInUse and
// card_file_in_use_message gives the text for the start-up to show.
#pragma once
#include <array>
#include <cstdint>

#include "cards/card_index.h"
#include "cards/card_text.h"
#include "cards/cds_format.h"
#include "cards/managed_file.h"

inline constexpr std::int16_t kNoCard = static_cast<std::int16_t>(0x8001);

// card_file_open results.
inline constexpr int kCardFileOpened = 0;
inline constexpr int kCardFileCreated = 1;
inline constexpr int kCardFileCannotOpen = -1;
inline constexpr int kCardFileIndexFull = -2;
inline constexpr int kCardFileInUse = -3;

// card_file_select codes besides the plain card file codes.
inline constexpr int kSelectCloseAll = -1;
inline constexpr int kSelectNoOpen = 200;    // + code: the CardFile only

// Numbered fatal errors of this module.
inline constexpr int kSystemErrorReopen = 153;
inline constexpr int kSystemErrorFlushSeek = 186;   // detail 1 header, 2 index
inline constexpr int kSystemErrorFlushWrite = 187;  // detail 1 header, 2 index, 3 forced to disk
inline constexpr int kFlushDetailCommit = 3;
inline constexpr int kSystemErrorFlushClose = 191;
inline constexpr int kSystemErrorSlotRange = 166;   // slot or offset outside the card

// The card files cannot be opened again after another program ran.
inline constexpr char kCannotReopenMessage[] = "Cannot reopen card files.";
inline constexpr char kImproperExitMessage[] =
    "Improper exit. Restoring cards. Check removed cards & periodic calendar dates.";

struct CardFile {
  int handle = -1;
  std::int16_t front = 0;
  std::int16_t loaded = kNoCard;
  char file_name[20] = {};
  CardText text{};
  int cursor = 0;
  std::int16_t modified = 0;
  std::array<std::uint8_t, 4 * kCardLineSize> behind{};
  CardFileCode code = 0;
  std::uint16_t slots = 0;
};

// What the card screen does for the card files, registered by it
// (cardui/card_file_hooks.h). The card files themselves never draw: with
// no hooks registered, nothing is checked or shown.
struct CardFileHooks {
  // The field check of a card left silently, before every card file is
  // closed: 0 saved, -1 a field in error.
  int (*leave_silently)(CardFile& file) = nullptr;
  // The start-up re-check of the loaded card of a recovery: interprets,
  // keys, writes back and sorts it.
  void (*recheck)(CardFile& file) = nullptr;
  // A recovery begins: the screen is blanked except the message line and,
  // with `message`, the improper-exit notice is given.
  void (*recovery_notice)(CardFile& file, bool message) = nullptr;
};

// Fault injection for the tests (cleared by card_files_reset): when set,
// `fail` is asked at each point below, and a true answer makes that step
// fail as a DOS error would; at kCloseIndexWritten it stops the close
// right there, as a kill would.
enum class CardFault {
  kRecoverySeek,       // size recovery: the seek to the end of the file
  kIndexRead,          // opening: the read of the index
  kFlushIndexSeek,     // flush: the seek to the index
  kCloseIndexWritten,  // a closing flush, after the index, before the header
  kCloseCommit,        // a closing flush: forcing cards and index to disk
};

struct CardFileFaults {
  bool (*fail)(CardFault point, CardFileCode code) = nullptr;
};

// What card_file_open found on disk before it wrote anything, so that a
// refused start can put the file back as it was: nothing written yet
// (kUntouched), no file (kMissing: it was created), or a file whose first
// `length` bytes (at most the header) are in `header` (kRead).
struct FoundFile {
  enum class Kind { kUntouched, kMissing, kRead };
  Kind kind = Kind::kUntouched;
  int length = 0;
  CdsHeaderBytes header{};
};

struct CardFileTable {
  std::array<CardFile, kCardFileCount> file;
  std::array<FoundFile, kCardFileCount> found{};
  std::array<bool, kCardFileCount> open{};
  // The state word 0 written at opening is not forced to disk yet: the
  // first card_write of the file forces it before the text goes out (a
  // file that only shows its cards never waits for the disk), a close
  // forces it with the index.
  std::array<bool, kCardFileCount> state_unforced{};
  std::array<int, kCardFileCount> lock = {-1, -1, -1, -1, -1};
  // The path of the card file last found locked by another copy.
  char in_use_path[kManagedPathSize] = {};
  CardFileHooks hooks;
  CardFileFaults faults;
};

extern CardFileTable g_card_files;

// Fresh records (codes and file names set, all closed, no hooks). Does not
// close handles: dos_reset does.
void card_files_reset();

CardFile& card_file_of(CardFileCode code);

// Reads `length` bytes from `offset` into the record slot of `entry`. A
// failed seek or short read suspends and resumes the managed files once and
// tries again; a second failure ends the program ("Disk Read Error ...").
void card_read(CardFile& file, const IndexEntry& entry, int offset, int length, void* buffer);
// The same for writing: 0, or -1 at once when fewer bytes were written (a
// full disk). The state word of the opening reaches the disk first. A failed seek is retried once, then ends the program.
int card_write(CardFile& file, const IndexEntry& entry, int offset, int length, const void* buffer);

// Opens the five card files in code order; 0, or the first negative result
// of card_file_open (the rest are not opened). A refused start leaves the
// files as it found them: those opened before the failing one get their
// header back (state word included) and are closed, one it created is
// deleted again.
int card_files_open_all();
// Empties the code's lists, opens or creates its .cds file in the card
// directory and loads the index, with recovery. kCardFileOpened,
// kCardFileCreated, kCardFileCannotOpen, kCardFileIndexFull or
// kCardFileInUse. On a failure the file is left closed and its lists empty,
// and what the open wrote is undone (see card_files_open_all).
int card_file_open(CardFileCode code);
// kSelectCloseAll, code (opened if needed) or kSelectNoOpen + code.
// Nothing is drawn: the callers that show the card file name it on the
// status line and draw the card stack. Returns the CardFile (nullptr for
// kSelectCloseAll). kSelectCloseAll saves every loaded card silently and
// closes every open card file; when one cannot be closed, the others are
// closed all the same and then the first failure ends the program.
CardFile* card_file_select(int code);
// Writes header and index; with `close` also closes the file (state
// kClosedCleanly) and clears its open flag, else the state stays 0.
// A close writes the index first, forces it to disk and only then the
// header with kClosedCleanly: a close stopped half-way leaves a file that
// says it was not closed cleanly. When the disk does not confirm the
// forced write (a disk error given up at the bar), the header is not
// written at all: the file is closed with its open state, and the close
// ends the program with System Error 187, 3. A flush that keeps the file open writes
// the header first, so that a grown slot count is on disk before the
// index that lies after the new slot.
void card_file_flush(CardFile& file, bool close);

// "Card file in use by another Ombrel: <path>" (at most 80 characters) for
// the file that card_file_open found locked; returns its length. The buffer
// has room for 81 bytes.
int card_file_in_use_message(char* out);
