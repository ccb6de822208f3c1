// The speech commands: see core/speech_commands.h.
#include "core/speech_commands.h"

#include <array>
#include <cstring>
#include <span>

#include "cardui/card_display.h"
#include "cardui/card_leave.h"
#include "cardui/card_operations.h"
#include "cardui/menu.h"
#include "cardui/message_line.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "core/card_commands.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "core/system_error.h"
#include "core/timeofday.h"
#include "dates/date_parse.h"
#include "dates/date_words.h"
#include "phone/number_interpret.h"
#include "speech/speech_edit.h"
#include "speech/speech_file.h"
#include "speech/speech_line.h"
#include "speech/prompts.h"
#include "speech/speech_player.h"
#include "speech/speech_tick.h"

// Holds no speech, only the card file and the count of the last cut. The speech stays in the
// recording it was cut from, and g_index.clipboard tells which card that is.
SpeechClipboard g_speech_clipboard;

void speech_clipboard_reset() { g_speech_clipboard = SpeechClipboard{}; }

namespace {
constexpr int kNoRecordingPauseHundredths = 50;
constexpr KeyCode kPushButtonStop = push_button(1, '8');
constexpr KeyCode kPushButtonNext = push_button(1, '3');
constexpr int kPickUpHundredths = 800;
// The play mode is 0 for none, 1 to 3 for that many presses of F9, and 11 to 13 for push-button
// presses. The first press of either kind (1 or 11) goes on from the play point, later ones start
// over, and a mode above 10 also has the card read out.
constexpr int kPlayModeKeyLimit = 3;
constexpr int kPlayModePushButtonBase = 10;
constexpr int kPlayModePushButtonLimit = 13;

bool has_cards(const CardFile& file) { return card_count(file.code) > 0; }

// This is the number by which g_index.undo and g_index.clipboard name a card, so it can be
// compared with them directly.
int front_table_position(const CardFile& file) { return index_position(file.code, file.front); }

// Points compared as the marks compare them: by entry, then tick offset.
bool tick_after(const SpeechPoint& p, const SpeechPoint& q) {
  return p.entry > q.entry || (p.entry == q.entry && p.tick_offset > q.tick_offset);
}

// Shows the counters as they stand, without recomputing them as `recount` does. It suits callers
// that have just loaded the recording or have already moved play_ticks themselves.
void force_counter_redraw(SpeechFile& f) {
  f.pending_seek = 0;
  g_speech.counters_changed = true;
  speech_show_counters();
}

void recount(SpeechFile& f) {
  speech_counters(f);
  speech_show_counters();
}

// The undo record becomes the erasure just made on the front card.
void undo_is_erasure(const CardFile& file, const SpeechFile& f, const SpeechPoint& at) {
  // The record's fields are borrowed here: kind carries the count of the erase, position the
  // entry, date the byte offset and second the tick offset. `speech_undo_step` reads them back in
  // that meaning, so the two must change together. Call this after the erase, whose count it
  // takes.
  g_undo.kind = static_cast<std::int16_t>(f.erased_by_last_erase);
  g_undo.code = file.code;
  g_undo.position = static_cast<std::int16_t>(at.entry);
  g_undo.date = static_cast<std::uint32_t>(at.byte_offset);
  g_undo.second = static_cast<std::uint32_t>(at.tick_offset);
  g_index.undo = front_table_position(file);
}

// How many erased entries of the cut card's recording `f` lie in front of
// the cut ones (erased after the cut).
int cut_depth(const SpeechFile& f) {
  const int depth = f.header.erased - g_speech_clipboard.below - g_speech_clipboard.count;
  return depth > 0 ? depth : 0;
}

// Opens or creates the front card's recording and loads it.
SpeechFile* loaded_or_created(CardFile& file) {
  SpeechFile* f = speech_loaded();
  if (f != nullptr) return f;
  f = speech_open(&file, kSpeechOpenRecord);
  if (f != nullptr) speech_load(f);
  // Null is left only when the recording could not be opened or created; the callers report that
  // as full.
  return f;
}

// Waits, polling input, until a key is in the key queue.
void wait_for_key() {
  while (key_peek() == 0) poll_input();
}

void beginning(SpeechFile& f) {
  f.play = SpeechPoint{};
  recount(f);
}

void end_of_speech(SpeechFile& f) {
  // The end is the entry after the last live one: with 4 live entries, numbered 0 to 3, it is
  // entry 4 with no offset. `speech_play_step` recognizes the end by this.
  f.play = SpeechPoint{f.header.live, 0, 0};
  recount(f);
}

// "Please pick up your phone." and the 8-second deadline the command loop
// watches: lifting the handset before it lets the idle duties go on.
void ask_to_pick_up() {
  message_line(kPickUpPhoneMessage);
  g_command_loop.pickup_start = time_now();
  g_command_loop.pickup_deadline = time_add(g_command_loop.pickup_start, kPickUpHundredths);
}

// Copies the field of line 0 at `column` (up to its field mark, at most
// `width` columns) into `out` as a NUL-terminated text.
template <std::size_t N>
void field_text(const CardFile& file, int column, int width, std::array<char, N>& out) {
  std::size_t n = 0;
  // The n + 1 < N test keeps one place for the NUL, so the text is cut rather than the array
  // overrun when `width` is larger than it.
  for (int i = 0; i < width && n + 1 < N; ++i) {
    const std::uint8_t c = file.text[static_cast<std::size_t>(column + i)];
    if (c == kFieldMark || c == '\0') break;
    out[n++] = static_cast<char>(c);
  }
  out[n] = '\0';
}

// Reads the front card out to the caller after push-button play: the
// Phone Book's number as it would be dialed (the field itself when it
// cannot be interpreted), the date of the Calendar and In Messages cards,
// the id code of the Dictation and Out Messages cards. 1 when a key
// stopped the speaking.
int speak_card(CardFile& file) {
  std::array<std::uint16_t, kDialStringSize + 1> words{};
  switch (file.code) {
    case kPhoneBook: {
      std::array<char, kNumberFieldLength + 1> field{};
      field_text(file, kPhoneNumber, kNumberFieldLength, field);
      DialString dial{};
      std::span<const std::uint8_t> number(reinterpret_cast<const std::uint8_t*>(field.data()), std::strlen(field.data()));
      const bool usable = phone_number_interpret(number, dial, &file, file.front, kInterpretQuiet) == kNumberOk;
      digits_words(usable ? dial.data() : field.data(), words);
      break;
    }
    case kCalendar:
    case kInMessages: {
      std::array<char, kCalendarLetter + 1> field{};
      // The Calendar's text stops one column before kCalendarLetter, so the letter does not reach
      // `date_parse`.
      field_text(file, 0, file.code == kCalendar ? kCalendarLetter - 1 : kDateFieldLength, field);
      date_words(date_parse(field.data()), words);
      break;
    }
    default: {
      std::array<char, kIdCodeFieldLength + 1> field{};
      field_text(file, file.code == kDictation ? kDictationIdCode : kOutIdCode, kIdCodeFieldLength, field);
      digits_words(field.data(), words);
      break;
    }
  }
  return prompts_play(words);
}

// Play from the loop (F9, "9", kContinuePlay) with the play mode as it
// stands: the recording, then for push-button play the card read out, then
// what comes after the card. Every way through ends the play mode or hands
// the loop the next card, so a play mode never stays set with nothing to
// play.
void play_card() {
  CardFile& file = *g_command_loop.file;
  const int result = speech_play_step(file, g_command_loop.play_mode);
  if (result == kPlayStepNoCards) {
    g_command_loop.play_mode = 0;
    return;
  }
  if (result == kPlayStepStopped || (g_command_loop.play_mode > kPlayModePushButtonBase && speak_card(file) != 0)) {
    // The key that stopped it is the next command.
    wait_for_key();
    return;
  }
  if (file.code != kInMessages && file.code != kCalendar) {
    g_command_loop.next_key = kPushButtonStop;
    return;
  }
  if (file.front + 1 < card_count(file.code)) {
    // The next card; the play mode stays, so the idle duties play it.
    g_command_loop.next_key = kPushButtonNext;
    return;
  }
  if (card_commit(kLeaveInteractive) != 0) {
    g_command_loop.next_key = kPushButtonStop;
    return;
  }
  file.front = 0;
  card_display(file, true);
  if (file.code == kInMessages) {
    if (menu_choice(kRemoveAllMessagesMenu, 0, kHelpRemoveAllMessages) == 'y') {
      g_poll.message_auto_clear = false;
      show_wait();
      while (card_count(kInMessages) > 0) {
        poll_input();
        if (key_find(kKeyEsc, 1)) break;
        card_remove(file);
      }
      clear_wait();
      message_blank();
    }
  } else {
    message_quiet(kSpokenLastCard, kLastCardMessage);
  }
  g_loop.recording_loaded = false;
  g_command_loop.next_key = kPushButtonStop;
}
}  // namespace

