// The tick side of recording and playback: see speech/speech_tick.h.
#include "speech/speech_tick.h"

#include <cstring>

#include "core/keys.h"
#include "core/loop_state.h"
#include "core/screen.h"
#include "pc/keyboard.h"
#include "pc/speaker.h"
#include "pc/timer.h"
#include "pc/video.h"

SpeechTickState g_speech_tick;

namespace {
// Base frequencies of positions 1-14 (A B C D E F G, then a semitone above
// each: A# B# C# D# E# F# G#).
constexpr std::array<int, 15> kBaseHz = {0, 440, 494, 523, 587, 659, 698, 784, 466, 523, 554, 622, 698, 740, 831};

// The second way to type notes: the number row and the punctuation keys of
// a US keyboard, in the order of the notes a..t and A..T.
constexpr char kLowerSecond[] = "1234567890-=[];',./";  // a..s (t is '/', r ',', s '.')
constexpr char kUpperSecond[] = "!@#$%^&*()_+{}:\"<>?";

// Scan codes of the modifier and lock keys: their make and break codes do
// not say whether the note key is still held.
bool modifier_scan(int scan) {
  switch (scan & 0x7F) {
    case 0x1D: case 0x2A: case 0x36: case 0x38: case 0x3A: case 0x45: case 0x46:
      return true;
    default:
      return false;
  }
}

void strip_draw() {
  if (!g_speech_tick.strip_shown) {
    std::uint8_t attr = kStripAttr;
    screen_fill_attr(kStripRowSharps, kStripFieldColumn, attr, kStripFieldWidth);
    screen_fill_attr(kStripRowLetters, kStripFieldColumn, attr, kStripFieldWidth);
    g_speech_tick.strip_shown = true;
  }
  screen_write(kStripRowSharps, kStripColumn, g_speech_tick.strip_sharps.data(), kStripWidth);
  screen_write(kStripRowLetters, kStripColumn, g_speech_tick.strip_letters.data(), kStripWidth);
}

void strip_scroll(int code) {
  std::memmove(g_speech_tick.strip_sharps.data(), g_speech_tick.strip_sharps.data() + 1, kStripWidth - 1);
  std::memmove(g_speech_tick.strip_letters.data(), g_speech_tick.strip_letters.data() + 1, kStripWidth - 1);
  g_speech_tick.strip_sharps[kStripWidth - 1] = code >= 'A' && code <= 'Z' ? '#' : ' ';
  g_speech_tick.strip_letters[kStripWidth - 1] = static_cast<char>(code);
  strip_draw();
}

void post_line_event(std::uint8_t event) { line_event_put(event); }

// The loaded recording's counters after one recorded tick at the play
// position: the sound goes in there, so what lies after it moves on.
void recorded_tick() {
  SpeechFile* f = g_speech_tick.loaded;
  if (f == nullptr) return;
  std::int32_t at = f->play_ticks;
  ++f->total_ticks;
  ++f->play_ticks;
  if (at < f->mark_begin_ticks) ++f->mark_begin_ticks;
  if (at <= f->mark_end_ticks) ++f->mark_end_ticks;
  speech_show_counters();
}

void switch_record_buffer() {
  SoundBuffer& b = g_speech_tick.buffer[static_cast<std::size_t>(g_speech_tick.current)];
  b.full = true;
  b.available = false;
  g_speech_tick.current ^= 1;
  SoundBuffer& o = g_speech_tick.buffer[static_cast<std::size_t>(g_speech_tick.current)];
  o.limit = kSoundBufferBytes - g_speech_tick.frame_size + 1;
  g_speech_tick.silence = 0;
  if (g_speech_tick.budget == 0) {
    post_line_event(static_cast<std::uint8_t>(kEventPlaybackEnd & 0xFF));
  } else if (o.available) {
    o.used = 0;
    o.ticks = 0;
  }
  g_speech_tick.pointer = o.used;
}

// One frame to the recording writer: `note` 0 or 1 is silence.
void record_frame(std::uint8_t note) {
  SoundBuffer& b = g_speech_tick.buffer[static_cast<std::size_t>(g_speech_tick.current)];
  if (g_speech_tick.budget == 0 || !b.available) {
    ++g_speech_tick.frames_dropped;
    return;
  }
  g_speech_tick.pointer = b.used;
  if (note > kNoNote) {
    b.data[static_cast<std::size_t>(g_speech_tick.pointer)] = static_cast<std::uint8_t>(0x80 | note);
    for (int i = 1; i < g_speech_tick.frame_size - 1; ++i) b.data[static_cast<std::size_t>(g_speech_tick.pointer + i)] = 0;
    b.data[static_cast<std::size_t>(g_speech_tick.pointer + g_speech_tick.frame_size - 1)] = 0x80;
    g_speech_tick.pointer += g_speech_tick.frame_size;
    g_speech_tick.silence = 0;
    g_speech_tick.silent_run = 0;
  } else {
    if (g_speech_tick.silent_run >= kSilentTicksStored) return;
    ++g_speech_tick.silent_run;
    if (g_speech_tick.silence == kSilenceByteMax) g_speech_tick.silence = 0;
    if (g_speech_tick.silence == 0) {
      b.data[static_cast<std::size_t>(g_speech_tick.pointer)] = 1;
      ++g_speech_tick.pointer;
    } else {
      ++b.data[static_cast<std::size_t>(g_speech_tick.pointer - 1)];
    }
    ++g_speech_tick.silence;
  }
  ++b.ticks;
  if (g_speech_tick.budget > 0) --g_speech_tick.budget;
  b.used = g_speech_tick.pointer;
  recorded_tick();
  const SoundBuffer& other = g_speech_tick.buffer[static_cast<std::size_t>(g_speech_tick.current ^ 1)];
  if ((other.available && b.used > kSoundHandOverBytes) || b.used >= b.limit || g_speech_tick.budget == 0) switch_record_buffer();
}

void record_tick() {
  bool took_note = false;
  // The key-release hook: the scan codes the keyboard sent since the last
  // tick, the last one of a key that is not a modifier deciding.
  for (int scan; (scan = keyboard_take_scan()) >= 0;) {
    if (!modifier_scan(scan)) g_speech_tick.released = (scan & 0x80) != 0;
  }
  std::uint16_t word = 0;
  if (bios_key_peek(word)) {
    bios_key_take();
    std::uint8_t note = note_of_key(word);
    if (note == 0) {
      forwarded_key_put(word);
    } else {
      g_speech_tick.note = note;
      took_note = true;
      // The repeats of a held key that wait behind it add no length: the
      // note lasts from its press to its release (or its last repeat).
      // Taken one a tick, repeats faster than the tick would queue up and
      // sound on after the key is let go, over the rest that follows.
      for (std::uint16_t next = 0; bios_key_peek(next) && next == word;) bios_key_take();
    }
  }
  if (!took_note && g_speech_tick.released) g_speech_tick.note = kNoNote;
  record_frame(g_speech_tick.note);
  tone_play(g_speech_tick.note);
}

// Playback: the next byte of the current buffer, switching buffers when it
// is used up. -1: nothing to play (end of the sound, or the loader is late).
int next_byte() {
  for (;;) {
    SoundBuffer& b = g_speech_tick.buffer[static_cast<std::size_t>(g_speech_tick.current)];
    if (b.used > 0) return b.data[static_cast<std::size_t>(g_speech_tick.pointer)];
    b.full = true;
    b.available = false;
    g_speech_tick.current ^= 1;
    SoundBuffer& o = g_speech_tick.buffer[static_cast<std::size_t>(g_speech_tick.current)];
    g_speech_tick.pointer = o.start;
    if (!o.available || o.used == 0) return -1;
  }
}

void take_byte() {
  ++g_speech_tick.pointer;
  --g_speech_tick.buffer[static_cast<std::size_t>(g_speech_tick.current)].used;
}

// The frame's first byte, or 0 for silence.
int play_frame() {
  SoundBuffer& b = g_speech_tick.buffer[static_cast<std::size_t>(g_speech_tick.current)];
  if (g_speech_tick.budget == 0 || !b.available) {
    ++g_speech_tick.late_frames;
    return -1;
  }
  if (g_speech_tick.leftover > 0) {
    int skip = g_speech_tick.leftover < b.used ? g_speech_tick.leftover : b.used;
    g_speech_tick.pointer += skip;
    b.used -= skip;
    g_speech_tick.leftover = 0;
  }
  if (g_speech_tick.silence > 0) {
    --g_speech_tick.silence;
    return 0;
  }
  int byte;
  for (;;) {
    byte = next_byte();
    if (byte < 0) return -1;
    if (byte != kEntryBoundary) break;
    take_byte();
    ++g_speech_tick.reached.entry;
    g_speech_tick.reached.byte_offset = 0;
    g_speech_tick.reached.tick_offset = 0;
  }
  if (byte & 0x80) {
    int rest = g_speech_tick.frame_size;
    while (rest > 0) {
      SoundBuffer& c = g_speech_tick.buffer[static_cast<std::size_t>(g_speech_tick.current)];
      int take = c.used < rest ? c.used : rest;
      g_speech_tick.pointer += take;
      c.used -= take;
      rest -= take;
      if (rest == 0) break;
      // The frame goes on in the other buffer.
      c.full = true;
      c.available = false;
      g_speech_tick.current ^= 1;
      SoundBuffer& o = g_speech_tick.buffer[static_cast<std::size_t>(g_speech_tick.current)];
      g_speech_tick.pointer = o.start;
      if (!o.available) {
        g_speech_tick.leftover = rest;
        byte = 0;
        break;
      }
      if (o.used == 0) break;  // the sound ends inside the frame
    }
    g_speech_tick.reached.byte_offset += g_speech_tick.frame_size;
    g_speech_tick.reached.tick_offset += 1;
    return byte;
  }
  take_byte();
  int ticks = byte & 0x0F;
  g_speech_tick.reached.byte_offset += 1;
  g_speech_tick.reached.tick_offset += ticks;
  g_speech_tick.silence = ticks > 1 ? ticks - 1 : 0;
  return 0;
}

void play_tick() {
  int byte = play_frame();
  if (byte < 0) {
    tone_play(0);
    return;
  }
  tone_play(byte);
  if (g_speech_tick.budget > 0 && --g_speech_tick.budget == 0) post_line_event(static_cast<std::uint8_t>(kEventPlaybackEnd & 0xFF));
  SpeechFile* f = g_speech_tick.loaded;
  if (f == nullptr) return;
  ++f->play_ticks;
  speech_show_counters();
  if (f->play_ticks == f->mark_begin_ticks) post_line_event(kLinePassedMark);
  if (f->play_ticks == f->mark_end_ticks && f->play_ticks < f->total_ticks) post_line_event(kLinePlaybackEnd);
}
}  // namespace

