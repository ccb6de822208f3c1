// The speech commands of the command loop: what play, record, rewind and
// fast forward, beginning, end, the marks, cut and paste do to the
// recording of the front card, and the commands of the dispatch table that
// call them.
//
// Play modes (`g_command_loop.play_mode`): 1-3 F9 pressed once, twice,
// three or more times, 11-13 push button "9" (the card is also read out).
// Modes 1 and 11 play on from the play position, the others from the
// beginning. A play ends with the card, except in In Messages and the
// Calendar, which go on with the next card until the last. Nothing plays
// or records with the handset hung up: "Please pick up your phone." and
// an 8-second deadline. The record key (0x0137, 0x0337) survives a
// recording ended by Esc or a ring and is cleared by any other key.
//
// The loaded recording (speech/speech_tick.h `g_speech_tick.loaded`) is the
// front card's open speech file; showing a card forgets it.
//
// Speech clipboard (`g_speech_clipboard` with the index's tracked reference
// g_index.clipboard, the card whose speech was cut, -1 nothing to paste):
//   code   its card file code
//   count  entries cut; they stay in that card's erased list, at its front
//          until a later erasure of the card puts its entries in front
//   below  erased entries of that card behind the cut ones. Those are not
//          touched while the clipboard names the card (the card's
//          recordings reuse no erased space, and what undoes or pastes
//          entries of the card clears the clipboard or takes the cut ones),
//          so the cut entries are the `count` entries that end `below`
//          entries before the end of the erased list.
// The undo record of a speech erasure (cardui/card_operations.h g_undo):
// the card's own entry as g_index.undo, code its card file, kind the number
// of entries erased (>= 0), position the play position's entry, date its
// byte offset, second its tick offset. Neither is saved between runs.
#pragma once
#include <cstdint>

#include "core/keys.h"
#include "data/omsg_names.h"

struct CardFile;
struct SpeechFile;

struct SpeechClipboard {
  int code = 0;
  int count = 0;
  int below = 0;
};

extern SpeechClipboard g_speech_clipboard;

void speech_clipboard_reset();

inline constexpr char kNoSpeechMessage[] = "No speech recorded for current card.";
inline constexpr char kPlayNoCardsMessage[] = "Cannot Play.  No cards.";
inline constexpr char kMarksOrderMessage[] = "Marks are in wrong order.";
inline constexpr char kCutFullMessage[] = "Cannot cut.  Disk recording space exhausted.";
inline constexpr char kPasteNothingMessage[] = "Cannot paste.  No speech has been cut.";
inline constexpr char kPasteFullMessage[] = "Cannot paste.  Disk recording space exhausted.";
inline constexpr char kPasteCompressionMessage[] = "Cannot paste.  Cut speech is wrong compression.";
inline constexpr char kRecordNoCardMessage[] = "Cannot record.  No room to insert a card.";
inline constexpr char kRecordFullMessage[] = "Cannot Record.  Disk recording space exhausted.";
inline constexpr char kRecordProtectedMessage[] = "Cannot Record.  Speech file is write-protected.";
inline constexpr char kRecordingFullMessage[] = "Disk recording space exhausted.";
inline constexpr char kUndoSpeechFullMessage[] = "Cannot undo.  Disk recording space exhausted.";
inline constexpr char kPickUpPhoneMessage[] = "Please pick up your phone.";
inline constexpr char kRemoveAllMessagesMenu[] = "Remove ALL incoming messages?   No   Yes";
inline constexpr char kLastCardMessage[] = "Finished with the last card.";
inline constexpr char kPasteStoppedText[] = "  Stopped:      Marks:     -     ";
// A push button that ends a recording was heard for this many ticks.
inline constexpr int kPushButtonTrimTicks = 5;
inline constexpr int kSystemErrorPasteOpen = 161;

// The loaded recording, or nullptr.
SpeechFile* speech_loaded();
// Makes `file` the loaded recording.
void speech_load(SpeechFile* file);

// 0 with the loaded recording available, -1 without (the card notice
// shown, and with `complain` "No speech recorded for current card.").
int speech_require(CardFile& file, bool complain);

// Step results of play.
inline constexpr int kPlayStepDone = 0;
inline constexpr int kPlayStepNoCards = -1;
inline constexpr int kPlayStepStopped = -2;  // a key stopped playback; it waits in the key queue

// Play with the play mode (1-3, 11-13): modes 1 and 11 go on from the play
// position unless it is at the end, the others start at the beginning.
// A card without a recording gives a half-second pause; a key typed in it
// is reported as kPlayStepStopped.
int speech_play_step(CardFile& file, int play_mode);
// Record insert, or overwrite of everything after the play position: 0, or
// -1 when the disk ran out of room (the message shown). The key that ended
// the recording waits in the key queue.
int speech_record_step(CardFile& file, bool overwrite);
// Rewind and fast forward by the pending seek ("4", "44", "5", "55").
void speech_seek_step(CardFile& file);
void speech_beginning_step(CardFile& file);
// 0 done (the caller stops next), -1 without a recording.
int speech_end_step(CardFile& file);
void speech_mark_begin_step(CardFile& file);
void speech_mark_end_step(CardFile& file);
void speech_cut_step(CardFile& file);
// Pastes the cut speech at the play position of the front card; what went
// wrong is shown on the message line.
void speech_paste_step(CardFile& file);
// The undo command's part for a speech erasure (the undo record's kind is
// >= 0): on the front card of `file`, which the caller has made the card of
// the undo record.
void speech_undo_step(CardFile& file);

// Commands of the dispatch table.
void command_play(KeyCode key);           // F9, "9"
void command_continue_play(KeyCode key);  // kContinuePlay: play, the play mode kept
void command_record(KeyCode key);         // "7" (F10), "777"
void command_seek(KeyCode key);           // "4", "44", "5", "55"
void command_beginning(KeyCode key);      // "444"
void command_end_of_speech(KeyCode key);  // "555"
void command_mark_begin(KeyCode key);     // "6", Alt-F9
void command_mark_end(KeyCode key);       // "666", Alt-F10
void command_cut(KeyCode key);            // "222", Alt-F7
void command_paste(KeyCode key);          // "2", Alt-F8