// The flag decides, not the pointer: clearing recording_loaded is enough to unload, and the
// pointer in g_speech_tick may then be out of date.
SpeechFile* speech_loaded() { return g_loop.recording_loaded ? g_speech_tick.loaded : nullptr; }

// Null unloads: the flag falls, and no counters are drawn.
void speech_load(SpeechFile* file) {
  g_speech_tick.loaded = file;
  g_speech_tick.last_shown = -1;
  g_loop.recording_loaded = file != nullptr;
  g_loop.pending_seek = 0;
  if (file != nullptr) force_counter_redraw(*file);
}

int speech_require(CardFile& file, bool complain) {
  if (speech_loaded() != nullptr) return 0;
  SpeechFile* f = has_cards(file) ? speech_open(&file, kSpeechOpenPlay) : nullptr;
  if (f != nullptr) {
    speech_load(f);
    return 0;
  }
  speech_card_notice(file);
  if (complain) message_quiet(kSpokenNoSpeech, kNoSpeechMessage);
  return -1;
}

int speech_play_step(CardFile& file, int play_mode) {
  if (!has_cards(file)) {
    message_quiet(kSpokenPlayNoCards, kPlayNoCardsMessage);
    return kPlayStepNoCards;
  }
  if (speech_require(file, true) != 0) {
    // The pause of 50 hundredths leaves half a second for a key. Without one the card counts as
    // played, so `play_card` moves on past a card that has no recording.
    TimeOfDay start = time_now();
    TimeOfDay deadline = time_add(start, kNoRecordingPauseHundredths);
    while (key_peek() == 0 && !time_reached(start, time_now(), deadline)) {
      time_wake_at(deadline);
      poll_input();
    }
    // A key that came meanwhile ends the command as a stop would.
    return key_peek() != 0 ? kPlayStepStopped : kPlayStepDone;
  }
  SpeechFile& f = *speech_loaded();
  bool first = play_mode == 1 || play_mode == kPlayModePushButtonBase + 1;
  // With 4 live entries and the play point in entry 2, mode 11 goes on from there and mode 12
  // starts over. At entry 4 nothing is left to play, so even a first press starts over.
  if (!first || f.play.entry >= f.header.live) beginning(f);
  return speech_play(f, kSpeechNoLimit) != 0 ? kPlayStepStopped : kPlayStepDone;
}

