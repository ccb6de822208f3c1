/*
 * Turns the loaded recording's ticks into five-digit seconds on the status row and carries the
 * pending seek between loop globals and recording. The loop's position and total are updated even
 * when nothing is redrawn.
 */
#include "speech/speech_status.h"

#include "core/loop_state.h"
#include "core/screen.h"
#include "speech/speech_tick.h"

namespace {
constexpr int kTicksPerShownSecond = 18;
constexpr int kShowSlack = 9;

void write_seconds(int column, std::int32_t ticks) {
  if (ticks < 0) ticks = 0;
  std::int32_t seconds = (ticks + kShowSlack) / kTicksPerShownSecond;
  char text[5];
  // Fills from the right with leading zeros; digits beyond five are dropped.
  for (int i = 4; i >= 0; --i) {
    text[i] = static_cast<char>('0' + seconds % 10);
    seconds /= 10;
  }
  screen_write(kRowStatus, column, text, 5);
}
}  // namespace

void speech_show_counters() {
  SpeechFile* f = g_speech_tick.loaded;
  if (f == nullptr) return;
  // The poll moves the pending seek in the loop globals; a recount of the
  // counters clears it.
  bool forced = g_speech.counters_changed;
  if (forced) {
    g_loop.pending_seek = f->pending_seek;
    g_speech.counters_changed = false;
  } else {
    f->pending_seek = g_loop.pending_seek;
  }
  g_loop.recording_position = f->play_ticks;
  g_loop.recording_total = f->total_ticks;
  std::int32_t shown = f->play_ticks + f->pending_seek;
  std::int32_t last = g_speech_tick.last_shown;
  // With 36 last drawn, 27 to 44 still round to 2 seconds and are skipped; 45 redraws.
  if (!forced && last >= 0 && last - kShowSlack <= shown && shown < last + kShowSlack) return;
  write_seconds(57, shown);
  write_seconds(69, f->mark_begin_ticks);
  write_seconds(75, f->mark_end_ticks);
  // Stores the rounded second, not the raw ticks: 45 becomes 54, which centres the next window.
  g_speech_tick.last_shown = (shown < 0 ? 0 : (shown + kShowSlack) / kTicksPerShownSecond) * kTicksPerShownSecond;
}

void speech_status_refresh() { speech_show_counters(); }

void speech_status_word(const char* word) { screen_write(kRowStatus, kSpeechStatusColumn, word, 10); }
