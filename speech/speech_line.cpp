/*
 * Drops the loaded recording and zeroes its shared counters before the status text is chosen from
 * the front card's index entry.
 */
#include "speech/speech_line.h"

#include "cards/card_file.h"
#include "cards/card_index.h"
#include "core/loop_state.h"
#include "core/screen.h"
#include "speech/speech_tick.h"

void speech_unload() {
  g_speech_tick.loaded = nullptr;
  g_speech_tick.last_shown = -1;
  g_loop.recording_loaded = false;
  g_loop.pending_seek = 0;
  g_loop.recording_position = 0;
  g_loop.recording_total = 0;
}

void speech_card_notice(CardFile& file) {
  note_strip_clear();
  speech_unload();
  // The range test short-circuits, so a negative front or a count of 0 never reaches index_at.
  bool speech = file.front >= 0 && file.front < card_count(file.code) && entry_speech(index_at(file.code, file.front));
  screen_write(kRowStatus, kSpeechStatusColumn, speech ? kPressPlay : kNoSpokenMessage);
}