int speech_record_step(CardFile& file, bool overwrite) {
  show_wait();
  if (!has_cards(file) && card_insert(file) != kInsertDone) {
    message_and_prompt(kSpokenCardFileFull, kRecordNoCardMessage);
    clear_wait();
    return 0;
  }
  SpeechFile* f = loaded_or_created(file);
  if (f == nullptr || f->read_only) {
    // A write-protected recording plays but is never written to.
    if (f != nullptr || g_speech.open_protected) message_and_prompt(0, kRecordProtectedMessage);
    else message_and_prompt(kSpokenDiskFull, kRecordFullMessage);
    clear_wait();
    return 0;
  }
  if (overwrite) {
    const SpeechPoint at = f->play;
    if (speech_erase(*f, at, SpeechPoint{f->header.live, 0, 0}) != 0) {
      message_and_prompt(kSpokenDiskFull, kRecordFullMessage);
      clear_wait();
      return 0;
    }
    recount(*f);
    undo_is_erasure(file, *f, f->play);
  }
  clear_wait();
  const int here = front_table_position(file);
  const bool reuse = here != g_index.undo && here != g_index.clipboard;
  poll_input();
  if (key_peek() != 0) return 0;
  int result = speech_record(*f, kSpeechNoLimit, reuse);
  if (result != 0) message_and_prompt(kSpokenDiskFull, kRecordingFullMessage);
  wait_for_key();
  if (file.code == kDictation && file.modified == 0) file.modified = 1;
  const KeyCode key = key_peek();
  if (key >= kPushButtonPress && f->play.entry > 0) {
    SpeechEntry* e = speech_entry(*f, f->play.entry - 1);
    if (e->position >= 0 && e->ticks > kPushButtonTrimTicks) {
      const SpeechEntry last = *e;
      std::int32_t walked = 0;
      std::int32_t bytes = speech_walk(*f, last.position + last.bytes, -kPushButtonTrimTicks, walked);
      e = speech_entry(*f, f->play.entry - 1);
      e->bytes += bytes;
      e->ticks += walked;
      f->dirty = true;
    }
  }
  recount(*f);
  return result;
}