void speech_tick_reset() {
  g_speech_tick = SpeechTickState{};
  g_speech_tick.strip_sharps.fill(' ');
  g_speech_tick.strip_letters.fill(' ');
}

void speech_tick() {
  if (g_board.tick_mode == kTickPlaying) play_tick();
  else if (g_board.tick_mode == kTickRecording) record_tick();
}

std::uint8_t note_of_key(std::uint16_t word) {
  const int c = word & 0xFF;
  const int scan = word >> 8;
  if (c < 32 || scan == kScanGreyMinus || scan == kScanGreyPlus) return 0;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return static_cast<std::uint8_t>(c);
  if (c == '`') return 'q';
  if (c == '~') return 'Q';
  if (const char* p = std::strchr(kLowerSecond, c); p != nullptr && c != 0) {
    // "1234567890-=[];'" are a..p; "," "." "/" are r, s, t.
    int i = static_cast<int>(p - kLowerSecond);
    return static_cast<std::uint8_t>(i < 16 ? 'a' + i : 'r' + (i - 16));
  }
  if (const char* p = std::strchr(kUpperSecond, c); p != nullptr && c != 0) {
    int i = static_cast<int>(p - kUpperSecond);
    return static_cast<std::uint8_t>(i < 16 ? 'A' + i : 'R' + (i - 16));
  }
  return ' ';  // space, \ and |, DEL and 128 up: a rest
}

