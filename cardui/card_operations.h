// Operations on the stored cards of a card file: inserting a blank card,
// removing the front card, bringing back the last removed card, and
// copying the front card into the same card file of another directory.
// The commands of the command loop (core/card_operation_commands.h) call
// them after the front card has been left; the undo command is there too,
// since it switches the current card file.
//
// These live with the card screen, not with the card files: they leave the
// loaded card (card_leave), ask the removal questions on the message line
// and draw the stack afterwards.
//
// Undo record (`g_undo`, one for the program, not saved). It describes the
// last removal or speech erasure that can still be undone:
//
//   field     meaning
//   (ref)     the index's tracked undo reference, g_index.undo (table
//             position, -1 = nothing to undo); it is cleared whenever its
//             entry leaves the index
//   kind      kUndoCard (-1): a card was removed; the reference names its
//             entry, the first of the removed list
//             kUndoOccurrence (-2): one occurrence of a periodic Calendar
//             appointment was removed; the reference names another entry
//             of the same appointment (same record number)
//             any other value: a speech erasure (the recordings own it)
//   code      card file concerned
//   position  kind -1: the position the card had in the active list
//   date      kind -2: the removed occurrence's key2
//   second    used by the speech erasure only
//
// Destroyed removed card: a removed-list entry whose key2 is kDestroyed
// cannot be restored (its recording has been deleted); its record slot
// stays reserved until an insertion takes it over. Each removal destroys
// the card removed before it, so only the last removed card comes back.
#pragma once
#include <cstdint>

#include "cards/card_text.h"
#include "data/omsg_names.h"

struct CardFile;

inline constexpr std::int16_t kUndoCard = -1;
inline constexpr std::int16_t kUndoOccurrence = -2;
inline constexpr std::uint32_t kDestroyed = 0xFFFFFFFF;
inline constexpr int kMaxRecordSlots = 499;
// The disk test of an insertion writes one record slot and one index entry.
inline constexpr int kInsertDiskTestBytes = 314;

struct UndoRecord {
  std::int16_t kind = 0;
  CardFileCode code = 0;
  std::int16_t position = 0;
  std::uint32_t date = 0;
  std::uint32_t second = 0;
};

extern UndoRecord g_undo;

// Nothing to undo (the index reference is the index's own: index_reset).
void undo_reset();

// card_insert results.
inline constexpr int kInsertDone = 0;
inline constexpr int kInsertNoSlot = -1;     // 499 record slots, none removed
inline constexpr int kInsertIndexFull = -2;  // the shared index holds 750 entries
inline constexpr int kInsertDiskFull = -3;   // the disk test wrote short

// Inserts a blank card in front, before the card that was in front: it
// takes over the slot of the oldest removed card, or else a new slot after
// a disk test. The card is written to its slot, displayed and the header
// and index flushed. On a failure nothing has changed, in memory or on
// disk. The caller has left the front card.
int card_insert(CardFile& file);

// Removes the front card (a card file with cards). A Calendar appointment
// with other occurrences asks "Remove all copies of this periodic
// appointment?   No   Yes" unless `series`; a past Calendar card that is
// not the first asks "Also remove ALL EARLIER calendar cards?   No   Yes"
// unless `series`, and on "Yes" removes every card before it (a key stops
// the series). Fills the undo record; displays the stack.
void card_remove(CardFile& file, bool series = false);

// Brings back the most recently removed card in front; 0, or -1 when
// there is none or it is destroyed. A periodic Calendar card gets its
// occurrences again; any other card goes to its sorted place silently.
int card_restore(CardFile& file);

// Alt-C: asks "Copy front card where? " and inserts a copy of the front
// card (its text, and its recording into a .spc file of the copy's own)
// into the same card file in the typed directory, where it is left (keyed
// from its text and sorted) as a card typed there. The card file of the card directory is opened again
// afterwards and the front position kept. Returns the CardFile of the
// card directory, which is opened anew. The caller has left the front
// card.
CardFile& card_copy(CardFile& file);

// Numbered fatal errors of these operations.
inline constexpr int kSystemErrorRestore = 157;
inline constexpr int kSystemErrorCopyReturn = 192;  // detail 1, 2 directory; 3 reopen

inline constexpr int kCopyPromptColumn = 23;

// Messages, exactly as shown.
inline constexpr char kInsertNoSlotMessage[] = "Cannot insert.  Too many cards in this card file.";
inline constexpr char kInsertIndexFullMessage[] = "Cannot insert.  Too many cards in all card files combined.";
inline constexpr char kInsertDiskFullMessage[] = "Cannot insert.  Disk space exhausted.";
inline constexpr char kUndoNothingMessage[] = "Cannot undo.  No card removed or speech erased recently enough.";
inline constexpr char kUndoIndexFullMessage[] = "Cannot undo.  Too many cards in all card files combined.";
inline constexpr char kCopyFailedMessage[] = "Cannot copy card.  Invalid directory or out of space.";
inline constexpr char kRemoveMenu[] = "Remove front card:  Are you sure?   Yes   No";
inline constexpr char kRemoveCopiesMenu[] = "Remove all copies of this periodic appointment?   No   Yes";
inline constexpr char kRemoveEarlierMenu[] = "Also remove ALL EARLIER calendar cards?   No   Yes";
inline constexpr char kCopyPrompt[] = "Copy front card where? ";