void speech_seek_step(CardFile& file) {
  if (speech_require(file, true) != 0) return;
  SpeechFile& f = *speech_loaded();
  f.pending_seek = g_loop.pending_seek;
  const std::int32_t target = f.play_ticks + f.pending_seek;
  if (target <= 0) {
    beginning(f);
  } else if (target >= f.total_ticks) {
    end_of_speech(f);
    g_command_loop.next_key = kPushButtonStop;
  } else {
    show_wait();
    f.play_ticks += speech_seek(f, f.pending_seek);
    g_loop.pending_seek = 0;
    clear_wait();
    force_counter_redraw(f);
  }
}

void speech_beginning_step(CardFile& file) {
  if (speech_require(file, true) != 0) return;
  beginning(*speech_loaded());
}

int speech_end_step(CardFile& file) {
  if (speech_require(file, true) != 0) return -1;
  end_of_speech(*speech_loaded());
  return 0;
}

void speech_mark_begin_step(CardFile& file) {
  if (speech_require(file, true) != 0) return;
  SpeechFile& f = *speech_loaded();
  // The begin mark never lies after the end mark. Here the end is pulled along to keep that true,
  // whereas `speech_mark_end_step` refuses an end before the begin.
  if (tick_after(f.play, f.mark_end)) f.mark_end = f.play;
  f.mark_begin = f.play;
  recount(f);
}

void speech_mark_end_step(CardFile& file) {
  if (speech_require(file, true) != 0) return;
  SpeechFile& f = *speech_loaded();
  if (tick_after(f.mark_begin, f.play)) {
    message_and_prompt(kSpokenMarksOrder, kMarksOrderMessage);
    return;
  }
  f.mark_end = f.play;
  recount(f);
}

void speech_cut_step(CardFile& file) {
  if (speech_require(file, true) != 0) return;
  SpeechFile& f = *speech_loaded();
  if (speech_erase(f, f.mark_begin, f.mark_end) != 0) {
    message_and_prompt(kSpokenDiskFull, kCutFullMessage);
    return;
  }
  f.mark_begin = SpeechPoint{f.play.entry, 0, 0};
  f.mark_end = f.mark_begin;
  recount(f);
  g_index.clipboard = front_table_position(file);
  g_speech_clipboard.code = file.code;
  g_speech_clipboard.count = f.erased_by_last_erase;
  g_speech_clipboard.below = f.header.erased - f.erased_by_last_erase;
  undo_is_erasure(file, f, f.play);
}