int note_frequency(int code) {
  code &= 0x7F;
  int k;
  int index;
  if (code >= 'a' && code <= 'z') {
    index = code - 'a';
    k = index % 7 + 1;
  } else if (code >= 'A' && code <= 'Z') {
    index = code - 'A';
    k = index % 7 + 8;
  } else {
    return 0;
  }
  return kBaseHz[static_cast<std::size_t>(k)] << (index / 7);
}

void tone_play(int code) {
  code &= 0x7F;
  if (code != g_speech_tick.shown_code && code >= 32) strip_scroll(code);
  g_speech_tick.shown_code = code;
  int hz = note_frequency(code);
  auto divisor = static_cast<std::uint16_t>(hz > 0 ? kToneClockHz / static_cast<std::uint32_t>(hz) : 0);
  // The speaker may have been silenced behind our back (the board's reset,
  // a beep's end restores what it found, the shutdown).
  bool sounding = (port_in(0x61) & 0x03) == 0x03;
  if (divisor == g_speech_tick.divisor && sounding == (divisor != 0)) return;
  g_speech_tick.divisor = divisor;
  if (divisor != 0) {
    port_out(0x43, 0xB6);
    port_out(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
    port_out(0x42, static_cast<std::uint8_t>(divisor >> 8));
    port_out(0x61, static_cast<std::uint8_t>(port_in(0x61) | 0x03));
  } else {
    port_out(0x61, static_cast<std::uint8_t>(port_in(0x61) & ~0x03));
  }
}

void note_strip_clear() {
  g_speech_tick.strip_sharps.fill(' ');
  g_speech_tick.strip_letters.fill(' ');
  static const char kBlank[81] = "                                                                                ";
  screen_write(kStripRowSharps, 0, kBlank, 80);
  screen_write(kStripRowLetters, 0, kBlank, 80);
  std::uint8_t attr = screen_color() ? 0x17 : 0x07;
  screen_fill_attr(kStripRowSharps, kStripFieldColumn, attr, kStripFieldWidth);
  screen_fill_attr(kStripRowLetters, kStripFieldColumn, attr, kStripFieldWidth);
  g_speech_tick.strip_shown = false;
}

namespace {
int strip_cell_offset(int row, int i) { return (row * kScreenColumns + kStripFieldColumn + i) * 2; }
}  // namespace

NoteStripSaved note_strip_save() {
  NoteStripSaved saved;
  std::size_t k = 0;
  for (int row : {kStripRowSharps, kStripRowLetters}) {
    for (int i = 0; i < kStripFieldWidth; ++i) {
      saved.cells[k++] = video_peek(strip_cell_offset(row, i));
      saved.cells[k++] = video_peek(strip_cell_offset(row, i) + 1);
    }
  }
  saved.sharps = g_speech_tick.strip_sharps;
  saved.letters = g_speech_tick.strip_letters;
  saved.shown = g_speech_tick.strip_shown;
  saved.shown_code = g_speech_tick.shown_code;
  return saved;
}

void note_strip_restore(const NoteStripSaved& saved) {
  std::size_t k = 0;
  for (int row : {kStripRowSharps, kStripRowLetters}) {
    for (int i = 0; i < kStripFieldWidth; ++i) {
      video_poke(strip_cell_offset(row, i), saved.cells[k++]);
      video_poke(strip_cell_offset(row, i) + 1, saved.cells[k++]);
    }
  }
  g_speech_tick.strip_sharps = saved.sharps;
  g_speech_tick.strip_letters = saved.letters;
  g_speech_tick.strip_shown = saved.shown;
  g_speech_tick.shown_code = saved.shown_code;
}

void key_release_hook_install() {
  while (keyboard_take_scan() >= 0) {
  }
  g_speech_tick.released = true;
}

void speech_tick_set_mode(int mode) {
  if (mode == kTickStopped) tone_play(0);
  board_set_tick_mode(mode);
  timer_want_every_tick(mode != kTickStopped);
}

// The speech status field.
namespace {
constexpr int kTicksPerShownSecond = 18;
constexpr int kShowSlack = 9;

void write_seconds(int column, std::int32_t ticks) {
  if (ticks < 0) ticks = 0;
  std::int32_t seconds = (ticks + kShowSlack) / kTicksPerShownSecond;
  char text[5];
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
  if (!forced && last >= 0 && last - kShowSlack <= shown && shown < last + kShowSlack) return;
  write_seconds(57, shown);
  write_seconds(69, f->mark_begin_ticks);
  write_seconds(75, f->mark_end_ticks);
  g_speech_tick.last_shown = (shown < 0 ? 0 : (shown + kShowSlack) / kTicksPerShownSecond) * kTicksPerShownSecond;
}

void speech_status_refresh() { speech_show_counters(); }

void speech_status_word(const char* word) { screen_write(kRowStatus, kSpeechStatusColumn, word, 10); }