void speech_paste_step(CardFile& file) {
  if (!has_cards(file)) return;
  // A cut card that was removed meanwhile can no longer give its speech.
  const int code = g_speech_clipboard.code;
  auto source_position = [code] {
    const int clip = g_index.clipboard;
    const int pos = clip >= 0 ? clip - index_position(code, 0) : -1;
    return pos >= 0 && pos < card_count(code) ? pos : -1;
  };
  if (source_position() < 0) {
    message_and_prompt(kSpokenPasteNothing, kPasteNothingMessage);
    return;
  }
  show_wait();
  SpeechFile* d = loaded_or_created(file);
  if (d == nullptr) {
    message_and_prompt(kSpokenDiskFull, kPasteFullMessage);
    clear_wait();
    return;
  }
  if (g_index.clipboard == front_table_position(file)) {
    d->erased_by_last_erase = g_speech_clipboard.count;
    if (speech_unerase(*d, cut_depth(*d)) < 0) message_and_prompt(kSpokenDiskFull, kPasteFullMessage);
    if (g_index.undo == g_index.clipboard) g_index.undo = -1;
    g_index.clipboard = -1;
    recount(*d);
    clear_wait();
    return;
  }
  // Saving the front card may move it to its sorted place, and the cards
  // after it with it: the cut card's position is taken afterwards (the
  // index keeps the clipboard's reference on the card as it moves).
  card_leave(file, kLeaveSilent);
  const int source_pos = source_position();
  if (source_pos < 0) {
    message_and_prompt(kSpokenPasteNothing, kPasteNothingMessage);
    clear_wait();
    return;
  }
  CardFile& source_file = card_file_of(static_cast<CardFileCode>(code));
  const std::int16_t saved_front = source_file.front;
  source_file.front = static_cast<std::int16_t>(source_pos);
  speech_make_recent(*d);
  SpeechFile* src = speech_open(&source_file, kSpeechOpenPlay);
  source_file.front = saved_front;
  if (src == nullptr) system_error(kSystemErrorPasteOpen, 0);
  if (src->header.compression != d->header.compression) {
    message_and_prompt(kSpokenPasteNothing, kPasteCompressionMessage);
  } else {
    src->erased_by_last_erase = g_speech_clipboard.count;
    if (speech_erase(*d, d->play, d->play) != 0 ||
        speech_copy(*src, -1, *d, d->play.entry, g_speech_clipboard.count, cut_depth(*src)) != 0) {
      message_and_prompt(kSpokenDiskFull, kPasteFullMessage);
    }
  }
  speech_load(d);
  screen_write(kRowStatus, kSpeechStatusColumn, kPasteStoppedText);
  recount(*d);
  clear_wait();
}

void speech_undo_step(CardFile& file) {
  if (speech_require(file, false) != 0) return;
  SpeechFile& f = *speech_loaded();
  const bool was_cut = g_index.clipboard == g_index.undo;
  int result = speech_undo(f, g_undo.position, static_cast<std::int32_t>(g_undo.date),
                           static_cast<std::int32_t>(g_undo.second), g_undo.kind);
  if (result < 0) message_and_prompt(kSpokenDiskFull, kUndoSpeechFullMessage);
  g_index.undo = -1;
  if (was_cut) g_index.clipboard = -1;
  recount(f);
}

void command_play(KeyCode key) {
  g_command_loop.record_key = 0;
  if (key == kKeyF9) {
    if (g_command_loop.play_mode < kPlayModeKeyLimit) ++g_command_loop.play_mode;
  } else {
    if (g_command_loop.play_mode < kPlayModePushButtonBase) g_command_loop.play_mode += kPlayModePushButtonBase;
    if (g_command_loop.play_mode < kPlayModePushButtonLimit) ++g_command_loop.play_mode;
  }
  if (g_loop.phone_state == 0) {
    // Nothing is heard with the handset down: play once it is lifted.
    if (speech_require(*g_command_loop.file, true) != 0) {
      g_command_loop.play_mode = 0;
    } else {
      ask_to_pick_up();
    }
    return;
  }
  play_card();
}

void command_continue_play(KeyCode) { play_card(); }

void command_record(KeyCode key) {
  g_command_loop.record_key = key;
  g_command_loop.play_mode = 0;
  if (g_loop.phone_state == 0) {
    ask_to_pick_up();
    return;
  }
  speech_record_step(*g_command_loop.file, key == push_button(3, '7'));
  KeyCode ended = key_peek();
  if (ended != kKeyEsc && ended != kEventRing) g_command_loop.record_key = 0;
}

void command_seek(KeyCode) { speech_seek_step(*g_command_loop.file); }

void command_beginning(KeyCode) { speech_beginning_step(*g_command_loop.file); }

void command_end_of_speech(KeyCode) {
  if (speech_end_step(*g_command_loop.file) == 0) g_command_loop.next_key = kPushButtonStop;
}

void command_mark_begin(KeyCode) { speech_mark_begin_step(*g_command_loop.file); }

void command_mark_end(KeyCode) { speech_mark_end_step(*g_command_loop.file); }

void command_cut(KeyCode) { speech_cut_step(*g_command_loop.file); }

void command_paste(KeyCode key) {
  speech_paste_step(*g_command_loop.file);
  if (g_loop.phone_state != 0 && g_command_loop.play_mode == 0) g_command_loop.play_mode = key == kKeyAltF8 ? 1 : kPlayModePushButtonBase + 1;
}
